// seat.h -- the short-lived, signed ticket one server of a cluster hands a player it sends to another: who
// he is, which server and room it is for, until when, and a nonce so the receiver takes it once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net::cluster {

enum class SeatKind : std::uint8_t { Join = 1, Create = 2 };

/// Seats travel in Hello's token field behind this prefix.
constexpr std::string_view SeatPrefix = "seat.";

struct Seat {
    SeatKind kind = SeatKind::Join;
    std::string serverId;  ///< the server that must take it
    std::string userId;
    std::array<unsigned char, 16> roomHash{};  ///< of the room name (the asked name, for a create)
    std::int64_t expiresAtMs = 0;
    std::array<unsigned char, 16> nonce{};

    bool IsForRoom(std::string_view room) const;
};

/// A seat for user on server, for room, valid until expiresAtMs, with a fresh nonce. Empty text if the
/// random source failed or a name is over its bound.
std::string SignSeat(SeatKind kind, std::string_view serverId, std::string_view userId, std::string_view room,
                     std::int64_t expiresAtMs, std::string_view key);

/// The seat of a well-formed text whose signature matches under key and that has not expired at nowMs;
/// nothing otherwise. The caller checks the server, the user and that the nonce was not seen.
std::optional<Seat> VerifySeat(std::string_view text, std::string_view key, std::int64_t nowMs);

}  // namespace net::cluster
