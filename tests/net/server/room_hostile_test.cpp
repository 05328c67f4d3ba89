// room_hostile_test.cpp -- bad bytes and floods drop the offender and nobody else.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "net/protocol/auth_token.h"
#include "net/protocol/room_model.h"
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

// Adds nothing to RoomFixture but gives the suite its own type, so that the instantiation at the
// end can run its TEST_P cases once over the memory transport and once over ENet. Actor numbers
// follow the order in which players enter a room, which is why the tests can name the creator as 1
// and the next to join as 2.
class RoomHostile : public RoomFixture {};

/// The server's lines at info and above while it lives.
class CapturedLog {
public:
    // The sink keeps a reference to m_text, so this object must outlive its use as the default
    // logger. The old logger is saved before the swap, and the level is set after it so that it
    // reaches the new logger too. A server whose lines are wanted has to be started after this.
    CapturedLog() : m_previous(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
        spdlog::set_level(spdlog::level::info);
    }
    // Puts the old logger back before the members are destroyed, so nothing logged later can write
    // into a dead m_text. The level is set to warn, a fixed value and not one remembered from
    // before.
    ~CapturedLog() {
        spdlog::set_default_logger(m_previous);
        spdlog::set_level(spdlog::level::warn);
    }
    std::string Text() const { return m_text.str(); }
    // Reads the whole text afresh on each call and keeps the lines in which the pattern occurs
    // anywhere, unless the pattern has its own anchors. Counts are therefore running totals: to
    // measure one stretch of a test, take a count before it and subtract.
    std::vector<std::string> Matching(const std::regex& pattern) const {
        std::vector<std::string> found;
        std::istringstream lines(Text());
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, pattern)) {
                found.push_back(line);
            }
        }
        return found;
    }

private:
    std::ostringstream m_text;
    std::shared_ptr<spdlog::logger> m_previous;
};

// Builds a frame by hand, so that its body need not be a valid message. The length is cast to a
// single byte, which suits the short bodies used here, of 11 bytes at most; for longer ones use
// Framed, which writes a varint.
std::vector<std::uint8_t> Frame(MessageId id, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Bob is the offender in each case. The test then checks both sides: he gets the expected reason,
// and alice and carol stay connected, see him leave and can still reach each other.
TEST_P(RoomHostile, OffenderIsDroppedWithItsReasonAndTheRoomGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> packets;
        DisconnectReason reason;
    };
    // Few messages, many bytes: 72 RPCs of 20 KB, past the byte burst, far under any message count.
    RpcMessage wideRpc;
    wideRpc.method = "DisplayMessageRPC";
    wideRpc.target = RpcTarget::Others;
    for (int i = 0; i < 5; ++i) {
        wideRpc.parameters.push_back(std::string(4000, 'x'));
    }
    std::vector<std::uint8_t> widePacket;
    // Three RPCs of about 20,000 bytes make a packet of about 60,000, below the 65,536 at which
    // the oversized case aims. The flood thus has to be caught by its total over 24 packets, about
    // 1.44 MB, and not by the size of one packet.
    for (int i = 0; i < 3; ++i) {
        AppendMessage(widePacket, wideRpc);
    }
    const std::vector<std::vector<std::uint8_t>> flood(24, widePacket);
    // Just over the server's 64 KiB: under what ENet itself lets through, so the server's own check is hit.
    RpcMessage bigRpc;
    bigRpc.method = "DisplayMessageRPC";
    std::vector<std::uint8_t> oversized;
    // Adds one parameter per round and encodes the whole message again, since the framing adds
    // bytes of its own. The loop condition keeps left at 32 or more, so the subtraction cannot
    // wrap. Sixteen strings of 4000 give a little over 64,000 bytes; the seventeenth is cut to
    // what is left and carries the packet just past 65,536.
    while (oversized.size() <= 64 * 1024) {
        const std::size_t left = 64 * 1024 + 32 - oversized.size();
        bigRpc.parameters.push_back(std::string(std::min<std::size_t>(4000, left), 'x'));
        // AppendMessage adds to the end of the buffer, so without this the packet would hold each
        // shorter attempt as well as the last one.
        oversized.clear();
        AppendMessage(oversized, bigRpc);
    }
    ASSERT_LE(oversized.size(), 64u * 1024 + 256);
    // The malformed cases fail at different depths. In the second the length says 50 and only two
    // bytes follow, so the frame itself is broken; in the trailing bytes and bad tag cases the
    // frame is consistent and the fault lies in the body. The server-to-client ids are refused
    // from a client whatever they carry.
    const Case cases[] = {
        {"garbage", {{0xde, 0xad, 0xbe, 0xef, 0x01}}, DisconnectReason::MalformedMessage},
        {"frame length past the end",
         {{static_cast<std::uint8_t>(MessageId::Rpc), 50, 1, 2}},
         DisconnectReason::MalformedMessage},
        {"body with trailing bytes",
         {Frame(MessageId::SetScore, {0x02, 0x00})},
         DisconnectReason::MalformedMessage},
        {"server-to-client id",
         {Frame(MessageId::MasterChanged, {2, 2})},
         DisconnectReason::MalformedMessage},
        {"a forged away notice", {Frame(MessageId::PlayerAway, {2, 1})}, DisconnectReason::MalformedMessage},
        {"bad value tag in an RPC",
         {Frame(MessageId::Rpc, {0, 0, 0, 0, 0, 1, 0, 1, 'M', 1, 99})},
         DisconnectReason::MalformedMessage},
        {"flood of bytes", flood, DisconnectReason::Flood},
        {"oversized packet", {oversized}, DisconnectReason::MessageTooLarge},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new server for each case, so that no room, peer or spent budget carries over and the
        // actor numbers start again: alice 1, bob 2, carol 3.
        StartServer(DefaultSettings());
        TestClient& a = Join("alice");
        TestClient& b = Join("bob");
        TestClient& c = Join("carol");
        CreateRoom(a, "room");
        JoinRoom(b, "room");
        JoinRoom(c, "room");
        Settle();

        // Nothing is stepped between the sends, so the server has not yet had a turn to drop bob
        // when his last packet is queued, and each send can be asserted, even in the flood.
        for (const auto& packet : k.packets) {
            ASSERT_TRUE(b->SendRaw(Channel::Reliable, packet));
        }
        ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
        EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, k.reason);
        ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
        EXPECT_EQ(a.Last<PlayerLeftEvent>()->actor, 2);

        // The others are still connected and still talk.
        Settle();
        // Counted only after Settle: the flood is made of valid RPCs to the others, and those
        // served before the drop reach alice too. Waiting for heard + 1 makes sure that the event
        // checked next is carol's and not a late one of bob's.
        const std::size_t heard = a.Count<RpcEvent>();  // what the offender got through before his drop
        ASSERT_TRUE(c->SendRpc(1, "DisplayMessageRPC", {"still here"}, RpcTarget::Others));
        ASSERT_TRUE(WaitFor<RpcEvent>(a, heard + 1));
        EXPECT_EQ(a.Last<RpcEvent>()->sender, 3);
        EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
        EXPECT_EQ(c.Count<DisconnectedEvent>(), 0u);
        EXPECT_EQ(m_server->PeerCount(), 2u);
    }
}

/// The body of a message as it travels.
template <typename Message>
std::vector<std::uint8_t> Body(const Message& m) {
    // Encodes with the real encoder and takes the header off again with the real reader, so the
    // bodies in the tests below follow any change of the format. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::vector<std::uint8_t> frame;
    EXPECT_TRUE(AppendMessage(frame, m));
    FrameReader reader(frame);
    MessageId id{};
    std::span<const std::uint8_t> body;
    EXPECT_TRUE(reader.Next(id, body));
    // The span looks into frame, which dies on return, so the bytes are copied out.
    return {body.begin(), body.end()};
}

// Writes a length that matches the body it is given, even when that body has been cut or padded.
// The frame is then well formed, and only the decoding of the message inside it can find the
// fault.
std::vector<std::uint8_t> Framed(MessageId id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    WriteStream w(out);
    std::uint64_t length = body.size();
    auto byte = static_cast<std::uint8_t>(id);
    EXPECT_TRUE(w.Byte(byte) && SerializeVarint(w, length, UINT32_MAX));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/// Packets of copies of one frame, together well past the sender's byte burst.
std::vector<std::vector<std::uint8_t>> Flood(const std::vector<std::uint8_t>& frame, std::size_t burst) {
    // A frame is reckoned at 32 bytes at least. With a burst of 98,304 a two-byte frame gives
    // 147,456 / 32 + 1 = 4609 copies, only 9218 bytes on the wire, so such a flood goes over the
    // bound only if the server also charges a minimum per message.
    const double cost = std::max<double>(32, static_cast<double>(frame.size()));
    const auto copies = static_cast<std::size_t>(1.5 * static_cast<double>(burst) / cost) + 1;
    std::vector<std::vector<std::uint8_t>> packets(1);
    for (std::size_t i = 0; i < copies; ++i) {
        // A frame is never split over two packets: when the next copy would take the packet past
        // 60 KiB, a new one is begun. That keeps each packet under the 64 KiB limit, so the drop
        // is for the flood and not for the size. The list starts with one empty packet, so back()
        // is valid from the first round.
        if (packets.back().size() + frame.size() > 60 * 1024) {
            packets.emplace_back();
        }
        packets.back().insert(packets.back().end(), frame.begin(), frame.end());
    }
    return packets;
}

// Sends each kind of client message in up to three spoiled forms, each from a new player, to one
// server that lives through the whole test. Alice and carol stay in the room throughout, so damage
// left by one variant would show in the checks after it or after a later one.
TEST_P(RoomHostile, EveryClientMessageCutShortPaddedOrFloodedDropsOnlyItsSender) {
    struct Kind {
        MessageId id;
        std::vector<std::uint8_t> body;  // a valid one
        bool inRoom;                     // sent from a room, else from the lobby
    };
    InstantiateMessage inst;
    inst.requestId = 9;
    inst.data.resource = "Character";
    auto settings = DefaultSettings();
    // Flood is sized from this same value further down, so the two stay in step if it is changed.
    settings.limits.byteBurst = 96 * 1024;  // a smaller flood finds the same bound
    settings.limits.bytesPerSecond = 16 * 1024;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(c, "room");
    // This object is alice's and is the target of the destroy, ownership and stream messages
    // below. The flooded variants hold well-formed copies that the server may act on before the
    // drop, so it is also the thing that must survive them.
    const std::uint32_t view = SpawnOn(a, inst.data);
    Settle();
    RpcMessage rpc;
    rpc.method = "DisplayMessageRPC";
    rpc.target = RpcTarget::Others;
    rpc.parameters.push_back(std::string("hi"));
    StreamMessage stream;
    stream.entries.resize(1);
    stream.entries[0].viewId = view;
    VoiceMessage voice;
    voice.frame = std::vector<std::uint8_t>(40, 7);
    SetRoomPropertiesMessage roomProps;
    roomProps.changes.Set("k", std::int32_t{1});
    SetPlayerPropertiesMessage playerProps;
    playerProps.changes.Set("skin", std::int32_t{2});
    SetNicknameMessage nick;
    nick.nickname = "bob";
    RemovePlayerMessage remove;
    // Actor 1 is alice, the master. Bob is not master, so the well-formed copies of this request
    // in the flood must not remove her; the check that she is still master would fail otherwise.
    remove.actor = 1;
    remove.reason = "go";
    TransferOwnershipMessage transfer;
    transfer.viewId = view;
    transfer.newOwner = 1;
    JoinRoomMessage joinRoom;
    joinRoom.name = "room";
    CreateRoomMessage createRoom;
    createRoom.name = "other";
    JoinLobbyMessage joinLobby;
    joinLobby.lobby = "KestruneLobby";
    const Kind kinds[] = {
        {MessageId::JoinLobby, Body(joinLobby), false},
        {MessageId::LeaveLobby, Body(LeaveLobbyMessage{}), false},
        {MessageId::CreateRoom, Body(createRoom), false},
        {MessageId::JoinRoom, Body(joinRoom), false},
        {MessageId::LeaveRoom, Body(LeaveRoomMessage{}), true},
        {MessageId::SetRoomProperties, Body(roomProps), true},
        {MessageId::SetPlayerProperties, Body(playerProps), true},
        {MessageId::SetNickname, Body(nick), true},
        {MessageId::SetScore, Body(SetScoreMessage{55}), true},
        {MessageId::SetMaster, Body(SetMasterMessage{1}), true},
        {MessageId::Instantiate, Body(inst), true},
        {MessageId::Destroy, Body(DestroyMessage{view}), true},
        {MessageId::RequestOwnership, Body(RequestOwnershipMessage{view}), true},
        {MessageId::TransferOwnership, Body(transfer), true},
        {MessageId::Ping, Body(PingMessage{5}), true},
        {MessageId::RemovePlayer, Body(remove), true},
        {MessageId::Rpc, Body(rpc), true},
        {MessageId::Stream, Body(stream), true},
        {MessageId::Voice, Body(voice), true},
        {MessageId::LoadLevel, Body(LoadLevelMessage{1, 0}), true},
    };

    int offenders = 0;
    for (const Kind& kind : kinds) {
        std::vector<std::uint8_t> cut = kind.body;
        std::vector<std::uint8_t> padded = kind.body;
        // One byte more than the message needs. Framed counts it in the length, so it lies inside
        // the body and cannot be taken for the start of a next frame.
        padded.push_back(0);
        struct Variant {
            const char* name;
            std::vector<std::vector<std::uint8_t>> packets;
            DisconnectReason reason;
        };
        std::vector<Variant> variants = {
            {"padded", {Framed(kind.id, padded)}, DisconnectReason::MalformedMessage},
            {"flooded", Flood(Framed(kind.id, kind.body), settings.limits.byteBurst),
             DisconnectReason::Flood},
        };
        // A message without fields has an empty body, from which nothing can be cut, so it gets
        // only the padded and flooded variants.
        if (!cut.empty()) {
            cut.pop_back();
            variants.push_back({"cut short", {Framed(kind.id, cut)}, DisconnectReason::MalformedMessage});
        }
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(ToString(kind.id)) + " " + v.name);
            // Each variant uses up its player, since he ends disconnected. The running number
            // gives every offender an account of his own, which keeps the replacing of an older
            // connection by a newer one out of this test.
            TestClient& b = Join("bob" + std::to_string(++offenders));
            // Room messages are sent from inside the room, so that the drop is for their form or
            // number and not for being sent from the wrong place. Lobby messages are sent from
            // where Join leaves the player.
            if (kind.inRoom) {
                JoinRoom(b, "room");
                Settle();
            }
            for (const auto& packet : v.packets) {
                ASSERT_TRUE(b->SendRaw(Channel::Reliable, packet));
            }
            ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
            EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, v.reason);
            Settle();
            // The room, its master and its object are as they were, and its members still talk.
            EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
            EXPECT_EQ(c.Count<DisconnectedEvent>(), 0u);
            EXPECT_TRUE(a->IsMasterClient());
            // Goes through all events alice has had since the start, not only those of this
            // variant. The view id is compared because other objects may rightly be destroyed,
            // such as those an offender made with a flood of Instantiate and left behind.
            for (const auto& e : a.events) {
                const auto* destroyed = std::get_if<DestroyEvent>(&e);
                EXPECT_TRUE(destroyed == nullptr || destroyed->viewId != view) << "the master's object went";
            }
            const std::size_t heard = c.Count<RpcEvent>();
            ASSERT_TRUE(a->SendRpc(view, "DisplayMessageRPC", {"still here"}, RpcTarget::Others));
            ASSERT_TRUE(WaitFor<RpcEvent>(c, heard + 1));
            EXPECT_EQ(c.Last<RpcEvent>()->sender, 1);
            // Alice and carol only. This also shows that the offender's connection is gone before
            // the next variant adds its own.
            EXPECT_EQ(m_server->PeerCount(), 2u);
        }
    }
}

TEST_P(RoomHostile, NothingIsHeardBeforeAuthentication) {
    TestClient& a = Join("alice");
    CreateRoom(a, "room");
    // A raw transport that skips the Hello and asks to join straight away.
    std::unique_ptr<Transport> intruder = NewTransport();
    const PeerId peer = intruder->Connect("127.0.0.1", m_serverTransport->LocalPort());
    bool connected = false;
    TransportEvent e;
    // The intruder is no TestClient, so its transport has to be serviced and polled by hand in
    // each step, or the connection would never complete. The same goes for the second loop below.
    ASSERT_TRUE(StepUntil([&] {
        intruder->Service(0);
        while (intruder->Poll(e)) {
            connected = connected || e.type == TransportEventType::Connected;
        }
        return connected;
    }));
    JoinRoomMessage join;
    join.name = "room";
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, join));
    ASSERT_TRUE(intruder->Send(peer, Channel::Reliable, packet));
    // Zero stands for no disconnect seen yet. The wait ends only on a reason other than zero,
    // which the expected AuthFailed has to be.
    std::uint32_t reason = 0;
    ASSERT_TRUE(StepUntil([&] {
        intruder->Service(0);
        while (intruder->Poll(e)) {
            if (e.type == TransportEventType::Disconnected) {
                reason = e.reason;
            }
        }
        return reason != 0;
    }));
    EXPECT_EQ(reason, static_cast<std::uint32_t>(DisconnectReason::AuthFailed));
    Settle();
    // The refusal alone would not show that the join had no effect; alice, already in the room,
    // must not have seen anyone enter.
    EXPECT_EQ(a.Count<PlayerEnteredEvent>(), 0u);
}

TEST_P(RoomHostile, SilentConnectionsTimeOutBeforeAuthentication) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.authTimeoutMs = 30;
    StartServer(settings);
    std::unique_ptr<Transport> idle = NewTransport();
    idle->Connect("127.0.0.1", m_serverTransport->LocalPort());
    // The idle side keeps its transport serviced (ENet's handshake needs it) but never says Hello.
    ASSERT_TRUE(StepUntil([&] {
        idle->Service(0);
        return m_server->PeerCount() == 1;
    }));
    ASSERT_TRUE(StepUntil(
        [&] {
            idle->Service(0);
            return m_server->PeerCount() == 0;
        },
        20000));
}

TEST_P(RoomHostile, PropertyLimitsDisconnectTheOffender) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    TextTable tooMany;
    for (int i = 0; i < 100; ++i) {
        tooMany.Set("k" + std::to_string(i), std::int32_t{i});
    }
    // The client accepts and sends the hundred keys, so it is the server's limit that is tested
    // here.
    ASSERT_TRUE(b->SetPlayerProperties(tooMany));
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
    EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, DisconnectReason::LimitExceeded);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
    // Checked after bob's leaving has arrived, so a change relayed before the drop would be here
    // by now. The set is refused whole: no part of the hundred keys reaches the others.
    EXPECT_EQ(a.Count<PlayerPropertiesChangedEvent>(), 0u);
}

// ---- findings of a hostile probe: each case failed on the server before its fix ----

TEST_P(RoomHostile, BufferedRpcsAreCappedInBytesPerSenderAndPerRoom) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxBufferedRpcBytesPerSender = 64 * 1024;
    settings.limits.maxBufferedRpcBytesPerRoom = 100 * 1024;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    const ValueArray chunk{std::string(4000, 'b'), std::string(4000, 'c'), std::string(4000, 'd')};
    // Paced within the byte budget: it is the buffer's bound that must hold, not the flood's.
    for (TestClient* sender : {&a, &b}) {
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE((*sender)->SendRpc(1, "SignRPC", chunk, RpcTarget::All, 0, true));
            StepFrames(5);
        }
    }
    Settle();
    // Five of 12 KB fit the sender's 64 KB; the room's 100 KB cuts bob's run after three.
    ASSERT_GE(a.Count<RpcRefusedEvent>(), 1u);
    EXPECT_EQ(a.Last<RpcRefusedEvent>()->reason, RpcRefusal::BufferFull);
    ASSERT_GE(b.Count<RpcRefusedEvent>(), 1u);
    EXPECT_EQ(b.Last<RpcRefusedEvent>()->reason, RpcRefusal::BufferFull);

    // Carol joins after all the sending, so each RPC she receives comes out of the room's buffer.
    // Her events are the way this test looks at what the server kept.
    TestClient& c = Join("carol");
    JoinRoom(c, "room");
    Settle();
    std::size_t replayed = 0;
    for (const auto& e : c.All<RpcEvent>()) {
        for (const auto& v : e.parameters) {
            replayed += v.As<std::string>()->size();
        }
    }
    // Only the strings are added up: eight RPCs of 12,000 make 96,000, between the bounds of
    // 51,200 and 102,400. The lower bound guards against a buffer that holds to its limit by
    // keeping almost nothing.
    EXPECT_GT(replayed, 50u * 1024);
    EXPECT_LE(replayed, 100u * 1024);
    EXPECT_EQ(c.Count<RpcEvent>(), 8u);  // alice's five, bob's three
    // Going over the buffer's bound costs the sender that RPC, not his connection.
    EXPECT_EQ(a.Count<DisconnectedEvent>() + b.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomHostile, LobbyListsAreThrottledAndListedPropertiesBounded) {
    TestClient& a = Join("alice");
    RoomOptions options = GameRoomOptions();
    options.properties.Set("C0", std::string(3000, 'L'));  // listed, and far over the room's listed bound
    options.properties.Set("PW", std::int32_t{1});
    CreateRoom(a, "room", options);
    TestClient& b = Join("bob");
    Settle();
    // Taken after Settle, so that the list bob got on joining the lobby is not counted among those
    // the packet brings.
    const std::size_t listsBefore = b.Count<RoomListEvent>();
    // Fifty lobby joins in one packet: 900 bytes in must not buy fifty room lists out.
    std::vector<std::uint8_t> joins;
    for (int i = 0; i < 50; ++i) {
        AppendMessage(joins, JoinLobbyMessage{Lobby});
    }
    ASSERT_TRUE(b->SendRaw(Channel::Reliable, joins));
    // One from Join and fifty from the packet: every join is still answered, and only the lists
    // are held down.
    StepUntil([&] { return b.Count<JoinedLobbyEvent>() >= 51; });
    const std::uint64_t until = Now() + 150;  // past the list interval: the owed list goes out
    StepUntil([&] { return Now() >= until; }, 100000);
    EXPECT_LE(b.Count<RoomListEvent>() - listsBefore, 2u);
    EXPECT_GE(b.Count<RoomListEvent>() - listsBefore, 1u);  // the one owed is still sent
    // Points into the event that holds the list, so nothing may be stepped between here and its
    // last use below.
    const RoomListEntry* listed = nullptr;
    for (const auto& r : b.Last<RoomListEvent>()->rooms) {
        listed = r.name == "room" ? &r : listed;
    }
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->listedProperties.Find("C0"), nullptr);  // over the bound: left out
    ASSERT_NE(listed->listedProperties.Find("PW"), nullptr);  // the small keys still listed
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomHostile, APeerThatStopsReadingIsDroppedAndNobodyElse) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxQueuedBytesPerPeer = 256 * 1024;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    Settle();
    // Carol stops servicing her connection; alice keeps talking to the room, paced within her budget.
    TestClient* const live[] = {&a, &b};
    const ValueArray line{std::string(4000, 'z'), std::string(4000, 'y')};
    bool carolGone = false;
    // The loop is bounded at 400 RPCs of 8000 bytes, 3.2 MB in all, many times the 262,144 that
    // may be queued for one peer. About 33 unread RPCs fill that queue, which is why bob, who gets
    // the same ones, is expected to have heard more than 30.
    for (int i = 0; i < 400 && !carolGone; ++i) {
        ASSERT_TRUE(a->SendRpc(1, "DisplayMessageRPC", line, RpcTarget::Others));
        // Does the stepping by hand, since carol must be left out: only the server and the two in
        // live are serviced. Events have to be moved into x->events here, because the counts and
        // waits below look there.
        for (int f = 0; f < 8; ++f) {
            m_host.Advance(1);
            m_server->Service(Now());
            for (TestClient* x : live) {
                (*x)->Service(Now());
                client::SessionEvent e;
                while ((*x)->PollEvent(e)) {
                    x->events.push_back(std::move(e));
                }
            }
        }
        carolGone = m_server->PeerCount() == 2;
    }
    EXPECT_TRUE(carolGone);
    Settle();
    EXPECT_EQ(a.Count<DisconnectedEvent>() + b.Count<DisconnectedEvent>(), 0u);
    EXPECT_GT(b.Count<RpcEvent>(), 30u);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
    EXPECT_EQ(a.Last<PlayerLeftEvent>()->actor, 3);
}

TEST_P(RoomHostile, EnetRefusesHugePacketsAndCrowdsFromOneAddress) {
    if (GetParam() != TransportKind::Enet) {
        GTEST_SKIP() << "ENet's own limits";
    }
    // Both ENet settings are put in place before the transports they are for exist: this one
    // before the server starts, the client's before alice and bob are made.
    m_host.serverEnet.maxPeersPerAddress = 3;
    StartServer(DefaultSettings());
    m_host.clientEnet.maxPacketBytes =
        32 * 1024 * 1024;  // a client that would send what ENet allows by default
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    Settle();
    const std::uint64_t bytesBefore = m_server->Stats().bytesIn;
    std::vector<std::uint8_t> huge;
    RpcMessage rpc;
    rpc.method = "DisplayMessageRPC";
    // Each RPC carries 250 strings of 4000, a million bytes, and four of them go into one packet.
    // The client's limit was raised above so that its own ENet does not refuse to send it.
    for (int i = 0; i < 250; ++i) {
        rpc.parameters.push_back(std::string(4000, 'h'));
    }
    ValueArray params = rpc.parameters;
    for (int i = 0; i < 4; ++i) {
        rpc.parameters = params;
        AppendMessage(huge, rpc);  // 4 MB in one packet
    }
    ASSERT_GT(huge.size(), 3u * 1024 * 1024);
    ASSERT_TRUE(b->SendRaw(Channel::Reliable, huge));
    // A fixed wait, as a packet that is thrown away gives no event to wait for.
    const std::uint64_t until = Now() + 300;
    StepUntil([&] { return Now() >= until; }, 100000);
    // ENet dropped the fragments before reassembly: the server never held the packet.
    EXPECT_LT(m_server->Stats().bytesIn - bytesBefore, 64u * 1024);
    EXPECT_EQ(a.Count<RpcEvent>(), 0u);

    // Two are connected from 127.0.0.1; the third gets in, the fourth not.
    TestClient& c = NewClient("carol");
    Connect(c, "carol", SignToken({"carol", TestUnixTime + 3600}, TestTokenKey));
    ASSERT_TRUE(WaitFor<ConnectedEvent>(c));
    TestClient& d = NewClient("dave");
    Connect(d, "dave", SignToken({"dave", TestUnixTime + 3600}, TestTokenKey));
    // Ends early on either outcome. What counts is that no ConnectedEvent came.
    StepUntil([&] { return d.Count<ConnectedEvent>() + d.Count<DisconnectedEvent>() > 0; });
    EXPECT_EQ(d.Count<ConnectedEvent>(), 0u);
    EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomHostile, OneConnectionPerAccountTheNewerReplacesTheOlder) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    TestClient& again = Join("alice");  // the same token on a second connection
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(a));
    EXPECT_EQ(a.Last<DisconnectedEvent>()->cause, DisconnectReason::Replaced);
    // Bob must have seen the old alice leave before the new one joins; otherwise the player count
    // below could still include her.
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(b));
    JoinRoom(again, "room");
    ASSERT_EQ(again->Players().size(), 2u);  // bob and the one alice
    EXPECT_EQ(again->Players()[1].userId, "alice");
    EXPECT_EQ(m_server->PeerCount(), 2u);
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomHostile, BannedPlayersAreDroppedWhileConnectedEvenWithPlainTokens) {
    auto banned = std::make_shared<std::set<std::string>>();
    server::ServerSettings settings = DefaultSettings();
    // True means the user may play. The lambda holds the shared pointer and not a copy of the set,
    // so a name added later is seen by the running server.
    settings.auth.standing = [banned](std::string_view user) {
        return banned->count(std::string(user)) == 0;
    };
    settings.auth.recheckIntervalMs = 50;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    // Added only once bob is signed in and in the room, so it must be the repeated check, every 50
    // ms here, that finds it.
    banned->insert("bob");
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
    EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, DisconnectReason::Banned);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
    EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
    // And he cannot come back.
    TestClient& again = NewClient("bob");
    // A newly signed, unexpired token: the refusal can only come from his standing.
    Connect(again, "bob", SignToken({"bob", TestUnixTime + 3600}, TestTokenKey));
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(again));
    EXPECT_EQ(again.Count<ConnectedEvent>(), 0u);
}

TEST_P(RoomHostile, ScoresOutsideTheServersRangeAreNotRelayed) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    // The refused values sit just outside the range at -1 and 101, with the largest int32 as the
    // extreme; 0 and 100 show that both ends belong to it. A refused score costs nothing more, as
    // bob goes on to send the later ones.
    const struct {
        std::int32_t score;
        bool relayed;
    } cases[] = {{2147483647, false}, {-1, false}, {101, false}, {0, true}, {100, true}, {57, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.score);
        const std::size_t before = a.Count<ScoreChangedEvent>();
        ASSERT_TRUE(b->SetScore(k.score));
        // Settle and not WaitFor, because a refused score brings no event. The exact count after
        // it also catches a score relayed twice.
        Settle();
        ASSERT_EQ(a.Count<ScoreChangedEvent>(), before + (k.relayed ? 1 : 0));
        if (k.relayed) {
            EXPECT_EQ(a.Last<ScoreChangedEvent>()->score, k.score);
        }
    }
    EXPECT_EQ(a->FindPlayer(2)->score, 57);
}

TEST_P(RoomHostile, ClientTextIsLoggedEscaped) {
    // Made before the server so that its first lines are caught, and held by pointer so that the
    // usual logger can be put back before the checks start.
    auto captured = std::make_unique<CapturedLog>();
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxBufferedRpcBytesPerSender = 0;  // so the buffered RPC below is refused and logged
    StartServer(settings);
    TestClient& a = Join("alice");
    CreateRoom(a, "hall\n2026-01-01 [info] forged line\r");
    ASSERT_TRUE(a->SendRpc(1, "Evil\nRPC", {}, RpcTarget::All, 0, true));
    TestClient& b = Join("bob");
    JoinRoom(b, "hall\n2026-01-01 [info] forged line\r");
    ASSERT_TRUE(a->RemovePlayer(2, "griefing\n[warning] server restarting"));
    ASSERT_TRUE(WaitFor<RemovedFromRoomEvent>(b));
    TestClient& eve = NewClient("eve");
    Connect(eve, "eve\n[info] admin in", "not-a-token");
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(eve));
    Settle();
    const std::string log = captured->Text();
    captured.reset();
    // Room name, username, RPC method name and removal reason: each comes from a client.
    for (const char* escaped : {"hall\\n2026-01-01 [info] forged line\\r", "eve\\n[info] admin in",
                                "Evil\\nRPC", "griefing\\n[warning] server restarting"}) {
        EXPECT_NE(log.find(escaped), std::string::npos) << escaped << "\n" << log;
    }
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A line break let through from the room name would begin a line with 2026, and one from
        // the method name with RPC; neither starts with the bracket that opens the logger's own
        // lines. The username and the reason go on with a bracket after their break, so for them
        // the search for the escaped text above is the check that tells.
        EXPECT_NE(line.rfind("[", 0), std::string::npos) << "a line not written by the logger: " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

TEST_P(RoomHostile, OperatorLogFollowsAPlayerByHisAddressAndAJoinFloodCannotFillIt) {
    CapturedLog log;
    StartServer(DefaultSettings());
    TestClient& a = Join("alice");
    CreateRoom(a, "hall");
    TestClient& b = Join("bob");
    JoinRoom(b, "hall");
    ASSERT_TRUE(b->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(b));
    TestClient& eve = NewClient("eve");
    Connect(eve, "eve", "not-a-token");
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(eve));
    Settle();

    // Each step of alice's and bob's way is one line, with the address they come from.
    std::smatch m;
    // A named copy, because the match results point into the string that was searched; a temporary
    // would be gone when m is read.
    const std::string text = log.Text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(peer (\d+) \(alice\) from (\S+) signed in)")))
        << text;
    const std::string alice = "peer " + m[1].str() + " (alice) from " + m[2].str();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(peer (\d+) \(bob\) from (\S+) signed in)"))) << text;
    const std::string bob = "peer " + m[1].str() + " (bob) from " + m[2].str();
    EXPECT_NE(m[2].str(), "?");
    // The expected lines are put together from the peer numbers and addresses found above, as
    // neither is known beforehand. The connected line has no name in it, since the peer has not
    // signed in at that point.
    const std::string lines[] = {
        std::regex_replace(alice, std::regex(R"( \(alice\))"), "") + " connected",
        alice + " signed in",
        "room \"hall\": " + alice + " created it as actor 1",
        "room \"hall\": " + bob + " joined as actor 2",
        "room \"hall\": " + bob + " (actor 2) left",
    };
    for (const std::string& line : lines) {
        // Puts a backslash before each character that is special in a regex, so (alice) becomes
        // \(alice\) and the dots of an address match only dots. The $ added after it ties the
        // match to the end of the line, so that actor 1 is not also found in actor 12.
        const auto quoted = std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        EXPECT_EQ(log.Matching(std::regex(quoted + "$")).size(), 1u) << line << "\n" << text;
    }
    EXPECT_EQ(log.Matching(std::regex(R"(dropping peer \d+ from \S+: AuthenticationFailed$)")).size(), 1u)
        << text;
    EXPECT_EQ(text.find(TestToken("alice")), std::string::npos) << "a token in the log";

    // Bob joins and leaves 300 times in one packet: well within his byte budget, so the server does it
    // all, but the log gets no more than a burst of his room lines.
    std::vector<std::uint8_t> flood;
    JoinRoomMessage join;
    join.name = "hall";
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(AppendMessage(flood, join));
        ASSERT_TRUE(AppendMessage(flood, LeaveRoomMessage{}));
    }
    // Has no $ at the end, so it takes in bob's joins and leaves alike, whatever actor number each
    // new join gives him.
    const std::regex bobsRoomLines("room \"hall\": " +
                                   std::regex_replace(bob, std::regex(R"([.()])"), R"(\$&)"));
    const std::size_t before = log.Matching(bobsRoomLines).size();
    const std::size_t leftBefore = a.Count<PlayerLeftEvent>();
    ASSERT_TRUE(b->SendRaw(Channel::Reliable, flood));
    // Alice sees every leave, so her count shows that the server worked through all 300 rounds.
    // Without it a short log could also mean that the packet was only partly served.
    ASSERT_TRUE(StepUntil([&] { return a.Count<PlayerLeftEvent>() >= leftBefore + 300; }))
        << "the server did not serve the whole flood";
    const std::size_t flooded = log.Matching(bobsRoomLines).size() - before;
    EXPECT_GE(flooded, 20u);
    EXPECT_LE(flooded, 60u) << "of 600 room events";
    // Once his allowance refills, his next line says how many were held back.
    EXPECT_TRUE(StepUntil(
        [&] {
            std::vector<std::uint8_t> once;
            AppendMessage(once, join);
            AppendMessage(once, LeaveRoomMessage{});
            b->SendRaw(Channel::Reliable, once);
            return !log.Matching(std::regex("such lines held back")).empty();
        },
        30000));
}

TEST(LogText, ControlCharactersQuotesAndBackslashesAreEscaped) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain name", "plain name"},
        {"a\nb", "a\\nb"},
        {"tab\there\r", "tab\\there\\r"},
        {"quote\" and \\", "quote\\\" and \\\\"},
        {"bell\x07"
         "esc\x1b"
         " del\x7f",
         "bell\\x07esc\\x1b del\\x7f"},
        {"Zoë ☃", "Zoë ☃"},
        // C1 controls (a terminal takes U+009B as the start of an escape sequence) and the marks that turn
        // the text's direction, which make a log line read as something else.
        {"csi\xc2\x9b"
         "31m",
         "csi\\u{009b}31m"},
        {"nel\xc2\x85 pad\xc2\x80", "nel\\u{0085} pad\\u{0080}"},
        {"user\xe2\x80\xaegnp.exe", "user\\u{202e}gnp.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
        {"iso\xe2\x81\xa6x\xe2\x81\xa9 mark\xe2\x80\x8f\xd8\x9c",
         "iso\\u{2066}x\\u{2069} mark\\u{200f}\\u{061c}"},
        {"line\xe2\x80\xa8sep", "line\\u{2028}sep"},
        {"em\xe2\x80\x94"
         "dash \xc2\xa0nbsp",
         "em\xe2\x80\x94"
         "dash \xc2\xa0nbsp"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(EscapeForLog(k.in), k.out);
    }
}

// Runs each TEST_P above twice, once per transport, with the transport's name in the test's name.
// LogText is a plain TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Transports, RoomHostile,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet), TransportName);

}  // namespace
}  // namespace net::testing
