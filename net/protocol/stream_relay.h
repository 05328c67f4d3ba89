// stream_relay.h -- the states the server relays to one receiver in one send tick, all senders together.
//
// Each sender's batch used to travel as its own message (id, length, sender, time, count, then per view
// an id, a flag and a length): about 11 bytes around a 24-byte character state. Merged, a state costs its
// sender, its view and its length, and the message header is paid once per tick.
//
// Body: u16 server time ms (its low 16 bits, when the batch left the server; the receiver's own estimate of
// the server's clock gives the rest), then entries up to the end of the body:
// varint sender actor (1..MaxActorNumber), varint view code (instantiated views first: (id - 1000) * 2;
// scene views id * 2 + 1), varint (payload length * 2 + packed), payload bytes (at most
// MaxStreamPayloadBytes). The frame's length bounds the entries, so no count travels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace net {

/// One view's state as relayed; payload points into the caller's storage or the received body.
struct RelayedState {
    std::int32_t sender = 0;
    std::uint32_t viewId = 0;
    bool packed = false;
    std::span<const std::uint8_t> payload;
};

/// Bytes one entry takes in the body; 0 when it cannot travel (sender, view id or length out of range).
std::size_t RelayedEntrySize(const RelayedState& state);

/// The full server time whose low 16 bits are low, nearest to estimate (the receiver's clock of the
/// server's); exact while the estimate is within 32 s of the truth.
std::uint32_t ExpandServerTime(std::uint16_t low, std::uint32_t estimate);

/// Appends one RelayedStreams frame with these states. Entries that cannot travel are left out (a caller
/// bug); false when none could.
bool AppendRelayedStreams(std::vector<std::uint8_t>& packet, std::uint32_t serverTime,
                          std::span<const RelayedState> states);

/// What a received body held. Bad entries are dropped one by one where their length still lets the reader
/// step over them; a truncated entry ends the body.
struct RelayedStreamsRead {
    std::uint16_t serverTimeLow = 0;   ///< see ExpandServerTime
    std::vector<RelayedState> states;  ///< the well-formed entries, in order
    std::size_t dropped = 0;           ///< entries dropped (bad sender, view or length; a truncated one)
    bool truncated = false;            ///< the body ended inside an entry
};

/// False when even the header is malformed (nothing usable then).
bool ReadRelayedStreams(std::span<const std::uint8_t> body, RelayedStreamsRead& out);

}  // namespace net
