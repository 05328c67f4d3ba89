// messages.h -- every message of the room protocol: ids, wire layouts, and one Serialize per message.
//
// A packet is a run of frames: [u8 MessageId][varint body length][body]. Each body must decode to exactly
// its length. Notation below: varint = LEB128; int = zigzag varint; text = varint length + UTF-8 bytes;
// value = tagged Value (stream.h); table = varint count + (text key, value) pairs; values = varint count +
// value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/protocol/stream.h"
#include "net/protocol/value.h"

namespace net {

/// Bumped whenever a layout below changes; a Hello with another version is refused.
constexpr std::uint16_t ProtocolVersion = 8;

/// Transport channels: what each carries is fixed by the protocol.
enum class Channel : std::uint8_t {
    Reliable = 0,    ///< ordered, reliable: control, RPCs, instantiation, properties
    Sequenced = 1,   ///< unreliable sequenced: state streams
    Unreliable = 2,  ///< unreliable: voice
};
constexpr int ChannelCount = 3;

// Hard bounds of the wire format; the server may set tighter ones in its settings.
constexpr std::size_t MaxTokenBytes = 512;
constexpr std::size_t MaxUserNameBytes = 64;
constexpr std::size_t MaxNicknameBytes = 64;
constexpr std::size_t MaxLobbyNameBytes = 64;
constexpr std::size_t MaxRoomNameBytes = 128;
constexpr std::size_t MaxDigestBytes = 128;
constexpr std::size_t MaxResourceNameBytes = 128;
constexpr std::size_t MaxMethodNameBytes = 64;
constexpr std::size_t MaxMessageTextBytes = 256;
constexpr std::size_t MaxReasonBytes = 128;
constexpr std::size_t MaxDropReasonBytes = 200;
constexpr std::size_t MaxHostBytes = 253;
constexpr std::size_t MaxRpcPolicies = 256;
/// The secret a room member gets to take his held place back after a lost connection (hex).
constexpr std::size_t MaxResumeKeyBytes = 64;
/// Views listed to a member who takes his place back (the server's own bound is far lower).
constexpr std::size_t MaxResumedViews = 1u << 20;
/// RoomStatePart messages after one JoinedRoom.
constexpr std::uint32_t MaxRoomStateParts = 1024;
/// Method ids are per room and handed out from 1 up; 0 on the wire means "the name follows".
constexpr std::uint32_t MaxMethodId = 0xffff;
/// One client's stream batch: views per message and bytes of one view's payload.
constexpr std::size_t MaxStreamEntries = 1024;
constexpr std::size_t MaxStreamPayloadBytes = 1024;
constexpr std::size_t MaxVoiceBytes = 1024;
constexpr std::size_t MaxRoomListEntries = 10000;
constexpr std::size_t MaxPlayersOnWire = 255;
constexpr std::int32_t MaxActorNumber = 1 << 30;
constexpr std::uint32_t MaxViewId = 0x7fffffff;
/// The largest packet either side sends or takes in (ENet refuses larger ones on both ends). Every message
/// the server sends fits in it: long room lists and room states go in parts (see RoomList, JoinedRoom).
constexpr std::size_t MaxPacketBytes = 64 * 1024 + 256;
/// The largest packet a client sends: the room server refuses larger ones (its default bound) and drops the
/// sender. A client cuts its batches to stay within it.
constexpr std::size_t MaxClientPacketBytes = 64 * 1024;
/// View ids below this belong to scene objects, fixed by the scene; the server hands out ids from here up.
constexpr std::uint32_t FirstInstantiatedViewId = 1000;

enum class MessageId : std::uint8_t {
    // ---- client to server ----
    Hello = 1,
    // varint version, text username, text token, text nickname, text resume key ("" none: a new session).
    // First message of every connection.
    JoinLobby = 2,
    // text lobby name ("" is the default lobby). Answered by JoinedLobby, then RoomList.
    LeaveLobby = 3,
    // (empty)
    CreateRoom = 4,
    // text room name ("" asks the server for one), RoomOptions, text password digest ("" none).
    JoinRoom = 5,
    // varint JoinMode, text room name, text password digest, RoomOptions (used when the mode creates).
    LeaveRoom = 6,
    // bool become inactive.
    SetRoomProperties = 7,
    // table changes (a null value removes the key), varint flag mask (1 open, 2 visible), bool open,
    // bool visible. Master only for flags.
    SetPlayerProperties = 8,
    // table changes of the sender's own properties.
    SetNickname = 9,
    // text nickname.
    SetScore = 10,
    // int score.
    SetMaster = 11,
    // int actor number of the new master. Master only.
    Instantiate = 12,
    // varint request id, InstantiateData.
    Destroy = 13,
    // varint view id.
    RequestOwnership = 14,
    // varint view id.
    TransferOwnership = 15,
    // varint view id, int new owner (0 = the room).
    Ping = 16,
    // varint client time ms. Answered by Pong.
    RemovePlayer = 17,
    // int actor, text reason (MaxReasonBytes). Master only; the server takes the player out of the room.

    // ---- both directions (the server stamps sender and time) ----
    Rpc = 32,
    // varint RpcTarget, int target actor, bool buffered, int sender, varint server time ms, varint view id,
    // varint method id, text method, values parameters. A client sends id 0 and the name until the room's
    // MethodRegistered gives it the id; the server always relays the id with an empty name.
    Stream = 33,
    // int sender, varint server time ms, varint count, StreamEntry each. One message per client per send
    // tick with all its views; the server relays only the entries of views the sender controls, merged
    // with the other senders' as RelayedStreams. Sent on the sequenced channel.
    Voice = 34,
    // int sender, varint length + bytes. Sent on the unreliable channel.
    LoadLevel = 35,
    // int level (build index), int sender. Master only; relayed to the others and kept for joiners.

    // ---- server to client ----
    Welcome = 64,
    // varint version, text user id, varint server time ms, bool resumed (the Hello's resume key took a
    // held place back: JoinedRoom with resumed set follows).
    JoinedLobby = 65,
    // text lobby name.
    RoomList = 66,
    // text lobby name, varint count, RoomListEntry each, bool more. A list too long for one packet comes as
    // consecutive parts, every part but the last with more set; the parts together are the complete list.
    JoinedRoom = 67,
    // bool created, RoomState, text resume key, bool resumed, varint count + varint view id each (resumed
    // only: the room's live views), varint parts (RoomStatePart messages that follow at once: the players
    // and view ids that did not fit; the join is complete with the last). Then the method table and the
    // Instantiated messages, in order, then (not resumed) the buffered Rpc messages.
    OperationFailed = 68,
    // varint RoomOperation, varint ErrorCode, text message.
    LeftRoom = 69,
    // (empty)
    PlayerEntered = 70,
    // PlayerInfo.
    PlayerLeft = 71,
    // int actor, bool inactive.
    MasterChanged = 72,
    // int new master, int previous master.
    RoomPropertiesChanged = 73,
    // int sender, table changes, varint flag mask, bool open, bool visible.
    PlayerPropertiesChanged = 74,
    // int actor, table changes.
    NicknameChanged = 75,
    // int actor, text nickname.
    ScoreChanged = 76,
    // int actor, int score.
    Instantiated = 77,
    // varint view id, int creator, int owner, varint request id (the creator's; 0 for buffered copies),
    // varint server time ms, InstantiateData.
    Destroyed = 78,
    // varint view id, int by actor.
    OwnershipChanged = 79,
    // varint view id, int new owner, int previous owner.
    OwnershipRequested = 80,
    // varint view id, int requester. Sent to the view's controller for views with the Request option.
    Pong = 81,
    // varint client time ms, varint server time ms.
    MethodRegistered = 82,
    // varint method id, text method. The room's table of RPC method names; members get each entry as it
    // is assigned, joiners the whole table right after JoinedRoom.
    InstantiateRefused = 83,
    // varint request id (the creator's), varint InstantiateRefusal. Only to the creator.
    RemovedFromRoom = 84,
    // int by actor (the master), text reason. The receiver is out of the room (as after LeftRoom).
    RpcRefused = 85,
    // varint method id, varint RpcRefusal. To the sender, once per method and reason: the server dropped
    // an RPC that broke the method's policy.
    RelayedStreams = 86,
    // The states of every sender's views for this receiver since its last send tick, as one message: see
    // stream_relay.h. Sent on the sequenced channel.
    Redirect = 87,
    // text host, varint port, text seat, varint RoomOperation, text room name. The room asked for lives on
    // another server of the cluster: connect there, say Hello with the seat as token, and send the
    // operation again (a join of the named room, or the create as asked).
    PlayerAway = 88,
    // int actor, bool away. A member's connection dropped and his place is held (away), or he took it back.
    RoomStatePart = 89,
    // varint count + PlayerInfo each, varint count + varint view id each (resumed only). The rest of the
    // JoinedRoom before it: players append to its RoomState's (actor order kept), view ids to its list.
    RoomListChanges = 90,
    // text lobby name, varint count + RoomListEntry each, varint count + text room name each. What changed
    // in the lobby's list since its last list or changes: each entry replaces the one of its name (or is
    // appended), each name is removed. Sent to the lobby's members at most once per list interval, to
    // members who have a complete list (a joiner gets the complete list first).
    ServerNotice = 91,
    // varint kind, varint seconds left. The server tells its players something about itself (it is
    // stopping); sent to every signed-in connection, again to those who sign in later.
    DropNotice = 92,
    // varint DisconnectReason, text reason (MaxDropReasonBytes), varint ban end (Unix s, 0 none). Sent just
    // before the server ends a connection for an operator's ban or kick: what the player is told.
    Last = DropNotice,
};

const char* ToString(MessageId id);

/// Why a connection ended; carried in the transport's disconnect.
enum class DisconnectReason : std::uint32_t {
    None = 0,
    ClientDisconnect = 1,
    AuthFailed = 2,
    ProtocolMismatch = 3,
    MalformedMessage = 4,
    Flood = 5,
    MessageTooLarge = 6,
    ServerFull = 7,
    AuthTimeout = 8,
    ServerShutdown = 9,
    Timeout = 10,
    ConnectFailed = 11,
    LimitExceeded = 12,
    Replaced = 13,   ///< the same account signed in on a newer connection
    Banned = 14,     ///< the account was banned while connected
    NameTaken = 15,  ///< open mode: a live connection already uses this name
    Kicked = 16,     ///< an operator sent the account away
    Last = Kicked,
};

const char* ToString(DisconnectReason reason);

/// Refusals of a room operation.
enum class ErrorCode : std::uint8_t {
    None = 0,
    GameFull = 1,
    GameClosed = 2,
    GameDoesNotExist = 3,
    GameNameTaken = 4,
    WrongPassword = 5,
    NoMatchFound = 6,
    ServerRoomLimit = 7,
    InvalidArguments = 8,
    InvalidState = 9,
    RegistryUnavailable = 10,  ///< a cluster server cannot create rooms while its registry does not answer
    Last = RegistryUnavailable,
};

/// The message shown to the player for each refusal.
const char* ErrorMessage(ErrorCode code);

enum class RoomOperation : std::uint8_t { Create = 0, Join = 1, Last = Join };

enum class JoinMode : std::uint8_t {
    Join = 0,            ///< the named room must exist
    JoinOrCreate = 1,    ///< the named room, created when missing
    Random = 2,          ///< any open, visible, unprotected room with a free place
    RandomOrCreate = 3,  ///< as Random, else a new room with the options
    Last = RandomOrCreate,
};

enum class RpcTarget : std::uint8_t { All = 0, Others = 1, Master = 2, Player = 3, Last = Player };

/// Why the server refused an instantiation; the creator drops its provisional object.
enum class InstantiateRefusal : std::uint8_t {
    None = 0,
    ViewLimit = 1,    ///< the room holds its maximum of views
    NotMaster = 2,    ///< room objects are the master's to create
    NotInRoom = 3,    ///< the sender is in no room
    InvalidData = 4,  ///< empty resource name or creation data over the server's bound
    Last = InvalidData,
};
const char* ToString(InstantiateRefusal reason);

/// Why the server dropped an RPC.
enum class RpcRefusal : std::uint8_t {
    None = 0,
    Sender = 1,         ///< the policy does not let this sender call the method
    Target = 2,         ///< the target (or buffering) is not one the policy allows
    Rate = 3,           ///< over the method's rate for this sender
    UnknownMethod = 4,  ///< a method id the room never assigned, or the room's table is full
    BufferFull = 5,     ///< the room's or the sender's buffered bytes are used up
    Last = BufferFull,
};
const char* ToString(RpcRefusal reason);

/// Who may call an RPC method.
enum class RpcSenders : std::uint8_t {
    Anyone = 0,
    Master = 1,     ///< the room's master only
    ViewOwner = 2,  ///< the controller of the RPC's view only (owner while present, else the master)
    Last = ViewOwner,
};

/// Bits of RpcPolicy::targets; buffered calls need the buffered bit of their target.
constexpr std::uint8_t RpcTargetAll = 1;
constexpr std::uint8_t RpcTargetOthers = 2;
constexpr std::uint8_t RpcTargetMaster = 4;
constexpr std::uint8_t RpcTargetPlayer = 8;
constexpr std::uint8_t RpcTargetAllBuffered = 16;
constexpr std::uint8_t RpcTargetOthersBuffered = 32;
constexpr std::uint8_t RpcTargetsAny = 63;

/// The target bit one call needs.
constexpr std::uint8_t RpcTargetBit(RpcTarget target, bool buffered) {
    switch (target) {
        case RpcTarget::All:
            return buffered ? RpcTargetAllBuffered : RpcTargetAll;
        case RpcTarget::Others:
            return buffered ? RpcTargetOthersBuffered : RpcTargetOthers;
        case RpcTarget::Master:
            return RpcTargetMaster;
        case RpcTarget::Player:
            return RpcTargetPlayer;
    }
    return 0;
}

/// How a view's ownership may move, fixed at instantiation.
enum class OwnershipOption : std::uint8_t {
    Fixed = 0,     ///< only the owner (or the master, for room objects) transfers it
    Takeover = 1,  ///< any request is granted at once
    Request = 2,   ///< requests go to the controller, who may transfer
    Last = Request,
};

constexpr std::uint8_t RoomFlagOpen = 1;
constexpr std::uint8_t RoomFlagVisible = 2;

template <typename Stream>
bool SerializeVec3(Stream& s, Vec3& v) {
    return SerializeRaw(s, v.x) && SerializeRaw(s, v.y) && SerializeRaw(s, v.z);
}

template <typename Stream>
bool SerializeQuat(Stream& s, Quat& q) {
    return SerializeRaw(s, q.x) && SerializeRaw(s, q.y) && SerializeRaw(s, q.z) && SerializeRaw(s, q.w);
}

template <typename Stream>
bool SerializeActor(Stream& s, std::int32_t& actor) {
    return SerializeInt(s, actor, -1, MaxActorNumber);
}

template <typename Stream>
bool SerializeViewId(Stream& s, std::uint32_t& viewId) {
    return SerializeInt(s, viewId, 0, MaxViewId);
}

template <typename Stream>
bool SerializeTime(Stream& s, std::uint32_t& ms) {
    return SerializeInt(s, ms, 0, 0xffffffffLL);
}

template <typename Stream>
bool SerializeViewIds(Stream& s, std::vector<std::uint32_t>& ids, std::size_t max) {
    std::size_t count = ids.size();
    NET_SERIALIZE(SerializeCount(s, count, max));
    if constexpr (Stream::IsReading) {
        ids.resize(count);
    }
    for (auto& id : ids) {
        NET_SERIALIZE(SerializeViewId(s, id));
    }
    return true;
}

// ---- shared parts ----

/// RpcPolicy: text method, varint RpcSenders, varint target bits, varint calls per second (0 = no limit),
/// varint burst.
///
/// The game declares its policies once at start-up; they travel in RoomOptions with the room's creation
/// (CreateRoom, or JoinRoom when the mode creates) and hold for the room's life. A policy the server's
/// settings name for the same method wins over the room's, so operators can tighten what a modified
/// creator declares. Methods without a policy: anyone, any target, no rate of their own (the sender's byte
/// budget still holds).
struct RpcPolicy {
    std::string method;
    RpcSenders senders = RpcSenders::Anyone;
    std::uint8_t targets = RpcTargetsAny;
    std::uint16_t perSecond = 0;
    std::uint16_t burst = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, method, MaxMethodNameBytes));
        NET_SERIALIZE(SerializeEnum(s, senders, RpcSenders::Last));
        NET_SERIALIZE(SerializeInt(s, targets, 0, RpcTargetsAny));
        NET_SERIALIZE(SerializeInt(s, perSecond, 0, 0xffff));
        return SerializeInt(s, burst, 0, 0xffff);
    }
    bool operator==(const RpcPolicy&) const = default;
};

/// RoomOptions: varint max players (0 = server limit), bool open, bool visible, table properties,
/// varint count + text lobby-listed keys, varint count + RpcPolicy each.
struct RoomOptions {
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    TextTable properties;
    std::vector<std::string> lobbyListedKeys;
    std::vector<RpcPolicy> rpcPolicies;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, maxPlayers, 0, MaxPlayersOnWire));
        NET_SERIALIZE(SerializeBool(s, isOpen));
        NET_SERIALIZE(SerializeBool(s, isVisible));
        NET_SERIALIZE(SerializeTable(s, properties, ValueLimits::MaxCount));
        NET_SERIALIZE(SerializeStrings(s, lobbyListedKeys, ValueLimits::MaxCount, ValueLimits::MaxKeyBytes));
        std::size_t count = rpcPolicies.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxRpcPolicies));
        if constexpr (Stream::IsReading) {
            rpcPolicies.resize(count);
        }
        for (auto& p : rpcPolicies) {
            NET_SERIALIZE(p.Serialize(s));
        }
        return true;
    }
};

/// StreamEntry: varint view id, bool packed, varint length + payload bytes. A packed payload is the view's
/// own compact encoding; otherwise it is "values" (varint count + tagged values).
struct StreamEntry {
    std::uint32_t viewId = 0;
    bool packed = false;
    std::vector<std::uint8_t> payload;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        NET_SERIALIZE(SerializeBool(s, packed));
        return SerializeBlob(s, payload, MaxStreamPayloadBytes);
    }
};

/// PlayerInfo: int actor, text user id, text nickname, int score, bool inactive, table properties.
struct PlayerInfo {
    std::int32_t actor = 0;
    std::string userId;
    std::string nickname;
    std::int32_t score = 0;
    bool inactive = false;
    TextTable properties;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        NET_SERIALIZE(SerializeString(s, userId, MaxUserNameBytes));
        NET_SERIALIZE(SerializeString(s, nickname, MaxNicknameBytes));
        NET_SERIALIZE(SerializeInt(s, score, INT32_MIN, INT32_MAX));
        NET_SERIALIZE(SerializeBool(s, inactive));
        return SerializeTable(s, properties, ValueLimits::MaxCount);
    }
};

/// RoomListEntry: text name, varint players, varint max players, bool open, bool visible, bool has password,
/// table lobby-listed properties.
struct RoomListEntry {
    std::string name;
    std::uint8_t playerCount = 0;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool hasPassword = false;
    TextTable listedProperties;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, name, MaxRoomNameBytes));
        NET_SERIALIZE(SerializeInt(s, playerCount, 0, MaxPlayersOnWire));
        NET_SERIALIZE(SerializeInt(s, maxPlayers, 0, MaxPlayersOnWire));
        NET_SERIALIZE(SerializeBool(s, isOpen));
        NET_SERIALIZE(SerializeBool(s, isVisible));
        NET_SERIALIZE(SerializeBool(s, hasPassword));
        return SerializeTable(s, listedProperties, ValueLimits::MaxCount);
    }
};

/// InstantiateData: text resource, 3 floats position, 4 floats rotation, varint group, values data,
/// bool room object, varint OwnershipOption.
struct InstantiateData {
    std::string resource;
    Vec3 position;
    Quat rotation;
    std::uint8_t group = 0;
    ValueArray data;
    bool roomObject = false;
    OwnershipOption ownership = OwnershipOption::Fixed;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, resource, MaxResourceNameBytes));
        NET_SERIALIZE(SerializeVec3(s, position));
        NET_SERIALIZE(SerializeQuat(s, rotation));
        NET_SERIALIZE(SerializeInt(s, group, 0, 255));
        NET_SERIALIZE(SerializeArray(s, data, ValueLimits::MaxCount));
        NET_SERIALIZE(SerializeBool(s, roomObject));
        return SerializeEnum(s, ownership, OwnershipOption::Last);
    }
};

/// RoomState: text name, varint max players, bool open, bool visible, bool has password, table properties,
/// strings lobby-listed keys, int local actor, int master, int level (-1 none), varint server time,
/// varint count + PlayerInfo each (actor order).
struct RoomState {
    std::string name;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool hasPassword = false;
    TextTable properties;
    std::vector<std::string> lobbyListedKeys;
    std::int32_t localActor = 0;
    std::int32_t masterActor = 0;
    std::int32_t level = -1;
    std::uint32_t serverTime = 0;
    std::vector<PlayerInfo> players;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, name, MaxRoomNameBytes));
        NET_SERIALIZE(SerializeInt(s, maxPlayers, 0, MaxPlayersOnWire));
        NET_SERIALIZE(SerializeBool(s, isOpen));
        NET_SERIALIZE(SerializeBool(s, isVisible));
        NET_SERIALIZE(SerializeBool(s, hasPassword));
        NET_SERIALIZE(SerializeTable(s, properties, ValueLimits::MaxCount));
        NET_SERIALIZE(SerializeStrings(s, lobbyListedKeys, ValueLimits::MaxCount, ValueLimits::MaxKeyBytes));
        NET_SERIALIZE(SerializeActor(s, localActor));
        NET_SERIALIZE(SerializeActor(s, masterActor));
        NET_SERIALIZE(SerializeInt(s, level, -1, INT32_MAX));
        NET_SERIALIZE(SerializeTime(s, serverTime));
        std::size_t count = players.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxPlayersOnWire));
        if constexpr (Stream::IsReading) {
            players.resize(count);
        }
        for (auto& p : players) {
            NET_SERIALIZE(p.Serialize(s));
        }
        return true;
    }
};

// ---- messages; each names its id ----

struct HelloMessage {
    static constexpr MessageId Id = MessageId::Hello;
    std::uint16_t version = ProtocolVersion;
    std::string username;
    std::string token;
    std::string nickname;
    std::string resumeKey;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, version, 0, 0xffff));
        NET_SERIALIZE(SerializeString(s, username, MaxUserNameBytes));
        NET_SERIALIZE(SerializeString(s, token, MaxTokenBytes));
        NET_SERIALIZE(SerializeString(s, nickname, MaxNicknameBytes));
        return SerializeString(s, resumeKey, MaxResumeKeyBytes);
    }
};

struct JoinLobbyMessage {
    static constexpr MessageId Id = MessageId::JoinLobby;
    std::string lobby;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeString(s, lobby, MaxLobbyNameBytes);
    }
};

struct EmptyBody {
    template <typename Stream>
    bool Serialize(Stream&) {
        return true;
    }
};

struct LeaveLobbyMessage : EmptyBody {
    static constexpr MessageId Id = MessageId::LeaveLobby;
};

struct CreateRoomMessage {
    static constexpr MessageId Id = MessageId::CreateRoom;
    std::string name;
    RoomOptions options;
    std::string passwordDigest;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, name, MaxRoomNameBytes));
        NET_SERIALIZE(options.Serialize(s));
        return SerializeString(s, passwordDigest, MaxDigestBytes);
    }
};

struct JoinRoomMessage {
    static constexpr MessageId Id = MessageId::JoinRoom;
    JoinMode mode = JoinMode::Join;
    std::string name;
    std::string passwordDigest;
    RoomOptions options;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeEnum(s, mode, JoinMode::Last));
        NET_SERIALIZE(SerializeString(s, name, MaxRoomNameBytes));
        NET_SERIALIZE(SerializeString(s, passwordDigest, MaxDigestBytes));
        return options.Serialize(s);
    }
};

struct LeaveRoomMessage {
    static constexpr MessageId Id = MessageId::LeaveRoom;
    bool becomeInactive = false;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeBool(s, becomeInactive);
    }
};

struct SetRoomPropertiesMessage {
    static constexpr MessageId Id = MessageId::SetRoomProperties;
    TextTable changes;
    std::uint8_t flagMask = 0;
    bool isOpen = true;
    bool isVisible = true;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeTable(s, changes, ValueLimits::MaxCount));
        NET_SERIALIZE(SerializeInt(s, flagMask, 0, RoomFlagOpen | RoomFlagVisible));
        NET_SERIALIZE(SerializeBool(s, isOpen));
        return SerializeBool(s, isVisible);
    }
};

struct SetPlayerPropertiesMessage {
    static constexpr MessageId Id = MessageId::SetPlayerProperties;
    TextTable changes;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeTable(s, changes, ValueLimits::MaxCount);
    }
};

struct SetNicknameMessage {
    static constexpr MessageId Id = MessageId::SetNickname;
    std::string nickname;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeString(s, nickname, MaxNicknameBytes);
    }
};

struct SetScoreMessage {
    static constexpr MessageId Id = MessageId::SetScore;
    std::int32_t score = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeInt(s, score, INT32_MIN, INT32_MAX);
    }
};

struct SetMasterMessage {
    static constexpr MessageId Id = MessageId::SetMaster;
    std::int32_t actor = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeActor(s, actor);
    }
};

struct InstantiateMessage {
    static constexpr MessageId Id = MessageId::Instantiate;
    std::uint32_t requestId = 0;
    InstantiateData data;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, requestId, 0, 0xffffffffLL));
        return data.Serialize(s);
    }
};

struct DestroyMessage {
    static constexpr MessageId Id = MessageId::Destroy;
    std::uint32_t viewId = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeViewId(s, viewId);
    }
};

struct RequestOwnershipMessage {
    static constexpr MessageId Id = MessageId::RequestOwnership;
    std::uint32_t viewId = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeViewId(s, viewId);
    }
};

struct TransferOwnershipMessage {
    static constexpr MessageId Id = MessageId::TransferOwnership;
    std::uint32_t viewId = 0;
    std::int32_t newOwner = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        return SerializeActor(s, newOwner);
    }
};

struct RemovePlayerMessage {
    static constexpr MessageId Id = MessageId::RemovePlayer;
    std::int32_t actor = 0;
    std::string reason;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeString(s, reason, MaxReasonBytes);
    }
};

struct PingMessage {
    static constexpr MessageId Id = MessageId::Ping;
    std::uint32_t clientTime = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeTime(s, clientTime);
    }
};

struct RpcMessage {
    static constexpr MessageId Id = MessageId::Rpc;
    RpcTarget target = RpcTarget::All;
    std::int32_t targetActor = 0;
    bool buffered = false;
    std::int32_t sender = 0;  ///< stamped by the server; whatever a client puts here is overwritten
    std::uint32_t serverTime = 0;
    std::uint32_t viewId = 0;
    std::uint32_t methodId = 0;  ///< 0: the name in method is used (first call of a method in a room)
    std::string method;
    ValueArray parameters;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeEnum(s, target, RpcTarget::Last));
        NET_SERIALIZE(SerializeActor(s, targetActor));
        NET_SERIALIZE(SerializeBool(s, buffered));
        NET_SERIALIZE(SerializeActor(s, sender));
        NET_SERIALIZE(SerializeTime(s, serverTime));
        NET_SERIALIZE(SerializeViewId(s, viewId));
        NET_SERIALIZE(SerializeInt(s, methodId, 0, MaxMethodId));
        NET_SERIALIZE(SerializeString(s, method, MaxMethodNameBytes));
        return SerializeArray(s, parameters, ValueLimits::MaxCount);
    }
};

struct StreamMessage {
    static constexpr MessageId Id = MessageId::Stream;
    std::int32_t sender = 0;  ///< stamped by the server
    std::uint32_t serverTime = 0;
    std::vector<StreamEntry> entries;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, sender));
        NET_SERIALIZE(SerializeTime(s, serverTime));
        std::size_t count = entries.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxStreamEntries));
        if constexpr (Stream::IsReading) {
            entries.resize(count);
        }
        for (auto& e : entries) {
            NET_SERIALIZE(e.Serialize(s));
        }
        return true;
    }
};

struct VoiceMessage {
    static constexpr MessageId Id = MessageId::Voice;
    std::int32_t sender = 0;  ///< stamped by the server
    std::vector<std::uint8_t> frame;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, sender));
        return SerializeBlob(s, frame, MaxVoiceBytes);
    }
};

struct LoadLevelMessage {
    static constexpr MessageId Id = MessageId::LoadLevel;
    std::int32_t level = 0;
    std::int32_t sender = 0;  ///< stamped by the server

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, level, 0, INT32_MAX));
        return SerializeActor(s, sender);
    }
};

struct WelcomeMessage {
    static constexpr MessageId Id = MessageId::Welcome;
    std::uint16_t version = ProtocolVersion;
    std::string userId;
    std::uint32_t serverTime = 0;
    bool resumed = false;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, version, 0, 0xffff));
        NET_SERIALIZE(SerializeString(s, userId, MaxUserNameBytes));
        NET_SERIALIZE(SerializeTime(s, serverTime));
        return SerializeBool(s, resumed);
    }
};

struct JoinedLobbyMessage {
    static constexpr MessageId Id = MessageId::JoinedLobby;
    std::string lobby;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return SerializeString(s, lobby, MaxLobbyNameBytes);
    }
};

struct RoomListMessage {
    static constexpr MessageId Id = MessageId::RoomList;
    std::string lobby;
    std::vector<RoomListEntry> rooms;
    bool more = false;  ///< another part of this list follows

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, lobby, MaxLobbyNameBytes));
        std::size_t count = rooms.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxRoomListEntries));
        if constexpr (Stream::IsReading) {
            rooms.resize(count);
        }
        for (auto& r : rooms) {
            NET_SERIALIZE(r.Serialize(s));
        }
        return SerializeBool(s, more);
    }
};

struct RoomListChangesMessage {
    static constexpr MessageId Id = MessageId::RoomListChanges;
    std::string lobby;
    std::vector<RoomListEntry> rooms;  ///< new or changed, by name
    std::vector<std::string> removed;  ///< names gone from the list

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, lobby, MaxLobbyNameBytes));
        std::size_t count = rooms.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxRoomListEntries));
        if constexpr (Stream::IsReading) {
            rooms.resize(count);
        }
        for (auto& r : rooms) {
            NET_SERIALIZE(r.Serialize(s));
        }
        return SerializeStrings(s, removed, MaxRoomListEntries, MaxRoomNameBytes);
    }
};

struct JoinedRoomMessage {
    static constexpr MessageId Id = MessageId::JoinedRoom;
    bool created = false;
    RoomState room;
    std::string resumeKey;
    bool resumed = false;
    std::vector<std::uint32_t> viewIds;  ///< resumed only
    std::uint32_t parts = 0;             ///< RoomStatePart messages that follow

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeBool(s, created));
        NET_SERIALIZE(room.Serialize(s));
        NET_SERIALIZE(SerializeString(s, resumeKey, MaxResumeKeyBytes));
        NET_SERIALIZE(SerializeBool(s, resumed));
        NET_SERIALIZE(SerializeViewIds(s, viewIds, resumed ? MaxResumedViews : 0));
        return SerializeInt(s, parts, 0, MaxRoomStateParts);
    }
};

/// The players and view ids of a JoinedRoom that did not fit in it.
struct RoomStatePartMessage {
    static constexpr MessageId Id = MessageId::RoomStatePart;
    std::vector<PlayerInfo> players;
    std::vector<std::uint32_t> viewIds;

    template <typename Stream>
    bool Serialize(Stream& s) {
        std::size_t count = players.size();
        NET_SERIALIZE(SerializeCount(s, count, MaxPlayersOnWire));
        if constexpr (Stream::IsReading) {
            players.resize(count);
        }
        for (auto& p : players) {
            NET_SERIALIZE(p.Serialize(s));
        }
        return SerializeViewIds(s, viewIds, MaxResumedViews);
    }
};

struct OperationFailedMessage {
    static constexpr MessageId Id = MessageId::OperationFailed;
    RoomOperation operation = RoomOperation::Join;
    ErrorCode code = ErrorCode::None;
    std::string message;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeEnum(s, operation, RoomOperation::Last));
        NET_SERIALIZE(SerializeEnum(s, code, ErrorCode::Last));
        return SerializeString(s, message, MaxMessageTextBytes);
    }
};

struct LeftRoomMessage : EmptyBody {
    static constexpr MessageId Id = MessageId::LeftRoom;
};

struct PlayerEnteredMessage {
    static constexpr MessageId Id = MessageId::PlayerEntered;
    PlayerInfo player;

    template <typename Stream>
    bool Serialize(Stream& s) {
        return player.Serialize(s);
    }
};

struct PlayerLeftMessage {
    static constexpr MessageId Id = MessageId::PlayerLeft;
    std::int32_t actor = 0;
    bool inactive = false;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeBool(s, inactive);
    }
};

struct MasterChangedMessage {
    static constexpr MessageId Id = MessageId::MasterChanged;
    std::int32_t newMaster = 0;
    std::int32_t previousMaster = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, newMaster));
        return SerializeActor(s, previousMaster);
    }
};

struct RoomPropertiesChangedMessage {
    static constexpr MessageId Id = MessageId::RoomPropertiesChanged;
    std::int32_t sender = 0;
    TextTable changes;
    std::uint8_t flagMask = 0;
    bool isOpen = true;
    bool isVisible = true;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, sender));
        NET_SERIALIZE(SerializeTable(s, changes, ValueLimits::MaxCount));
        NET_SERIALIZE(SerializeInt(s, flagMask, 0, RoomFlagOpen | RoomFlagVisible));
        NET_SERIALIZE(SerializeBool(s, isOpen));
        return SerializeBool(s, isVisible);
    }
};

struct PlayerPropertiesChangedMessage {
    static constexpr MessageId Id = MessageId::PlayerPropertiesChanged;
    std::int32_t actor = 0;
    TextTable changes;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeTable(s, changes, ValueLimits::MaxCount);
    }
};

struct NicknameChangedMessage {
    static constexpr MessageId Id = MessageId::NicknameChanged;
    std::int32_t actor = 0;
    std::string nickname;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeString(s, nickname, MaxNicknameBytes);
    }
};

struct ScoreChangedMessage {
    static constexpr MessageId Id = MessageId::ScoreChanged;
    std::int32_t actor = 0;
    std::int32_t score = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeInt(s, score, INT32_MIN, INT32_MAX);
    }
};

struct InstantiatedMessage {
    static constexpr MessageId Id = MessageId::Instantiated;
    std::uint32_t viewId = 0;
    std::int32_t creator = 0;
    std::int32_t owner = 0;
    std::uint32_t requestId = 0;
    std::uint32_t serverTime = 0;
    InstantiateData data;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        NET_SERIALIZE(SerializeActor(s, creator));
        NET_SERIALIZE(SerializeActor(s, owner));
        NET_SERIALIZE(SerializeInt(s, requestId, 0, 0xffffffffLL));
        NET_SERIALIZE(SerializeTime(s, serverTime));
        return data.Serialize(s);
    }
};

struct DestroyedMessage {
    static constexpr MessageId Id = MessageId::Destroyed;
    std::uint32_t viewId = 0;
    std::int32_t byActor = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        return SerializeActor(s, byActor);
    }
};

struct OwnershipChangedMessage {
    static constexpr MessageId Id = MessageId::OwnershipChanged;
    std::uint32_t viewId = 0;
    std::int32_t newOwner = 0;
    std::int32_t previousOwner = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        NET_SERIALIZE(SerializeActor(s, newOwner));
        return SerializeActor(s, previousOwner);
    }
};

struct OwnershipRequestedMessage {
    static constexpr MessageId Id = MessageId::OwnershipRequested;
    std::uint32_t viewId = 0;
    std::int32_t requester = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeViewId(s, viewId));
        return SerializeActor(s, requester);
    }
};

struct PongMessage {
    static constexpr MessageId Id = MessageId::Pong;
    std::uint32_t clientTime = 0;
    std::uint32_t serverTime = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeTime(s, clientTime));
        return SerializeTime(s, serverTime);
    }
};

struct MethodRegisteredMessage {
    static constexpr MessageId Id = MessageId::MethodRegistered;
    std::uint32_t methodId = 0;
    std::string method;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, methodId, 1, MaxMethodId));
        return SerializeString(s, method, MaxMethodNameBytes);
    }
};

struct InstantiateRefusedMessage {
    static constexpr MessageId Id = MessageId::InstantiateRefused;
    std::uint32_t requestId = 0;
    InstantiateRefusal reason = InstantiateRefusal::None;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, requestId, 0, 0xffffffffLL));
        return SerializeEnum(s, reason, InstantiateRefusal::Last);
    }
};

struct RemovedFromRoomMessage {
    static constexpr MessageId Id = MessageId::RemovedFromRoom;
    std::int32_t byActor = 0;
    std::string reason;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, byActor));
        return SerializeString(s, reason, MaxReasonBytes);
    }
};

struct RpcRefusedMessage {
    static constexpr MessageId Id = MessageId::RpcRefused;
    std::uint32_t methodId = 0;
    RpcRefusal reason = RpcRefusal::None;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeInt(s, methodId, 0, MaxMethodId));
        return SerializeEnum(s, reason, RpcRefusal::Last);
    }
};

struct PlayerAwayMessage {
    static constexpr MessageId Id = MessageId::PlayerAway;
    std::int32_t actor = 0;
    bool away = false;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeActor(s, actor));
        return SerializeBool(s, away);
    }
};

/// What a ServerNotice says.
enum class ServerNoticeKind : std::uint8_t {
    Draining = 0,  ///< the server stops within secondsLeft; rooms are no longer created here
    Last = Draining,
};

/// Longest announced stop delay, in seconds (a day).
constexpr std::uint32_t MaxNoticeSeconds = 86400;

struct ServerNoticeMessage {
    static constexpr MessageId Id = MessageId::ServerNotice;
    ServerNoticeKind kind = ServerNoticeKind::Draining;
    std::uint32_t secondsLeft = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeEnum(s, kind, ServerNoticeKind::Last));
        return SerializeInt(s, secondsLeft, 0, MaxNoticeSeconds);
    }
};

struct RedirectMessage {
    static constexpr MessageId Id = MessageId::Redirect;
    std::string host;
    std::uint16_t port = 0;
    std::string seat;
    RoomOperation operation = RoomOperation::Join;
    std::string room;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeString(s, host, MaxHostBytes));
        NET_SERIALIZE(SerializeInt(s, port, 1, 0xffff));
        NET_SERIALIZE(SerializeString(s, seat, MaxTokenBytes));
        NET_SERIALIZE(SerializeEnum(s, operation, RoomOperation::Last));
        return SerializeString(s, room, MaxRoomNameBytes);
    }
};

struct DropNoticeMessage {
    static constexpr MessageId Id = MessageId::DropNotice;
    DisconnectReason reason = DisconnectReason::None;
    std::string text;
    std::int64_t endsAtUnix = 0;

    template <typename Stream>
    bool Serialize(Stream& s) {
        NET_SERIALIZE(SerializeEnum(s, reason, DisconnectReason::Last));
        NET_SERIALIZE(SerializeString(s, text, MaxDropReasonBytes));
        return SerializeInt(s, endsAtUnix, 0, INT64_MAX);
    }
};

// ---- framing ----

/// Appends one frame to a packet buffer. False only for a message that breaks its own ranges (a caller bug);
/// the buffer is then left as it was.
template <typename Message>
bool AppendMessage(std::vector<std::uint8_t>& packet, const Message& message) {
    auto& m = const_cast<Message&>(message);  // writing and measuring only read the fields
    MeasureStream measure;
    if (!m.Serialize(measure)) {
        return false;
    }
    const std::size_t start = packet.size();
    WriteStream w(packet);
    auto id = static_cast<std::uint8_t>(Message::Id);
    std::uint64_t length = measure.Size();
    if (!w.Byte(id) || !SerializeVarint(w, length, UINT32_MAX) || !m.Serialize(w)) {
        packet.resize(start);
        return false;
    }
    return true;
}

/// Decodes a message body; false unless it decodes and uses every byte.
template <typename Message>
bool DecodeBody(std::span<const std::uint8_t> body, Message& out) {
    ReadStream r(body);
    return out.Serialize(r) && r.AtEnd();
}

/// Walks the frames of a received packet. Next() gives false at the end or on a malformed frame; Failed()
/// tells which.
class FrameReader {
public:
    explicit FrameReader(std::span<const std::uint8_t> packet) : m_stream(packet), m_packet(packet) {}

    bool Next(MessageId& id, std::span<const std::uint8_t>& body);
    bool Failed() const { return m_failed; }

private:
    ReadStream m_stream;
    std::span<const std::uint8_t> m_packet;
    bool m_failed = false;
};

}  // namespace net
