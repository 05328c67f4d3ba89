// codec_test.cpp -- Value and message round trips, and strict decoding of hostile bytes.
#include <gtest/gtest.h>

#include "net/protocol/messages.h"
#include "net/protocol/room_model.h"

namespace net {
namespace {

// The argument is a copy, so callers may pass temporaries and bare literals. EXPECT is used
// because the function returns a value, which gtest's ASSERT macros do not allow; a refused value
// is therefore reported, yet the caller still gets whatever bytes were written.
std::vector<std::uint8_t> EncodeValue(Value v) {
    std::vector<std::uint8_t> out;
    WriteStream w(out);
    EXPECT_TRUE(SerializeValue(w, v));
    return out;
}

// The whole input must be used up: a value that decodes but leaves bytes behind counts as refused.
// The "trailing byte" case below depends on the AtEnd half of this test.
bool DecodeValue(std::span<const std::uint8_t> bytes, Value& out) {
    ReadStream r(bytes);
    return SerializeValue(r, out) && r.AtEnd();
}

// Wraps the int 7 in depth one-element arrays: 0 gives the bare 7, 2 gives [[7]]. The depth counts
// the arrays, not the number inside them.
Value Nested(int depth) {
    Value v = std::int32_t{7};
    for (int i = 0; i < depth; ++i) {
        v = ValueArray{v};
    }
    return v;
}

// Each case goes through three passes: written, measured, read back. MeasureStream has to agree
// byte for byte with what WriteStream produced, and the decoded value has to match the original in
// kind and content.
TEST(Codec, EveryValueKindRoundTripsAndMeasuresItsOwnSize) {
    TextTable table;
    table.Set("MI", std::int32_t{3});
    table.Set("PW", nullptr);
    table.Set("C0", "Island");
    ByteTable bytes;
    // 0 and 255 are the two ends of a byte key's range.
    bytes.Set(0, true);
    bytes.Set(255, 2.5);
    struct Case {
        const char* name;
        Value value;
    };
    // The rows lean on edges: both ends of the 32-bit range, text with a four-byte UTF-8
    // character, an array of mixed kinds, and the deepest nesting allowed. The test of hostile
    // bytes below takes that same nesting one level further and expects a refusal.
    const Case cases[] = {
        {"null", Value{}},
        {"false", false},
        {"true", true},
        {"byte", std::uint8_t{200}},
        {"int min", std::int32_t{INT32_MIN}},
        {"int max", std::int32_t{INT32_MAX}},
        {"int small negative", std::int32_t{-1}},
        {"long", std::int64_t{-1234567890123456789LL}},
        {"float", -0.125f},
        {"double", 1e300},
        {"empty text", ""},
        {"utf-8 text", "Привет, мир \xF0\x9F\x99\x82"},
        {"vec3", Vec3{1.5f, -2, 3}},
        {"quat", Quat{0, 0.7071f, 0, 0.7071f}},
        {"array of mixed", ValueArray{std::int32_t{1}, "two", Vec3{3, 3, 3}, Value{}}},
        {"text table", table},
        {"byte table", bytes},
        {"deepest allowed nesting", Nested(ValueLimits::MaxDepth)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value in = c.value;
        auto encoded = EncodeValue(in);
        MeasureStream m;
        ASSERT_TRUE(SerializeValue(m, in));
        EXPECT_EQ(m.Size(), encoded.size());
        // Starts as a value no case uses, so a decode that reports success without storing
        // anything is caught. A default Value would let the null case pass by itself.
        Value out = std::int32_t{99};
        ASSERT_TRUE(DecodeValue(encoded, out));
        EXPECT_EQ(out.Kind(), c.value.Kind());
        EXPECT_TRUE(out == c.value);
    }
}

// The sizes are one tag byte plus a varint of seven bits a byte. -5 must fit in one varint byte
// like 0 does, so small negatives have to map to small unsigned numbers (zigzag turns -5 into 9).
// 100000 needs three bytes, as it lies between 2^14 = 16384 and 2^21, which makes 4 with the tag.
TEST(Codec, SmallIntegersTakeFewBytes) {
    EXPECT_EQ(EncodeValue(std::int32_t{0}).size(), 2u);
    EXPECT_EQ(EncodeValue(std::int32_t{-5}).size(), 2u);
    EXPECT_EQ(EncodeValue(std::int32_t{100000}).size(), 4u);
}

TEST(Codec, StrictDecodingRefusesHostileBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::uint8_t arrayTag = static_cast<std::uint8_t>(ValueTag::Array);
    const std::uint8_t textTag = static_cast<std::uint8_t>(ValueTag::Text);
    const std::uint8_t tableTag = static_cast<std::uint8_t>(ValueTag::TextTable);
    std::vector<std::uint8_t> tooDeep = EncodeValue(Nested(ValueLimits::MaxDepth));
    // Adds one more array of one element around the deepest legal value, giving MaxDepth + 1
    // levels. Working on the bytes keeps the case independent of whether the writer would agree to
    // encode such a value.
    tooDeep.insert(tooDeep.begin(), {arrayTag, 1});
    // Varints hold the low seven bits first: 0x81 0x20 is 1 + 32 * 128 = 4097, and 0x81 0x08 is 1
    // + 8 * 128 = 1025. The overlong one spends two bytes on a zero that fits in one. An array
    // count of 100 is within the limit, so there it is the two bytes left that cannot hold it.
    // 0xC0 0xAF is an overlong "/", and 0xED 0xA0 0x80 is the surrogate U+D800.
    const Case cases[] = {
        {"empty input", {}},
        {"unknown tag", {200}},
        {"tag just past the last", {static_cast<std::uint8_t>(ValueTag::ByteTable) + 1}},
        {"truncated int", {static_cast<std::uint8_t>(ValueTag::Int), 0x80}},
        {"truncated float", {static_cast<std::uint8_t>(ValueTag::Float), 0, 0}},
        {"truncated quat", {static_cast<std::uint8_t>(ValueTag::Quat), 0, 0, 0, 0, 0, 0, 0, 0}},
        {"text longer than the input", {textTag, 10, 'a', 'b'}},
        {"text over its limit", {textTag, 0x81, 0x20}},  // 4097 bytes declared
        {"invalid utf-8", {textTag, 2, 0xC0, 0xAF}},
        {"utf-16 surrogate", {textTag, 3, 0xED, 0xA0, 0x80}},
        {"array count larger than the bytes left", {arrayTag, 100, 0, 0}},
        {"array count over the limit", {arrayTag, 0x81, 0x08}},  // 1025
        {"overlong varint", {static_cast<std::uint8_t>(ValueTag::Int), 0x80, 0x00}},
        {"int out of 32-bit range", {static_cast<std::uint8_t>(ValueTag::Int), 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"bad bool", {static_cast<std::uint8_t>(ValueTag::ByteTable), 1, 0, 77}},
        {"duplicate table key", {tableTag, 2, 1, 'k', 0, 1, 'k', 0}},
        {"nesting too deep", tooDeep},
        {"trailing byte", {static_cast<std::uint8_t>(ValueTag::Null), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value out;
        EXPECT_FALSE(DecodeValue(c.bytes, out));
    }
}

// First proves that the whole message decodes, then cuts its body at each shorter length. Without
// the first half, a decoder that refused everything would pass.
TEST(Codec, EveryTruncationOfAMessageIsRefused) {
    RpcMessage rpc;
    rpc.target = RpcTarget::Player;
    rpc.targetActor = 3;
    rpc.viewId = 1001;
    rpc.method = "CreateItemRPC";
    // Text, ints, a vector and a rotation, so that cuts fall inside values of different shapes.
    rpc.parameters = {"Props/Chair", std::int32_t{4}, std::int32_t{2}, Vec3{1, 2, 3}, Quat{}};
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, rpc));

    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> body;
    ASSERT_TRUE(frames.Next(id, body));
    EXPECT_EQ(id, MessageId::Rpc);
    RpcMessage decoded;
    ASSERT_TRUE(DecodeBody(body, decoded));
    EXPECT_EQ(decoded.method, rpc.method);
    EXPECT_EQ(decoded.parameters, rpc.parameters);
    EXPECT_EQ(decoded.target, RpcTarget::Player);
    // Next returns false both at the end of the packet and on a broken frame; Failed tells the two
    // apart. Here it is a plain end, while the short packet below must set Failed.
    EXPECT_FALSE(frames.Next(id, body));
    EXPECT_FALSE(frames.Failed());

    // body is a view into packet, so packet must not change while this loop runs. n stops one
    // short of the full size, which was already decoded above.
    for (std::size_t n = 0; n < body.size(); ++n) {
        SCOPED_TRACE(n);
        RpcMessage cut;
        EXPECT_FALSE(DecodeBody(body.first(n), cut));
    }
    // A frame whose length runs past the packet.
    std::vector<std::uint8_t> shortPacket(packet.begin(), packet.end() - 1);
    // The frame header still announces the full body, but its last byte is gone.
    FrameReader bad(shortPacket);
    EXPECT_FALSE(bad.Next(id, body));
    EXPECT_TRUE(bad.Failed());
}

TEST(Codec, RangedFieldsAreCheckedBothWays) {
    // Writing a value outside its range is refused and leaves the packet as it was.
    std::vector<std::uint8_t> packet;
    TransferOwnershipMessage bad;
    bad.newOwner = -2;
    EXPECT_FALSE(AppendMessage(packet, bad));
    EXPECT_TRUE(packet.empty());

    // An enum value past its last is refused on read.
    const std::uint8_t body[] = {static_cast<std::uint8_t>(RpcTarget::Last) + 1};
    RpcMessage rpc;
    EXPECT_FALSE(DecodeBody(body, rpc));

    // A notice's time is bounded (a client counts it down) and its kind is one it knows.
    ServerNoticeMessage forever;
    forever.secondsLeft = MaxNoticeSeconds + 1;
    // This is the packet that carries the two frames further down, so bytes left behind by a
    // refused message would come out ahead of the ping.
    EXPECT_FALSE(AppendMessage(packet, forever));
    const std::uint8_t unknownKind[] = {static_cast<std::uint8_t>(ServerNoticeKind::Last) + 1, 5};
    ServerNoticeMessage notice;
    EXPECT_FALSE(DecodeBody(unknownKind, notice));
    const std::uint8_t tooLong[] = {0, 0xff, 0xff, 0x0f};  // varint 262143 s
    EXPECT_FALSE(DecodeBody(tooLong, notice));
    // The kind byte is 0 as in tooLong, so the refusal there comes from the seconds alone.
    const std::uint8_t minute[] = {0, 60};
    ASSERT_TRUE(DecodeBody(minute, notice));
    EXPECT_EQ(notice.secondsLeft, 60u);

    // Several frames in one packet come back in order.
    ASSERT_TRUE(AppendMessage(packet, PingMessage{5}));
    ASSERT_TRUE(AppendMessage(packet, SetScoreMessage{-40}));
    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> b;
    ASSERT_TRUE(frames.Next(id, b));
    PingMessage ping;
    ASSERT_TRUE(DecodeBody(b, ping));
    EXPECT_EQ(ping.clientTime, 5u);
    ASSERT_TRUE(frames.Next(id, b));
    SetScoreMessage score;
    ASSERT_TRUE(DecodeBody(b, score));
    EXPECT_EQ(score.score, -40);
}

TEST(Codec, RoomStateRoundTripsWithPlayers) {
    JoinedRoomMessage in;
    in.created = true;
    in.room.name = "Room";
    in.room.maxPlayers = 8;
    in.room.properties.Set("MI", std::int32_t{2});
    in.room.lobbyListedKeys = {"C0", "PW"};
    in.room.localActor = 2;
    in.room.masterActor = 1;
    in.room.level = 2;
    for (int a = 1; a <= 2; ++a) {
        PlayerInfo p;
        p.actor = a;
        p.userId = "user" + std::to_string(a);
        p.nickname = "Player" + std::to_string(a);
        p.properties.Set("skin", std::int32_t{a});
        in.room.players.push_back(p);
    }
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, in));
    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> body;
    ASSERT_TRUE(frames.Next(id, body));
    JoinedRoomMessage out;
    ASSERT_TRUE(DecodeBody(body, out));
    EXPECT_TRUE(out.created);
    EXPECT_EQ(out.room.properties, in.room.properties);
    EXPECT_EQ(out.room.lobbyListedKeys, in.room.lobbyListedKeys);
    // Asserted rather than expected, because the next check indexes the second player.
    ASSERT_EQ(out.room.players.size(), 2u);
    EXPECT_EQ(out.room.players[1].nickname, "Player2");
    EXPECT_EQ(out.room.level, 2);
}

TEST(Codec, OnlyAResumedRoomCarriesItsLiveViews) {
    JoinedRoomMessage in;
    in.room.name = "Room";
    in.room.localActor = 3;
    in.resumeKey = std::string(32, 'a');
    in.resumed = true;
    in.viewIds = {1000, 1001, 1200};
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, in));
    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> body;
    ASSERT_TRUE(frames.Next(id, body));
    JoinedRoomMessage out;
    ASSERT_TRUE(DecodeBody(body, out));
    EXPECT_TRUE(out.resumed);
    EXPECT_EQ(out.resumeKey, in.resumeKey);
    EXPECT_EQ(out.viewIds, in.viewIds);

    // A fresh join lists no views (they follow as creations): a count there is malformed, both ways.
    in.resumed = false;
    std::vector<std::uint8_t> refused;
    EXPECT_FALSE(AppendMessage(refused, in));
    EXPECT_TRUE(refused.empty());
    // The writer has just refused this message, so the reader gets a valid body with one byte
    // changed.
    std::vector<std::uint8_t> forged(body.begin(), body.end());
    // bool resumed, count, three 2-byte ids, then the count of parts
    const std::size_t flag = forged.size() - 1 - 1 - 3 * 2 - 1;
    // Confirms that the offset lands on the flag before it is overwritten. The ids take two varint
    // bytes each because they lie between 128 and 16383, so the flag sits nine bytes from the end.
    ASSERT_EQ(forged[flag], 1);
    forged[flag] = 0;
    EXPECT_FALSE(DecodeBody(forged, out));

    // Keys are bounded.
    in.viewIds.clear();
    // The views are cleared first, because a fresh join that lists views is refused whatever its
    // key; the length, one past the bound, is then what is tested.
    in.resumeKey = std::string(MaxResumeKeyBytes + 1, 'a');
    EXPECT_FALSE(AppendMessage(refused, in));
}

TEST(Codec, LargeChangesMergeAsOneByOneAndDuplicateKeysAreRefusedAtAnySize) {
    // The merge of many changes takes one pass; it must give what one change at a time gives.
    TextTable table;
    for (int i = 0; i < 40; ++i) {
        table.Set("k" + std::to_string(i), std::int32_t{i});
    }
    TextTable changes;
    // 7 and 1100 share no factor, so the 1024 steps give 1024 different keys in scattered order:
    // k0, k7, k14, up to k1099 at i = 157, then k6. Some are among the 40 keys already in the
    // table, the others are new.
    for (int i = 0; i < 1024; ++i) {
        const std::string key = "k" + std::to_string((i * 7) % 1100);
        if (changes.Find(key) != nullptr) {
            continue;
        }
        // Nulls are mixed with texts and meet both present and absent keys: i = 3 gives k21, which
        // the table has, and i = 6 gives k42, which it does not.
        if (i % 3 == 0) {
            changes.Set(key, nullptr);
        } else {
            changes.Set(key, std::string(1, static_cast<char>('a' + i % 26)));
        }
    }
    TextTable expected = table;
    for (const auto& e : changes.entries) {
        TextTable one;
        one.Set(e.key, e.value);
        ApplyPropertyChanges(expected, one);  // under the indexed path's size
    }
    ApplyPropertyChanges(table, changes);
    EXPECT_EQ(table, expected);
    // The loop below indexes both tables with one i, so their sizes must agree first.
    ASSERT_EQ(table.entries.size(), expected.entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        EXPECT_EQ(table.entries[i].key, expected.entries[i].key) << i;  // order kept too
    }

    // The pass without a duplicate is the control: it shows that a table this wide decodes, so the
    // refusal in the second pass is due to the repeated key.
    for (const bool duplicate : {false, true}) {
        TextTable wide;
        for (int i = 0; i < 1024; ++i) {
            wide.Set("key" + std::to_string(i), std::int32_t{i});
        }
        if (duplicate) {
            // The key is changed in the entry itself, leaving the count at 1024 and the two equal
            // keys as far apart as they can be.
            wide.entries[1023].key = wide.entries[0].key;  // the last one repeats the first
        }
        std::vector<std::uint8_t> packet;
        // The encoder has to let the duplicate through, since the check under test is the one made
        // on reading.
        ASSERT_TRUE(AppendMessage(packet, SetPlayerPropertiesMessage{wide}));
        FrameReader frames(packet);
        MessageId id{};
        std::span<const std::uint8_t> body;
        ASSERT_TRUE(frames.Next(id, body));
        SetPlayerPropertiesMessage out;
        EXPECT_EQ(DecodeBody(body, out), !duplicate);
    }
}

}  // namespace
}  // namespace net
