// seat.cpp -- seat layout: version, kind, expiry (8 bytes, big-endian), nonce, server id, user id (each
// length-prefixed), room hash, then HMAC-SHA256 over all of it; the whole is hex after SeatPrefix.
#include "net/cluster/seat.h"

#include <algorithm>
#include <cstring>

#include "base/crypto/crypto.h"
#include "net/cluster/directory.h"
#include "net/protocol/messages.h"

namespace net::cluster {

namespace {

// Builds and checks seats: SignSeat packs the fields into bytes, appends a keyed MAC and
// hex-encodes the result; VerifySeat undoes this and checks the MAC before it reads a field. Both
// share one byte layout, so a change to one needs the same change in the other. A room goes in as
// its RoomHash, which Seat::IsForRoom recomputes from a name. PasswordCheck stands apart and
// derives a keyed value from a room and a password digest.
constexpr unsigned char SeatVersion = 1;
constexpr std::size_t MacBytes = 32;
// The length is explicit because a view made from the bare literal would stop before the NUL. The
// prefix keeps seat MACs distinct from other HMACs under the same key, such as PasswordCheck's.
constexpr std::string_view SeatDomain{"kestrune-seat\0", 14};

// Keeps the first 16 of SHA-256's 32 bytes, so a room name of any length takes a fixed space in
// the seat.
std::array<unsigned char, 16> RoomHash(std::string_view room) {
    const base::crypto::Bytes digest = base::crypto::Hash(base::crypto::Digest::Sha256, room);
    std::array<unsigned char, 16> out{};
    std::copy_n(digest.begin(), out.size(), out.begin());
    return out;
}

std::string Mac(std::string_view key, std::string_view body) {
    std::string data(SeatDomain);
    data.append(body);
    const base::crypto::Bytes mac = base::crypto::HmacSha256(key, data);
    return std::string(mac.begin(), mac.end());
}

}  // namespace

bool Seat::IsForRoom(std::string_view room) const {
    const auto hash = RoomHash(room);
    return base::crypto::ConstantTimeEqual(
        std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()),
        std::string_view(reinterpret_cast<const char*>(roomHash.data()), roomHash.size()));
}

std::string SignSeat(SeatKind kind, std::string_view serverId, std::string_view userId, std::string_view room,
                     std::int64_t expiresAtMs, std::string_view key) {
    // Ids are bounded since each length is written as one byte. A negative expiry would turn into
    // a value above INT64_MAX, which VerifySeat refuses.
    if (key.empty() || serverId.empty() || serverId.size() > MaxServerIdBytes || userId.empty() ||
        userId.size() > MaxUserNameBytes || expiresAtMs < 0) {
        return {};
    }
    std::array<unsigned char, 16> nonce{};
    if (!base::crypto::RandomBytes(nonce.data(), nonce.size())) {
        return {};
    }
    std::string body;
    body.push_back(static_cast<char>(SeatVersion));
    body.push_back(static_cast<char>(kind));
    // Highest byte first: an expiry of 1000 (0x3e8) becomes six zero bytes, then 03 e8.
    for (int shift = 56; shift >= 0; shift -= 8) {
        body.push_back(static_cast<char>((static_cast<std::uint64_t>(expiresAtMs) >> shift) & 0xff));
    }
    body.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    body.push_back(static_cast<char>(serverId.size()));
    body.append(serverId);
    body.push_back(static_cast<char>(userId.size()));
    body.append(userId);
    const auto hash = RoomHash(room);
    body.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    // Mac runs before the append, so it covers every byte written so far and not itself.
    body.append(Mac(key, body));
    return std::string(SeatPrefix) + base::crypto::Hex(body);
}

std::optional<Seat> VerifySeat(std::string_view text, std::string_view key, std::int64_t nowMs) {
    if (key.empty() || !text.starts_with(SeatPrefix)) {
        return std::nullopt;
    }
    const auto bytes = base::crypto::FromHex(text.substr(SeatPrefix.size()));
    // version, kind, expiry, nonce, two lengths, room hash, mac.
    constexpr std::size_t Fixed = 1 + 1 + 8 + 16 + 1 + 1 + 16 + MacBytes;
    // Fixed is 76, so the body below has at least 44 bytes. That keeps the subtraction of MacBytes
    // from wrapping and covers the first three takes (2 + 8 + 16 = 26), two of which are used
    // unchecked.
    if (!bytes || bytes->size() < Fixed || bytes->size() > Fixed + MaxServerIdBytes + MaxUserNameBytes) {
        return std::nullopt;
    }
    const std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const std::string_view body = all.substr(0, all.size() - MacBytes);
    if (!base::crypto::ConstantTimeEqual(Mac(key, body), all.substr(body.size()))) {
        return std::nullopt;
    }
    // Signed by a holder of the key; the layout is still checked rather than trusted.
    std::size_t pos = 0;
    const auto take = [&](std::size_t n) -> std::optional<std::string_view> {
        // pos never passes body.size(), so this subtraction cannot wrap, as pos + n could for a
        // huge n.
        if (n > body.size() - pos) {
            return std::nullopt;
        }
        const auto part = body.substr(pos, n);
        pos += n;
        return part;
    };
    Seat seat;
    const auto head = take(2);
    if (!head || static_cast<unsigned char>((*head)[0]) != SeatVersion) {
        return std::nullopt;
    }
    const auto kind = static_cast<unsigned char>((*head)[1]);
    if (kind != static_cast<unsigned char>(SeatKind::Join) &&
        kind != static_cast<unsigned char>(SeatKind::Create)) {
        return std::nullopt;
    }
    seat.kind = static_cast<SeatKind>(kind);
    const auto expiry = take(8);
    std::uint64_t expires = 0;
    for (char c : *expiry) {
        // Without the unsigned cast, a byte such as 0xe8 could sign-extend and overwrite the
        // higher bits.
        expires = (expires << 8) | static_cast<unsigned char>(c);
    }
    // The range is checked before the signed comparison; a seat whose expiry equals nowMs is
    // already expired.
    if (expires > static_cast<std::uint64_t>(INT64_MAX) || static_cast<std::int64_t>(expires) <= nowMs) {
        return std::nullopt;
    }
    seat.expiresAtMs = static_cast<std::int64_t>(expires);
    const auto nonce = take(seat.nonce.size());
    std::memcpy(seat.nonce.data(), nonce->data(), seat.nonce.size());
    // The order must match SignSeat: server id, then user id.
    for (std::string* field : {&seat.serverId, &seat.userId}) {
        const auto length = take(1);
        const auto value = length ? take(static_cast<unsigned char>((*length)[0])) : std::nullopt;
        if (!value || value->empty()) {
            return std::nullopt;
        }
        field->assign(*value);
    }
    const auto room = take(seat.roomHash.size());
    // The earlier size check bounds only the sum of both ids, so each is checked here; leftover
    // bytes also refuse the seat.
    if (!room || pos != body.size() || seat.serverId.size() > MaxServerIdBytes ||
        seat.userId.size() > MaxUserNameBytes) {
        return std::nullopt;
    }
    std::memcpy(seat.roomHash.data(), room->data(), seat.roomHash.size());
    return seat;
}

// No nonce goes in, so equal inputs give equal text that can be compared later. The NUL after the
// room keeps "ab" with "c" apart from "a" with "bc".
std::string PasswordCheck(std::string_view clusterKey, std::string_view room, std::string_view digest) {
    std::string data("kestrune-room-password");
    data.push_back('\0');
    data.append(room);
    data.push_back('\0');
    data.append(digest);
    return base::crypto::Hex(base::crypto::HmacSha256(clusterKey, data));
}

}  // namespace net::cluster
