// records_test.cpp -- what servers of a cluster tell each other and their players: a server's entry and the
// redirect round-trip, and every cut or out-of-range one is refused on read.
#include <gtest/gtest.h>

#include "net/cluster/directory.h"
#include "net/protocol/messages.h"

namespace net::cluster {
namespace {

// The value is taken by copy because Serialize serves both directions and may change its object,
// so a temporary such as Sample() can be passed. A refused write fails the test but still returns
// the bytes gathered so far.
template <typename T>
std::vector<std::uint8_t> Encode(T value) {
    std::vector<std::uint8_t> out;
    WriteStream w(out);
    EXPECT_TRUE(value.Serialize(w));
    return out;
}

// True only when Serialize accepts the bytes and the stream is used up. Without the AtEnd check,
// trailing bytes after a complete record would pass unnoticed.
template <typename T>
bool Decode(std::span<const std::uint8_t> bytes, T& out) {
    ReadStream r(bytes);
    return out.Serialize(r) && r.AtEnd();
}

ServerRecord Sample() {
    ServerRecord s;
    s.id = "0123456789abcdef0123456789abcdef";
    s.host = "198.51.100.7";
    s.port = 27015;
    s.players = 1234;
    s.capacity = 4000;
    s.expiresAtMs = 1'700'000'010'000;
    RoomRecord r;
    r.lobby = "KestruneLobby";
    r.entry.name = "Duel";
    r.entry.playerCount = 3;
    r.entry.maxPlayers = 8;
    r.entry.hasPassword = true;
    r.entry.listedProperties.Set("m", std::int32_t{2});
    r.passwordCheck = PasswordCheck("key-0123456789abcdef", "Duel", "digest");
    // Two copies of one room, then the second is renamed and loses its password check, so the
    // round trip covers a check of full length as well as an empty one.
    s.rooms = {r, r};
    s.rooms[1].entry.name = "Other";
    s.rooms[1].passwordCheck.clear();
    return s;
}

TEST(ClusterRecords, ServerEntryRoundTripsAndEveryCutIsRefused) {
    const auto bytes = Encode(Sample());
    ServerRecord back;
    ASSERT_TRUE(Decode(bytes, back));
    EXPECT_EQ(back.id, Sample().id);
    EXPECT_EQ(back.host, "198.51.100.7");
    EXPECT_EQ(back.port, 27015);
    EXPECT_EQ(back.players, 1234u);
    EXPECT_EQ(back.expiresAtMs, 1'700'000'010'000);
    ASSERT_EQ(back.rooms.size(), 2u);
    EXPECT_EQ(back.rooms[0].entry.name, "Duel");
    EXPECT_EQ(back.rooms[0].passwordCheck.size(), PasswordCheckBytes);
    EXPECT_EQ(back.rooms[1].entry.name, "Other");
    EXPECT_NE(back.rooms[0].entry.listedProperties.Find("m"), nullptr);
    // Runs from zero bytes up to one byte short of the whole. Each cut is read into a fresh
    // record, so nothing left by an earlier read can influence the result.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ServerRecord cut;
        EXPECT_FALSE(Decode(std::span(bytes).first(n), cut)) << n;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(Decode(longer, back));

    // Out-of-range fields are refused on write (and so never reach Redis) as on read.
    const struct {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change)(ServerRecord&);
    } bad[] = {
        {"port 0", [](ServerRecord& s) { s.port = 0; }},
        {"id over its bound", [](ServerRecord& s) { s.id = std::string(MaxServerIdBytes + 1, 'a'); }},
        {"host over its bound", [](ServerRecord& s) { s.host = std::string(MaxHostBytes + 1, 'h'); }},
        {"password check over its bound",
         [](ServerRecord& s) { s.rooms[0].passwordCheck = std::string(PasswordCheckBytes + 1, 'f'); }},
        {"negative expiry", [](ServerRecord& s) { s.expiresAtMs = -1; }},
    };
    // Each case starts from a new valid Sample and spoils one field. The same record was written
    // successfully above, so a refusal can only come from that field. The length cases go one byte
    // over their bound.
    for (const auto& b : bad) {
        ServerRecord s = Sample();
        b.change(s);
        std::vector<std::uint8_t> out;
        WriteStream w(out);
        EXPECT_FALSE(s.Serialize(w)) << b.what;
    }
}

TEST(ClusterRecords, PasswordCheckDependsOnKeyRoomAndDigest) {
    // The first comparison repeats the same three inputs, since two servers sharing a key must
    // arrive at the same value. The following ones change one input at a time.
    const std::string base = PasswordCheck("key-a-0123456789", "Duel", "d1");
    EXPECT_EQ(base, PasswordCheck("key-a-0123456789", "Duel", "d1"));
    EXPECT_NE(base, PasswordCheck("key-b-0123456789", "Duel", "d1"));
    EXPECT_NE(base, PasswordCheck("key-a-0123456789", "Duel2", "d1"));
    EXPECT_NE(base, PasswordCheck("key-a-0123456789", "Duel", "d2"));
    // The separator keeps room and digest apart: "ab"+"c" is not "a"+"bc".
    EXPECT_NE(PasswordCheck("key-a-0123456789", "ab", "c"), PasswordCheck("key-a-0123456789", "a", "bc"));
    EXPECT_EQ(base.find("d1"), std::string::npos);
}

TEST(ClusterRecords, RedirectRoundTripsAndEveryCutIsRefused) {
    RedirectMessage m;
    m.host = "198.51.100.7";
    m.port = 27016;
    m.seat = "seat.00ff";
    m.operation = RoomOperation::Create;
    m.room = "Duel";
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, m));
    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> body;
    ASSERT_TRUE(frames.Next(id, body));
    EXPECT_EQ(id, MessageId::Redirect);
    EXPECT_STREQ(ToString(id), "Redirect");
    RedirectMessage back;
    ASSERT_TRUE(DecodeBody(body, back));
    EXPECT_EQ(back.host, m.host);
    EXPECT_EQ(back.port, 27016);
    EXPECT_EQ(back.seat, m.seat);
    EXPECT_EQ(back.operation, RoomOperation::Create);
    EXPECT_EQ(back.room, "Duel");
    // The cuts are made in the body, after the frame reader has unpacked it, so the refusals come
    // from DecodeBody and not from the framing.
    for (std::size_t n = 0; n < body.size(); ++n) {
        RedirectMessage cut;
        EXPECT_FALSE(DecodeBody(body.first(n), cut)) << n;
    }
    // A copy of the message that was accepted above, differing only in its port, so port 0 alone
    // explains the refusal.
    RedirectMessage noPort = m;
    noPort.port = 0;
    std::vector<std::uint8_t> refused;
    EXPECT_FALSE(AppendMessage(refused, noPort));
}

}  // namespace
}  // namespace net::cluster
