// stream_relay.cpp -- encoding and tolerant decoding of merged relayed states.
#include "net/protocol/stream_relay.h"

#include "net/protocol/messages.h"
#include "net/protocol/stream.h"

namespace net {

namespace {

// Packs many views' states into one frame and reads such a frame back. AppendRelayedStreams
// measures the entries before writing them, because the frame's length precedes them; both passes
// leave out the same states through CanTravel, so the announced length matches the bytes that
// follow. ReadRelayedStreams walks the body entry by entry and returns payloads as spans into it,
// so the body must outlive the result.
std::size_t VarintSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Instantiated views (the players' characters, props) get the short codes: a room's first 64 fit a byte.
std::uint64_t ViewCode(std::uint32_t viewId) {
    // The low bit tells the two ranges apart: view 1003 becomes 6, scene view 3 becomes 7.
    return viewId >= FirstInstantiatedViewId ? std::uint64_t{viewId - FirstInstantiatedViewId} * 2
                                             : std::uint64_t{viewId} * 2 + 1;
}
// Stays in 64 bits so that an oversized code is still too large when compared with MaxViewId,
// instead of wrapping into a valid id.
std::uint64_t ViewIdOf(std::uint64_t code) {
    return (code & 1) != 0 ? code / 2 : code / 2 + FirstInstantiatedViewId;
}

bool CanTravel(const RelayedState& s) {
    return s.sender >= 1 && s.sender <= MaxActorNumber && s.viewId <= MaxViewId &&
           s.payload.size() <= MaxStreamPayloadBytes;
}

}  // namespace

std::size_t RelayedEntrySize(const RelayedState& s) {
    if (!CanTravel(s)) {
        return 0;
    }
    // Adding 1 for the packed flag, set or not, is exact: 2n and 2n + 1 differ only in the lowest
    // bit and take equally many varint bytes.
    return VarintSize(static_cast<std::uint64_t>(s.sender)) + VarintSize(ViewCode(s.viewId)) +
           VarintSize(s.payload.size() * 2 + 1) + s.payload.size();
}

std::uint32_t ExpandServerTime(std::uint16_t low, std::uint32_t estimate) {
    // The 16-bit difference read as signed picks the nearer direction across a wrap. With estimate
    // 65530 and low 4 the delta is 10, giving 65540; with estimate 65540 and low 65530 it is -10,
    // giving 65530.
    const auto delta =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(low - static_cast<std::uint16_t>(estimate)));
    return estimate + static_cast<std::uint32_t>(static_cast<std::int32_t>(delta));
}

bool AppendRelayedStreams(std::vector<std::uint8_t>& packet, std::uint32_t serverTime,
                          std::span<const RelayedState> states) {
    std::size_t entryBytes = 0;
    for (const RelayedState& s : states) {
        entryBytes += RelayedEntrySize(s);
    }
    if (entryBytes == 0) {
        return false;
    }
    // The 2 counts the time bytes; the id and the length itself are not included.
    std::uint64_t length = 2 + entryBytes;
    WriteStream w(packet);
    auto id = static_cast<std::uint8_t>(MessageId::RelayedStreams);
    w.Byte(id);
    SerializeVarint(w, length, UINT32_MAX);
    auto timeLow = static_cast<std::uint8_t>(serverTime & 0xff);
    auto timeHigh = static_cast<std::uint8_t>((serverTime >> 8) & 0xff);
    w.Byte(timeLow);
    w.Byte(timeHigh);
    for (const RelayedState& s : states) {
        if (!CanTravel(s)) {
            continue;
        }
        std::uint64_t sender = static_cast<std::uint64_t>(s.sender);
        std::uint64_t view = ViewCode(s.viewId);
        std::uint64_t size = s.payload.size() * 2 + (s.packed ? 1 : 0);
        SerializeVarint(w, sender, MaxActorNumber);
        SerializeVarint(w, view, ~std::uint64_t{0});
        SerializeVarint(w, size, MaxStreamPayloadBytes * 2 + 1);
        packet.insert(packet.end(), s.payload.begin(), s.payload.end());
    }
    return true;
}

bool ReadRelayedStreams(std::span<const std::uint8_t> body, RelayedStreamsRead& out) {
    out = RelayedStreamsRead{};
    ReadStream r(body);
    std::uint8_t timeLow = 0;
    std::uint8_t timeHigh = 0;
    if (!r.Byte(timeLow) || !r.Byte(timeHigh)) {
        return false;
    }
    out.serverTimeLow = static_cast<std::uint16_t>(timeLow | (timeHigh << 8));
    while (!r.AtEnd()) {
        std::uint64_t sender = 0;
        std::uint64_t view = 0;
        std::uint64_t size = 0;
        // The varints are read with no range limit, so a bad sender or view costs only its own
        // entry. A failure here leaves no known start for the next entry, so reading stops but
        // keeps the states already found.
        if (!SerializeVarint(r, sender, ~std::uint64_t{0}) || !SerializeVarint(r, view, ~std::uint64_t{0}) ||
            !SerializeVarint(r, size, ~std::uint64_t{0}) || size / 2 > r.Remaining()) {
            out.truncated = true;
            ++out.dropped;
            return true;
        }
        const std::size_t length = static_cast<std::size_t>(size / 2);
        const std::size_t at = r.Position();
        // Step over the payload before judging the entry, so that continue lands on the next one.
        r.Skip(length);
        const std::uint64_t viewId = ViewIdOf(view);
        if (sender < 1 || sender > static_cast<std::uint64_t>(MaxActorNumber) || viewId > MaxViewId ||
            length > MaxStreamPayloadBytes) {
            ++out.dropped;
            continue;
        }
        out.states.push_back(RelayedState{static_cast<std::int32_t>(sender),
                                          static_cast<std::uint32_t>(viewId), (size & 1) != 0,
                                          body.subspan(at, length)});
    }
    return true;
}

}  // namespace net
