// packed_stream.h -- the compact body of one view's state stream: values laid out by a schema, no tags.
//
// A view whose fields are the same on every send declares a schema (or its first send records one); the
// body then carries only the field bits. Positions, rotations and velocities may be quantised: positions
// to 1 mm inside the map's bounds, rotations as smallest-three, velocities to 1 cm/s; small-range values
// (a 0..1 amount, an angle, a stick direction, a heading) take a byte or two. The reader gives back the
// same typed values (a quantised position reads as a Vec3), so the game's typed reads do not change.
//
// Body layout: [u8 schema mark][bits]. The mark is the fingerprint of a declared schema (1..255), which
// both sides know from code; 0 means the schema follows inline (varint count, then 5 bits per field).
// Fields follow as a bit stream, least significant bit first, padded with zero bits to a whole byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/protocol/value.h"

namespace net {

/// How one field of a stream travels. The first nine are the plain kinds at full precision.
enum class PackedField : std::uint8_t {
    Bool = 0,
    Byte = 1,
    Int = 2,            ///< zigzag varint
    Long = 3,           ///< zigzag varint
    Float = 4,          ///< 32 bits
    Double = 5,         ///< 64 bits
    Text = 6,           ///< varint length + bytes, at most ValueLimits::MaxTextBytes
    Vec3 = 7,           ///< three floats
    Quat = 8,           ///< four floats of a unit quaternion
    Position = 9,       ///< Vec3 in 1 mm steps inside the schema's bounds (clamped to them when written)
    Rotation = 10,      ///< Quat, smallest-three: 2 bits of index and three 10-bit components
    Velocity = 11,      ///< Vec3 in 1 cm/s steps within +-MaxPackedSpeed m/s per axis (clamped)
    UnitFloat = 12,     ///< Float in 0..1, 8 bits (clamped)
    Angle = 13,         ///< Float in degrees, wrapped to -180..180, 14 bits
    UnitVec3 = 14,      ///< Vec3 with each axis in -1..1, 7 bits per axis (clamped; 0 is exact)
    Yaw = 15,           ///< Quat that turns about the vertical axis only, 14 bits of heading
    LowRotation = 16,   ///< Quat, smallest-three with 7-bit components (within two degrees)
    SlowVelocity = 17,  ///< Vec3 in 1 cm/s steps within +-MaxSlowSpeed m/s per axis (clamped)
    Last = SlowVelocity,
};

/// The value kind a field reads back as.
ValueKind KindOf(PackedField field);

/// Per-axis speed bound of quantised velocities, m/s.
constexpr float MaxPackedSpeed = 160.0f;
/// Per-axis speed bound of SlowVelocity fields, m/s.
constexpr float MaxSlowSpeed = 40.0f;

/// The box quantised positions live in, in metres.
struct PackedBounds {
    Vec3 min{-2048.0f, -512.0f, -2048.0f};
    Vec3 max{2048.0f, 1536.0f, 2048.0f};
    bool operator==(const PackedBounds&) const = default;
};

struct StreamSchema {
    static constexpr std::size_t MaxFields = 64;

    std::vector<PackedField> fields;
    PackedBounds bounds;

    /// One byte that tells two schemas apart on the wire (never 0). Mismatched fields or bounds give
    /// another mark with high probability; a reader with another schema drops the body.
    std::uint8_t Fingerprint() const;
    /// Fields within MaxFields and bounds finite with min < max on every axis.
    bool IsValid() const;
    bool operator==(const StreamSchema&) const = default;
};

/// The schema of plain kinds that values match (no quantisation); nothing for kinds a stream cannot
/// carry (null, arrays, tables) or more than MaxFields values.
std::optional<StreamSchema> RecordSchema(const ValueArray& values);

/// Whether value fits field (a quantised field takes the plain kind it reads back as).
bool Matches(PackedField field, const Value& value);

/// Appends the body of values to out. inlineSchema: the schema travels in the body (for recorded schemas
/// the receiver cannot know). False (out unchanged) when a value does not match its field, a number is not
/// finite, a text is too long, or the count differs from the schema's.
bool PackStream(const StreamSchema& schema, const ValueArray& values, bool inlineSchema,
                std::vector<std::uint8_t>& out);

/// Reads a body. declared: the schema this receiver knows for the view, if any; a body with an inline
/// schema is read with that one (and must equal declared when both exist). False on any malformed input:
/// wrong mark, truncation, trailing bytes or nonzero padding, non-finite numbers, invalid UTF-8, a rotation
/// that is not a unit quaternion, a quantised step past its range (a position outside the bounds).
bool UnpackStream(std::span<const std::uint8_t> body, const StreamSchema* declared, ValueArray& out);

/// The size PackStream would produce, in bytes; 0 when it would fail.
std::size_t PackedSize(const StreamSchema& schema, const ValueArray& values, bool inlineSchema);

}  // namespace net
