// make_seeds.cpp -- writes the net fuzz targets' seeds from the real encoders: the shapes hostile clients
// and servers were seen to send (tables of 1,024 keys, stream messages of 1,024 entries, views with 4 KB of
// creation data, junk lobby names, lists too long for a packet, parts that lie).
//
// Usage: net-fuzz-seeds DIR; writes DIR/<target>/<name> for each target's seeds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/protocol/messages.h"
#include "net/protocol/packed_stream.h"
#include "net/protocol/stream_relay.h"

namespace {

using namespace net;
using Bytes = std::vector<std::uint8_t>;

std::filesystem::path g_root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto dir = g_root / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename... Messages>
Bytes Packet(const Messages&... messages) {
    Bytes out;
    bool ok = true;
    ((ok = ok && AppendMessage(out, messages)), ...);
    if (!ok) {
        std::fprintf(stderr, "a seed message does not encode\n");
        std::exit(1);
    }
    return out;
}

TextTable Keys(std::size_t count) {
    TextTable t;
    for (std::size_t i = 0; i < count; ++i) {
        t.entries.push_back({"key-" + std::to_string(i), Value(static_cast<std::int32_t>(i))});
    }
    return t;
}

StreamMessage ManyEntries(std::size_t count) {
    StreamMessage m;
    for (std::size_t i = 0; i < count; ++i) {
        StreamEntry& e = m.entries.emplace_back();
        e.viewId = static_cast<std::uint32_t>(i % 2 == 0 ? FirstInstantiatedViewId + i : i);
        e.packed = true;
        e.payload.assign(4, static_cast<std::uint8_t>(i % 200));
    }
    return m;
}

InstantiateMessage View4k(std::uint32_t request) {
    InstantiateMessage m;
    m.requestId = request;
    m.data.resource = "Props/Crate";
    m.data.data.push_back(Value(std::string(4000, 'x')));
    return m;
}

std::vector<JoinLobbyMessage> JunkLobbies() {
    std::vector<JoinLobbyMessage> lobbies;
    for (int i = 0; i < 16; ++i) {
        std::string name = "junk-" + std::to_string(i) + "\x1b[2J\xe2\x80\xae\xc2\x9b";
        name.resize(MaxLobbyNameBytes, 'z');
        lobbies.push_back(JoinLobbyMessage{name});
    }
    return lobbies;
}

RoomListMessage List(std::size_t rooms, bool more, std::size_t listedBytes = 0) {
    RoomListMessage m;
    for (std::size_t i = 0; i < rooms; ++i) {
        RoomListEntry& e = m.rooms.emplace_back();
        e.name = "room-" + std::to_string(i);
        e.playerCount = 3;
        e.maxPlayers = 8;
        if (listedBytes > 0) {
            e.listedProperties.Set("C0", Value(std::string(listedBytes, 'L')));
        }
    }
    m.more = more;
    return m;
}

void DecoderSeeds() {
    const std::string t = "decoder";
    Bytes junk;
    for (const auto& l : JunkLobbies()) {
        AppendMessage(junk, l);
    }
    Write(t, "lobby-junk", junk);
    SetRoomPropertiesMessage props;
    props.changes = Keys(ValueLimits::MaxCount);
    Write(t, "table-1024-keys", Packet(props));
    Write(t, "stream-1024-entries", Packet(ManyEntries(MaxStreamEntries)));
    Write(t, "instantiate-4k", Packet(View4k(1), View4k(2)));
    Write(t, "room-list-parts", Packet(List(3, true, 500), List(2, true), List(1, false)));
    RoomListChangesMessage changes;
    changes.rooms = List(2, false, 500).rooms;
    changes.removed = {"gone", std::string(MaxRoomNameBytes, 'g')};
    Write(t, "room-list-changes", Packet(List(3, false), changes));
    // A count that claims the whole bound over a body of three entries.
    Bytes lying = Packet(List(3, false));
    lying[2 + 1] = 0x90;  // the count's varint (after id, length, empty lobby) made 10000 = 0x90 0x4e
    lying.insert(lying.begin() + 4, 0x4e);
    lying[1] = static_cast<std::uint8_t>(lying[1] + 1);
    Write(t, "room-list-lying-count", lying);
    JoinedRoomMessage joined;
    joined.room.name = "room";
    joined.room.players.resize(2);
    joined.room.players[0].actor = 1;
    joined.room.players[1].actor = 2;
    joined.parts = 2;
    RoomStatePartMessage part;
    part.players.resize(1);
    part.players[0].actor = 3;
    Write(t, "joined-room-parts", Packet(joined, part, part));
    JoinedRoomMessage resumed = joined;
    resumed.resumed = true;
    resumed.viewIds = {1000, 1001};
    RoomStatePartMessage viewsPart;
    viewsPart.viewIds = {1002, 1003, 1004};
    Write(t, "joined-room-resumed-parts", Packet(resumed, viewsPart, viewsPart));
    HelloMessage hello;
    hello.username = "u";
    hello.token = "t";
    hello.resumeKey = "00ff";
    CreateRoomMessage create;
    create.name = "room";
    create.options.lobbyListedKeys = {"map", "mode"};
    create.options.rpcPolicies.push_back(RpcPolicy{"Fire", RpcSenders::ViewOwner, RpcTargetOthers, 10, 5});
    RpcMessage rpc;
    rpc.method = "Fire";
    rpc.viewId = 1000;
    rpc.parameters = {Value(Vec3{1, 2, 3}), Value(Quat{}), Value(TextTable(Keys(4))),
                      Value(ValueArray{1, 2})};
    Write(t, "client-session", Packet(hello, JoinLobbyMessage{""}, create, rpc, VoiceMessage{0, {1, 2, 3}}));
    Bytes relayed;
    const std::uint8_t payload[] = {1, 2, 3};
    const RelayedState states[] = {{2, 1000, true, payload}, {3, 7, false, payload}};
    AppendRelayedStreams(relayed, 123456, states);
    Write(t, "relayed-streams", relayed);
}

void PackedStreamSeeds() {
    const std::string t = "packed_stream";
    const ValueArray values = {
        Value(Vec3{1, 2, 3}),       Value(Quat{}), Value(true), Value(std::int32_t{-7}),
        Value(std::string("text")), Value(0.5f)};
    Bytes body;
    PackStream(*RecordSchema(values), values, true, body);
    Write(t, "inline-schema", body);
    StreamSchema quantised;
    quantised.fields = {PackedField::Position, PackedField::Rotation, PackedField::Velocity,
                        PackedField::Yaw};
    const ValueArray q = {Value(Vec3{10, 20, 30}), Value(Quat{}), Value(Vec3{1, 0, -1}), Value(Quat{})};
    Bytes qb;
    PackStream(quantised, q, true, qb);
    Write(t, "inline-quantised", qb);
}

// The server target splits its input into packets at 0xff 0xff; each packet's first byte picks the
// sender (bits 2 and 3: which of four clients) and the channel (bits 0 and 1, mod 3).
Bytes ServerInput(std::initializer_list<std::pair<std::uint8_t, Bytes>> packets) {
    Bytes out;
    for (const auto& [head, bytes] : packets) {
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == 0xff && bytes[i + 1] == 0xff) {
                std::fprintf(stderr, "a server seed packet holds the separator\n");
                std::exit(1);
            }
        }
        if (!out.empty()) {
            out.push_back(0xff);
            out.push_back(0xff);
        }
        out.push_back(head);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void ServerSeeds() {
    const std::string t = "server";
    Bytes junk = Packet(LeaveRoomMessage{});
    for (const auto& l : JunkLobbies()) {
        AppendMessage(junk, l);
    }
    AppendMessage(junk, JoinLobbyMessage{""});
    Write(t, "lobby-junk", ServerInput({{0, junk}}));
    SetRoomPropertiesMessage room;
    room.changes = Keys(ValueLimits::MaxCount);
    SetPlayerPropertiesMessage player;
    player.changes = Keys(ValueLimits::MaxCount);
    Write(t, "table-1024-keys", ServerInput({{0, Packet(room)}, {0, Packet(player)}}));
    Write(t, "stream-1024-entries", ServerInput({{1, Packet(ManyEntries(MaxStreamEntries))}}));
    Bytes views;
    Bytes more;
    for (std::uint32_t i = 0; i < 15; ++i) {
        AppendMessage(views, View4k(10 + i));
        AppendMessage(more, View4k(30 + i));
    }
    Write(t, "views-4k", ServerInput({{0, views}, {0, more}}));
    // Listed properties near their bound on the room the late joiner will see, and buffered calls.
    SetRoomPropertiesMessage listed;
    listed.changes.Set("map", Value(std::string(400, 'm')));
    RpcMessage rpc;
    rpc.method = "Build";
    rpc.viewId = FirstInstantiatedViewId;
    rpc.buffered = true;
    rpc.parameters = {Value(std::string(1000, 'b'))};
    Write(t, "buffered-and-listed", ServerInput({{0, Packet(listed, rpc, rpc, rpc)}}));
    // The second client sends too: a table of his own, and an RPC to the first.
    SetPlayerPropertiesMessage big;
    big.changes.Set("skin", Value(std::string(4000, 's')));
    RpcMessage toFirst;
    toFirst.method = "Hit";
    toFirst.target = RpcTarget::Player;
    toFirst.targetActor = 1;
    Write(t, "second-client", ServerInput({{4, Packet(big, toFirst)}, {0, Packet(SetMasterMessage{2})}}));
    // Every member's table and the room's near their bound: the late joiner's room state comes in parts.
    SetPlayerPropertiesMessage wide;
    wide.changes.Set("w0", Value(std::string(3900, 'w')));
    wide.changes.Set("w1", Value(std::string(3900, 'w')));
    SetRoomPropertiesMessage wideRoom;
    wideRoom.changes = wide.changes;
    Write(
        t, "room-state-in-parts",
        ServerInput({{0, Packet(wide, wideRoom)}, {4, Packet(wide)}, {8, Packet(wide)}, {12, Packet(wide)}}));
}

// Session scripts (see fuzz_session.cpp): op byte, then the bytes that shape its message.
void SessionSeeds() {
    const std::string t = "session";
    constexpr std::uint8_t List = 0, Changes = 1, Joined = 2, Part = 3, Call = 5, Refuse = 6, Raw = 8;
    const auto write = [&](const char* name, Bytes script) { Write(t, name, script); };
    write("list-in-parts", {List, 0, 5, 1, List, 0, 3, 1, List, 0, 2, 0});
    write("list-lobby-changes", {List, 0, 5, 1, List, 1, 3, 0});
    write("list-past-bound", {List, 0, 0xff, 1, List, 0, 0xff, 1, List, 0, 0xff, 0});
    write("list-empty-parts", {List, 0, 0, 1, List, 0, 0, 1, List, 0, 0, 0});
    // A list, then changes: a held name replaced, a new one, a held one removed; then changes to another
    // lobby's list, and changes while a list is being sent.
    write("list-then-changes", {List, 0, 3, 0, Changes, 0, 2, 1, 4, 1, 2});
    write("changes-other-lobby", {List, 0, 2, 0, Changes, 1, 1, 1, 0});
    write("changes-mid-list", {List, 0, 2, 1, Changes, 0, 1, 4, 0});
    // Join, then a room state of 3 players in two parts, a repeated actor among them.
    write("join-in-parts", {Call, 0, Joined, 0, 2, 3, 1, 9, 4, Part, 2, 9, 7, 0, Part, 1, 3, 0});
    write("join-parts-lie", {Call, 0, Joined, 0x10, 2, 1, 2, Part, 1, 3, 0, Part, 1, 4, 0});
    write("part-without-join", {Call, 0, Part, 1, 3, 0});
    write("join-twice", {Call, 0, Joined, 0, 1, 1, 1, Joined, 0, 0, 1, 1});
    write("part-views-fresh-join", {Call, 0, Joined, 0, 1, 1, 1, Part, 1, 2, 3, 2});
    Bytes crowded = {Call, 0, Joined, 0, 1, 0xff};
    crowded.resize(crowded.size() + MaxPlayersOnWire, 7);  // a full room, then a part of 3 more
    crowded.insert(crowded.end(), {Part, 3, 5, 6, 7, 0});
    write("part-players-past-room", crowded);
    write("refused-while-waiting",
          {Call, 0, Joined, 0, 2, 1, 1, Refuse, 1, Call, 0, Part, 1, 2, 0, Part, 1, 3, 0});
    write("resumed-unasked", {Call, 0, Joined, 0x0e, 1, 1, 1, 2, Part, 1, 2, 3, 1});
    write("raw-after-list", {List, 0, 2, 1, Raw, 4, 66, 2, 0, 0});
    constexpr std::uint8_t Redirect = 9;
    write("redirect-mid-parts", {Call, 0, List, 0, 3, 1, Joined, 0, 2, 1, 1, Redirect, Part, 1, 2, 0});
    write("redirect-twice", {Call, 0, Redirect, Redirect, Joined, 0, 0, 1, 1});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    DecoderSeeds();
    PackedStreamSeeds();
    ServerSeeds();
    SessionSeeds();
    return 0;
}
