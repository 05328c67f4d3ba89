// Merged relayed states: round trips, sizes, and hostile bodies where the good entries survive the bad.
#include "net/protocol/stream_relay.h"

#include <gtest/gtest.h>

#include "net/protocol/messages.h"
#include "net/protocol/stream.h"

namespace net {
namespace {

// Checks that relayed stream states survive being written into one frame and read back, and that a
// damaged body loses only its damaged entries. The tests come at the reader from two sides:
// AppendRelayedStreams builds real frames, which BodyOf unwraps, while Body spells out bytes by
// hand to produce entries the writer would refuse. Own turns states into Owned copies so that
// whole lists can be compared. The last tests cover the 16-bit server time at the head of each
// body and its expansion against a local clock.
struct Owned {
    std::int32_t sender;
    std::uint32_t viewId;
    bool packed;
    std::vector<std::uint8_t> payload;
    // Compares payloads by content, because they are held in vectors here; the round-trip test
    // relies on this.
    bool operator==(const Owned&) const = default;
};

std::vector<Owned> Own(const std::vector<RelayedState>& states) {
    std::vector<Owned> out;
    for (const RelayedState& s : states) {
        out.push_back({s.sender, s.viewId, s.packed, {s.payload.begin(), s.payload.end()}});
    }
    return out;
}

/// The body of the single frame in packet.
std::span<const std::uint8_t> BodyOf(const std::vector<std::uint8_t>& packet) {
    FrameReader frames(packet);
    MessageId id{};
    std::span<const std::uint8_t> body;
    EXPECT_TRUE(frames.Next(id, body));
    EXPECT_EQ(id, MessageId::RelayedStreams);
    return body;
}

/// A body written by hand, varint by varint.
class Body {
public:
    // The limit passed is the largest 64-bit value, so the helper can also write numbers that are
    // out of range for the field.
    Body& V(std::uint64_t v) {
        WriteStream w(m_bytes);
        SerializeVarint(w, v, ~std::uint64_t{0});
        return *this;
    }
    /// The two bytes of a server time.
    Body& T(std::uint16_t time) {
        // Low byte first: T(10) gives the bytes 10, 0.
        m_bytes.push_back(static_cast<std::uint8_t>(time & 0xff));
        m_bytes.push_back(static_cast<std::uint8_t>(time >> 8));
        return *this;
    }
    Body& Bytes(std::size_t n, std::uint8_t fill = 9) {
        m_bytes.insert(m_bytes.end(), n, fill);
        return *this;
    }
    /// A well-formed entry: sender 2, view 1000 + index, packed, three bytes.
    Body& Good(std::uint64_t index) { return V(2).V(index * 2).V(3 * 2 + 1).Bytes(3); }
    std::vector<std::uint8_t> Get() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

TEST(StreamRelay, StatesRoundTripWithTheirSendersViewsAndFlags) {
    const std::vector<std::uint8_t> small{1, 2, 3};
    const std::vector<std::uint8_t> big(MaxStreamPayloadBytes, 0xab);
    const std::vector<std::uint8_t> none;
    // The list mixes views on both sides of the first instantiated id, both flag values, an empty
    // payload, one of the maximum size and the highest actor number.
    const std::vector<RelayedState> states{
        {3, 1001, true, small},
        {7, 5, false, small},
        {1, FirstInstantiatedViewId, true, none},
        {200, 70000, true, big},
        {MaxActorNumber, 0, false, small},
        {3, 999, true, small},
    };
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendRelayedStreams(packet, 123456, states));
    RelayedStreamsRead read;
    ASSERT_TRUE(ReadRelayedStreams(BodyOf(packet), read));
    EXPECT_EQ(read.serverTimeLow, 123456u & 0xffff);
    // The reader's clock may be ahead: an estimate 900 ms late still expands the low 16 bits,
    // 57920, to 123456.
    EXPECT_EQ(ExpandServerTime(read.serverTimeLow, 123456 + 900), 123456u);
    EXPECT_EQ(Own(read.states), Own(states));
    EXPECT_EQ(read.dropped, 0u);
    EXPECT_FALSE(read.truncated);
}

TEST(StreamRelay, ACharacterStateCostsThreeBytesAroundItsBody) {
    const std::vector<std::uint8_t> body(24, 1);
    // One byte each for sender 5, the view (offset 10) and the length with its flag (24 * 2 + 1 =
    // 49), so 24 + 3 = 27.
    EXPECT_EQ(RelayedEntrySize({5, FirstInstantiatedViewId + 10, true, body}), 27u);
    // Entries that cannot travel are left out of the frame.
    const std::vector<std::uint8_t> tooBig(MaxStreamPayloadBytes + 1, 0);
    EXPECT_EQ(RelayedEntrySize({0, 1000, true, body}), 0u);
    EXPECT_EQ(RelayedEntrySize({1, 1000, true, tooBig}), 0u);
    std::vector<std::uint8_t> packet;
    // When no entry can travel the call returns false and leaves the packet empty, without even a
    // frame header.
    EXPECT_FALSE(AppendRelayedStreams(packet, 0, std::vector<RelayedState>{{0, 1000, true, body}}));
    EXPECT_TRUE(packet.empty());
    // One usable entry is enough for a frame; the sender 0 entry beside it is skipped and does not
    // fail the call.
    ASSERT_TRUE(AppendRelayedStreams(
        packet, 0, std::vector<RelayedState>{{0, 1000, true, body}, {1, 1000, true, body}}));
    RelayedStreamsRead read;
    ASSERT_TRUE(ReadRelayedStreams(BodyOf(packet), read));
    ASSERT_EQ(read.states.size(), 1u);
    EXPECT_EQ(read.states[0].sender, 1);
}

TEST(StreamRelay, BadEntriesAreDroppedAndTheGoodOnesKept) {
    // An entry with a bad value but a length that fits is skipped, and reading goes on behind it.
    // Once an entry runs past the end there is no next boundary to find, so the tail counts as one
    // dropped entry and truncated is set.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        std::vector<std::uint32_t> kept;  // view ids
        std::size_t dropped;
        bool truncated;
    };
    const Case cases[] = {
        {"all good", Body().T(10).Good(0).Good(1).Get(), {1000, 1001}, 0, false},
        {"sender zero", Body().T(10).Good(0).V(0).V(2).V(7).Bytes(3).Good(2).Get(), {1000, 1002}, 1, false},
        {"sender past the last actor",
         Body().T(10).V(std::uint64_t{MaxActorNumber} + 1).V(2).V(7).Bytes(3).Good(1).Get(),
         {1001},
         1,
         false},
        {"view id past the last",
         Body().T(10).Good(0).V(2).V((std::uint64_t{MaxViewId} + 1) * 2 + 1).V(7).Bytes(3).Get(),
         {1000},
         1,
         false},
        {"payload longer than a state may be",
         Body()
             .T(10)
             .V(2)
             .V(0)
             .V((MaxStreamPayloadBytes + 1) * 2)
             .Bytes(MaxStreamPayloadBytes + 1)
             .Good(5)
             .Get(),
         {1005},
         1,
         false},
        {"length past the end", Body().T(10).Good(0).V(2).V(2).V(50 * 2).Bytes(10).Get(), {1000}, 1, true},
        {"cut inside an entry's header", Body().T(10).Good(0).V(2).Get(), {1000}, 1, true},
        {"a stray byte after the last entry", Body().T(10).Good(0).Bytes(1).Get(), {1000}, 1, true},
        {"no entries", Body().T(10).Get(), {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelayedStreamsRead read;
        // The read succeeds in every case: bad entries show in the counters, not in the return
        // value.
        ASSERT_TRUE(ReadRelayedStreams(c.body, read));
        std::vector<std::uint32_t> kept;
        for (const RelayedState& s : read.states) {
            kept.push_back(s.viewId);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(read.dropped, c.dropped);
        EXPECT_EQ(read.truncated, c.truncated);
    }
}

TEST(StreamRelay, TheServerTimeIsTheOneNearestTheReceiversClock) {
    struct Case {
        std::uint32_t truth;
        std::uint32_t estimate;
    };
    // Several pairs straddle a turn of the low 16 bits or of the whole 32-bit clock. With truth 5
    // and estimate 0xfffffff0, the answer lies 21 ms ahead across the wrap; with 0x0001ffff and
    // 0x00020005 it lies 6 ms behind.
    const Case cases[] = {
        {123456, 123456},         {123456, 123456 - 30000}, {123456, 123456 + 30000},
        {0x0001ffff, 0x00020005}, {0x00020005, 0x0001fff0}, {5, 0xfffffff0},
        {0xfffffff0, 7},          {0x7fffffff, 0x80000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.truth);
        EXPECT_EQ(ExpandServerTime(static_cast<std::uint16_t>(c.truth & 0xffff), c.estimate), c.truth);
    }
    // Past half of the 16-bit turn the nearest is the wrong one: the estimate must stay within 32 s.
    EXPECT_NE(ExpandServerTime(static_cast<std::uint16_t>(100000 & 0xffff), 100000 + 40000), 100000u);
}

TEST(StreamRelay, BodiesWithoutAServerTimeAreRefused) {
    // Two time bytes alone make a valid body with no entries, as the "no entries" case above
    // shows; anything shorter is refused.
    const std::vector<std::uint8_t> bodies[] = {
        {}, {0x10},  // half a time
    };
    for (const auto& body : bodies) {
        RelayedStreamsRead read;
        EXPECT_FALSE(ReadRelayedStreams(body, read));
    }
}

}  // namespace
}  // namespace net
