// packed_stream.cpp -- bit packing and quantisation of state-stream bodies.
#include "net/protocol/packed_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "net/protocol/stream.h"

namespace net {

namespace {

// A Rotation field takes 2 + 3 * 10 = 32 bits and a LowRotation field 2 + 3 * 7 = 23, the first 2
// bits being the index of the dropped component.
constexpr int RotationBits = 10;
constexpr int LowRotationBits = 7;
// Smallest-three: the three smaller components of a unit quaternion lie within +-1/sqrt(2).
constexpr double RotationRange = 0.70710678118654752;
// 255 steps over 0..1 use all 256 codes and put 0 and 1 exactly on a code; the rounding error is
// at most 1/510.
constexpr int UnitFloatBits = 8;
constexpr std::uint32_t UnitFloatSteps = (1u << UnitFloatBits) - 1;
constexpr int AngleBits = 14;                          // 0.022 degrees
constexpr std::uint32_t AngleSteps = 1u << AngleBits;  // a full turn; the step past the last wraps to 0
// An even count of steps across -1..1 so that 0 (a stick at rest) has a step of its own.
constexpr int UnitAxisBits = 7;
// 126 steps, so codes run 0..126 and the value 0 is code 63. Code 127 fits in the 7 bits but is
// not in use, and ReadUnitVec3 refuses it.
constexpr std::uint32_t UnitAxisSteps = (1u << UnitAxisBits) - 2;
constexpr int FieldCodeBits = 5;
// An inline schema sends field codes in 5 bits, so Last may be at most 31. Last has to stay the
// highest enumerator, as UnpackStream also uses it to refuse unknown codes.
static_assert(static_cast<unsigned>(PackedField::Last) < (1u << FieldCodeBits));

/// Appends bits least significant first; Finish() pads the last byte with zeros.
class BitWriter {
public:
    // Keeps a reference, so the vector must outlive the writer. Bytes already in it stay as they
    // are: m_used starts at 0 and the first bit opens a new byte.
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    // Bits of value above count are dropped silently, and count may be at most 64. On a fresh
    // byte, Bits(5, 3) followed by Bits(1, 1) gives binary 1101, or 0x0d. A new byte is pushed as
    // zero, so the bits left over in the last one are its padding.
    void Bits(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_used == 0) {
                m_out.push_back(0);
            }
            if ((value >> i) & 1u) {
                m_out.back() = static_cast<std::uint8_t>(m_out.back() | (1u << m_used));
            }
            m_used = (m_used + 1) % 8;
        }
    }
    // Sends groups of 7 bits, lowest first, with 0x80 set while more follow: 300 becomes 0xac
    // 0x02. Zero still sends one group, hence the do-while. The groups are not aligned to bytes;
    // they follow directly on the bits before them.
    void Varint(std::uint64_t value) {
        do {
            std::uint64_t group = value & 0x7f;
            value >>= 7;
            if (value != 0) {
                group |= 0x80;
            }
            Bits(group, 8);
        } while (value != 0);
    }

private:
    std::vector<std::uint8_t>& m_out;
    int m_used = 0;  // bits used in the last byte; 0: the next bit starts a new byte
};

/// Reads bits least significant first; every read past the end fails.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Bits(std::uint64_t& value, int count) {
        // Tested before any bit is read, so a failed read leaves both value and the position as
        // they were. The subtraction cannot wrap, because m_pos never passes the end.
        if (static_cast<std::size_t>(count) > m_data.size() * 8 - m_pos) {
            return false;
        }
        value = 0;
        for (int i = 0; i < count; ++i, ++m_pos) {
            if ((m_data[m_pos / 8] >> (m_pos % 8)) & 1u) {
                value |= std::uint64_t{1} << i;
            }
        }
        return true;
    }
    /// Varint in [0, max]; overlong forms are refused so each value has one encoding.
    bool Varint(std::uint64_t& value, std::uint64_t max) {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint64_t group = 0;
            NET_SERIALIZE(Bits(group, 8));
            // Nine groups fill 63 bits, so the tenth has room for one more. Anything above 1 would
            // lose bits in the shift or announce an eleventh group.
            if (shift == 63 && group > 1) {
                return false;
            }
            v |= (group & 0x7f) << shift;
            if ((group & 0x80) == 0) {
                // A zero group after the first adds nothing: 0x85 0x00 would be a second way to
                // write 5.
                if (group == 0 && shift != 0) {
                    return false;
                }
                if (v > max) {
                    return false;
                }
                value = v;
                return true;
            }
        }
        return false;
    }
    std::size_t BitsLeft() const { return m_data.size() * 8 - m_pos; }
    /// Only zero padding up to the end of the current byte, and nothing after it.
    bool AtCleanEnd() {
        // Meant for after the last field. With a whole byte or more left, the body is longer than
        // its schema; with no bits left, the read of 0 bits below succeeds and pad stays 0.
        if (BitsLeft() >= 8) {
            return false;
        }
        std::uint64_t pad = 0;
        return Bits(pad, static_cast<int>(BitsLeft())) && pad == 0;
    }

private:
    // A view only: the bytes must stay alive as long as the reader.
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// Maps signed to unsigned so that small magnitudes give short varints: 0, -1, 1, -2 become 0, 1,
// 2, 3. v >> 63 is all ones for a negative v and flips the shifted bits. The cast before the left
// shift keeps it free of signed overflow.
std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// The low bit is the sign: raw 3 gives 1 ^ -1 = -2, and raw 2 gives 1 ^ 0 = 1.
std::int64_t UnZigZag(std::uint64_t raw) {
    return static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
}

// WriteField asks this before quantising, since a NaN passes through std::clamp and has no defined
// conversion to an integer.
bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// Finite and of unit length within what float rounding of a normalised quaternion leaves.
bool IsUnit(Quat q) {
    const double n = double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z + double{q.w} * q.w;
    // The tolerance applies to the squared length, so lengths from about 0.9995 to 1.0005 pass.
    return std::isfinite(n) && std::abs(n - 1.0) < 1e-3;
}

// Index 0 is x and 1 is y; any other index gives z, so callers keep to 0..2.
float Axis(const Vec3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}
void SetAxis(Vec3& v, int i, float value) {
    (i == 0 ? v.x : (i == 1 ? v.y : v.z)) = value;
}

/// Steps of 1 mm across one axis of the bounds.
std::uint64_t PositionSteps(const PackedBounds& b, int axis) {
    // Subtracted in double, as a float difference of large bounds could lose the millimetres. The
    // bounds must have passed StreamSchema::IsValid: a negative or non-finite span has no defined
    // conversion below.
    const double span = static_cast<double>(Axis(b.max, axis)) - static_cast<double>(Axis(b.min, axis));
    // Rounded up so that the last step reaches max even when the span is not a whole number of
    // millimetres. The last step may then decode to less than 1 mm beyond max.
    return static_cast<std::uint64_t>(std::ceil(span * 1000.0));
}
// Codes run from 0 to steps inclusive, so the width is that of steps itself: 1023 needs 10 bits,
// 1024 needs 11. Zero steps still take one bit. Writer and reader both take their widths from
// here.
int BitsFor(std::uint64_t steps) {
    return std::max(1, static_cast<int>(std::bit_width(steps)));
}

// The 4-byte case goes through a 32-bit unsigned integer, so the upper half of the result is zero.
template <class T>
std::uint64_t RawBits(T value) {
    if constexpr (sizeof(T) == 4) {
        return std::bit_cast<std::uint32_t>(value);
    } else {
        return std::bit_cast<std::uint64_t>(value);
    }
}

void WriteFloat(BitWriter& w, float f) {
    w.Bits(RawBits(f), 32);
}
// Refuses NaN and infinity, as WriteField does when sending. f is already assigned when that check
// fails, so a caller must not use it after a false.
bool ReadFloat(BitReader& r, float& f) {
    std::uint64_t raw = 0;
    NET_SERIALIZE(r.Bits(raw, 32));
    f = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    return std::isfinite(f);
}

// A position outside the bounds is clamped to the nearest edge, not refused. With an axis from
// -100 to 100 there are 200000 steps in 18 bits; 1.25 is sent as 101250 and read back as -100 +
// 101.25 = 1.25.
void WritePosition(BitWriter& w, const PackedBounds& b, Vec3 p) {
    for (int axis = 0; axis < 3; ++axis) {
        const std::uint64_t steps = PositionSteps(b, axis);
        const double offset =
            (static_cast<double>(Axis(p, axis)) - static_cast<double>(Axis(b.min, axis))) * 1000.0;
        const auto q =
            static_cast<std::uint64_t>(std::clamp(std::round(offset), 0.0, static_cast<double>(steps)));
        w.Bits(q, BitsFor(steps));
    }
}
bool ReadPosition(BitReader& r, const PackedBounds& b, Vec3& p) {
    for (int axis = 0; axis < 3; ++axis) {
        const std::uint64_t steps = PositionSteps(b, axis);
        std::uint64_t q = 0;
        NET_SERIALIZE(r.Bits(q, BitsFor(steps)));
        // The bit width can hold more than steps: 18 bits go up to 262143 where steps may be
        // 200000. Codes beyond the last step are refused, as WritePosition does not produce them.
        if (q > steps) {
            return false;
        }
        SetAxis(p, axis,
                static_cast<float>(static_cast<double>(Axis(b.min, axis)) + static_cast<double>(q) / 1000.0));
    }
    return true;
}

/// Steps of 1 cm/s across -max..max.
std::uint64_t VelocitySteps(float max) {
    // For a max of 10 this gives 2000 steps, sent in 11 bits; -10 is step 0, rest is step 1000 and
    // 10 is step 2000.
    return static_cast<std::uint64_t>(2.0 * max * 100.0);
}

// Each axis is clamped to -max..max separately, so a velocity that is too fast on one axis also
// changes direction.
void WriteVelocity(BitWriter& w, Vec3 v, float max) {
    const std::uint64_t steps = VelocitySteps(max);
    for (int axis = 0; axis < 3; ++axis) {
        const double offset = (static_cast<double>(Axis(v, axis)) + max) * 100.0;
        w.Bits(static_cast<std::uint64_t>(std::clamp(std::round(offset), 0.0, static_cast<double>(steps))),
               BitsFor(steps));
    }
}
// max must be the one the writer used, because it sets both the bit width and the offset. The
// field kind selects it on both sides.
bool ReadVelocity(BitReader& r, Vec3& v, float max) {
    const std::uint64_t steps = VelocitySteps(max);
    for (int axis = 0; axis < 3; ++axis) {
        std::uint64_t q = 0;
        NET_SERIALIZE(r.Bits(q, BitsFor(steps)));
        if (q > steps) {
            return false;
        }
        SetAxis(v, axis, static_cast<float>(static_cast<double>(q) / 100.0 - max));
    }
    return true;
}

void WriteUnitFloat(BitWriter& w, float f) {
    w.Bits(static_cast<std::uint64_t>(std::round(std::clamp(double{f}, 0.0, 1.0) * UnitFloatSteps)),
           UnitFloatBits);
}
// No range check is needed, since every 8-bit code is a step.
bool ReadUnitFloat(BitReader& r, float& f) {
    std::uint64_t q = 0;
    NET_SERIALIZE(r.Bits(q, UnitFloatBits));
    f = static_cast<float>(static_cast<double>(q) / UnitFloatSteps);
    return true;
}

/// Degrees to a step of the full turn, -180 at step 0.
std::uint64_t AngleStep(double degrees) {
    // Brings any finite angle into one turn: 270 becomes -90, which is step 90 / 360 * 16384 =
    // 4096, and AngleOf(4096) gives -90 again.
    const double turn = std::remainder(degrees, 360.0);  // -180..180
    const auto q = static_cast<std::int64_t>(std::round((turn + 180.0) / 360.0 * AngleSteps));
    // +180 comes out as step 16384, which does not fit in 14 bits. It wraps to step 0, or -180,
    // the same direction.
    return static_cast<std::uint64_t>(q) % AngleSteps;
}
float AngleOf(std::uint64_t step) {
    return static_cast<float>(static_cast<double>(step) * 360.0 / AngleSteps - 180.0);
}

// Each axis is rounded and clamped separately, and ReadUnitVec3 does not normalise, so the decoded
// length can differ slightly from the one sent.
void WriteUnitVec3(BitWriter& w, Vec3 v) {
    for (int axis = 0; axis < 3; ++axis) {
        const double unit = (std::clamp(double{Axis(v, axis)}, -1.0, 1.0) + 1.0) / 2.0;
        w.Bits(static_cast<std::uint64_t>(std::round(unit * UnitAxisSteps)), UnitAxisBits);
    }
}
bool ReadUnitVec3(BitReader& r, Vec3& v) {
    for (int axis = 0; axis < 3; ++axis) {
        std::uint64_t q = 0;
        NET_SERIALIZE(r.Bits(q, UnitAxisBits));
        if (q > UnitAxisSteps) {
            return false;
        }
        SetAxis(v, axis, static_cast<float>(static_cast<double>(q) / UnitAxisSteps * 2.0 - 1.0));
    }
    return true;
}

/// The heading of q: the angle about +y that takes +z to q's forward, projected on the ground. A
/// rotation with a tilt loses it; one that looks straight up or down has no heading and sends 0.
bool WriteYaw(BitWriter& w, Quat q) {
    // The forward formulas below hold for unit quaternions only, so another length is refused
    // here, where WriteRotation would normalise it.
    if (!IsUnit(q)) {
        return false;
    }
    const double x = q.x, y = q.y, z = q.z, s = q.w;
    // The x and z components of +z rotated by q. For a pure turn by h about +y, y is sin(h/2) and
    // s is cos(h/2), so these become sin h and cos h and atan2 returns h.
    const double fx = 2.0 * (x * z + s * y);
    const double fz = 1.0 - 2.0 * (x * x + y * y);
    const double heading =
        (std::abs(fx) + std::abs(fz) < 1e-9) ? 0.0 : std::atan2(fx, fz) * 180.0 / std::numbers::pi;
    w.Bits(AngleStep(heading), AngleBits);
    return true;
}
bool ReadYaw(BitReader& r, Quat& q) {
    std::uint64_t step = 0;
    NET_SERIALIZE(r.Bits(step, AngleBits));
    // A quaternion holds half the angle, hence 360 and not 180 in the conversion to radians. A
    // heading of 90 degrees gives y = w = 0.7071.
    const double half = static_cast<double>(AngleOf(step)) * std::numbers::pi / 360.0;
    q = Quat{0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
    return true;
}

// Takes a quaternion of any usable length and normalises it first; only a non-finite or nearly
// zero one fails. It does so before any bit is written. ReadRotation must be given the same bits.
bool WriteRotation(BitWriter& w, Quat q, int bits) {
    const std::uint32_t steps = (1u << bits) - 1;
    double c[4] = {q.x, q.y, q.z, q.w};
    const double norm = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    if (!std::isfinite(norm) || norm < 1e-6) {
        return false;
    }
    int largest = 0;
    for (int i = 0; i < 4; ++i) {
        c[i] /= norm;
        // largest never exceeds i, so both components compared here are already divided by the
        // norm. On a tie the lower index wins.
        if (std::abs(c[i]) > std::abs(c[largest])) {
            largest = i;
        }
    }
    // q and -q are the same rotation: send the one whose dropped component is positive.
    const double sign = c[largest] < 0 ? -1.0 : 1.0;
    // The index goes first so that the reader knows which component to skip and rebuild.
    w.Bits(static_cast<std::uint64_t>(largest), 2);
    for (int i = 0; i < 4; ++i) {
        if (i == largest) {
            continue;
        }
        // Maps -RotationRange..RotationRange to 0..1. The step count is odd, so 0 falls between
        // two steps: with 10 bits, 511.5 rounds to 512 and reads back as about 0.0007.
        const double unit = (sign * c[i] + RotationRange) / (2.0 * RotationRange);
        w.Bits(
            static_cast<std::uint64_t>(std::clamp(std::round(unit * steps), 0.0, static_cast<double>(steps))),
            bits);
    }
    return true;
}
bool ReadRotation(BitReader& r, Quat& q, int bits) {
    const std::uint32_t steps = (1u << bits) - 1;
    std::uint64_t largest = 0;
    NET_SERIALIZE(r.Bits(largest, 2));
    double c[4] = {};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == static_cast<int>(largest)) {
            continue;
        }
        std::uint64_t raw = 0;
        NET_SERIALIZE(r.Bits(raw, bits));
        c[i] = static_cast<double>(raw) / steps * 2.0 * RotationRange - RotationRange;
        sum += c[i] * c[i];
    }
    // Three components near 1/sqrt(2) each do not make a unit quaternion; the step size allows a little.
    if (sum > 1.0 + 4.0 * RotationRange / steps) {
        return false;
    }
    // The writer made the dropped component positive, so the positive root is the right one. The
    // max guards the root against the slight excess over 1 that the check above lets through.
    c[largest] = std::sqrt(std::max(0.0, 1.0 - sum));
    // Removes what is left of the quantisation error in the length. The norm cannot be zero, since
    // the squares add up to about 1 or more.
    const double norm = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    q = Quat{static_cast<float>(c[0] / norm), static_cast<float>(c[1] / norm),
             static_cast<float>(c[2] / norm), static_cast<float>(c[3] / norm)};
    return true;
}

// ReadField is the mirror of this function: order, widths and ranges must change in both together.
// On failure, bits of the current stream may already be in the output; PackStream removes them.
bool WriteField(BitWriter& w, const PackedBounds& bounds, PackedField field, const Value& value) {
    // The As<> results below are dereferenced without a test of their own and rely on this check
    // of the kind.
    if (!Matches(field, value)) {
        return false;
    }
    switch (field) {
        case PackedField::Bool:
            w.Bits(*value.As<bool>() ? 1 : 0, 1);
            return true;
        case PackedField::Byte:
            w.Bits(*value.As<std::uint8_t>(), 8);
            return true;
        case PackedField::Int:
            // ZigZag of any 32-bit value fits in 32 bits, the limit ReadField sets. Values from
            // -64 to 63 take a single group of 8 bits.
            w.Varint(ZigZag(*value.As<std::int32_t>()));
            return true;
        case PackedField::Long:
            w.Varint(ZigZag(*value.As<std::int64_t>()));
            return true;
        case PackedField::Float: {
            const float f = *value.As<float>();
            if (!std::isfinite(f)) {
                return false;
            }
            WriteFloat(w, f);
            return true;
        }
        case PackedField::Double: {
            const double d = *value.As<double>();
            if (!std::isfinite(d)) {
                return false;
            }
            w.Bits(RawBits(d), 64);
            return true;
        }
        case PackedField::Text: {
            const std::string& text = *value.As<std::string>();
            if (text.size() > ValueLimits::MaxTextBytes || !IsValidUtf8(text)) {
                return false;
            }
            // The length counts bytes, not characters. The text follows at the current bit
            // position, without alignment.
            w.Varint(text.size());
            for (char ch : text) {
                w.Bits(static_cast<std::uint8_t>(ch), 8);
            }
            return true;
        }
        case PackedField::UnitFloat:
        case PackedField::Angle: {
            const float f = *value.As<float>();
            // Tested for both kinds: clamping does not remove a NaN, and neither NaN nor infinity
            // has a step.
            if (!std::isfinite(f)) {
                return false;
            }
            if (field == PackedField::UnitFloat) {
                WriteUnitFloat(w, f);
            } else {
                w.Bits(AngleStep(f), AngleBits);
            }
            return true;
        }
        case PackedField::Vec3:
        case PackedField::Position:
        case PackedField::Velocity:
        case PackedField::SlowVelocity:
        case PackedField::UnitVec3: {
            const Vec3 v = *value.As<Vec3>();
            if (!Finite(v)) {
                return false;
            }
            if (field == PackedField::Position) {
                WritePosition(w, bounds, v);
            } else if (field == PackedField::Velocity) {
                WriteVelocity(w, v, MaxPackedSpeed);
            } else if (field == PackedField::SlowVelocity) {
                WriteVelocity(w, v, MaxSlowSpeed);
            } else if (field == PackedField::UnitVec3) {
                WriteUnitVec3(w, v);
            } else {
                WriteFloat(w, v.x);
                WriteFloat(w, v.y);
                WriteFloat(w, v.z);
            }
            return true;
        }
        case PackedField::Quat: {
            const Quat q = *value.As<Quat>();
            if (!IsUnit(q)) {
                return false;
            }
            WriteFloat(w, q.x);
            WriteFloat(w, q.y);
            WriteFloat(w, q.z);
            WriteFloat(w, q.w);
            return true;
        }
        case PackedField::Rotation:
            // No IsUnit test as for Quat, because WriteRotation normalises by itself.
            return WriteRotation(w, *value.As<Quat>(), RotationBits);
        case PackedField::LowRotation:
            return WriteRotation(w, *value.As<Quat>(), LowRotationBits);
        case PackedField::Yaw:
            return WriteYaw(w, *value.As<Quat>());
    }
    // Reached for a field value outside the enumerators: KindOf gives Null for it, which a Null
    // value would match above.
    return false;
}

// out is assigned only once its field has been read and checked in full. Limits that WriteField
// refuses to exceed, such as text size, valid UTF-8 and finite numbers, are tested again here.
bool ReadField(BitReader& r, const PackedBounds& bounds, PackedField field, Value& out) {
    switch (field) {
        case PackedField::Bool: {
            std::uint64_t bit = 0;
            NET_SERIALIZE(r.Bits(bit, 1));
            out = Value(bit == 1);
            return true;
        }
        case PackedField::Byte: {
            std::uint64_t b = 0;
            NET_SERIALIZE(r.Bits(b, 8));
            out = Value(static_cast<std::uint8_t>(b));
            return true;
        }
        case PackedField::Int: {
            std::uint64_t raw = 0;
            // 0xffffffff is ZigZag of the lowest 32-bit integer, so whatever passes converts back
            // without loss in the cast below.
            NET_SERIALIZE(r.Varint(raw, 0xffffffffu));
            out = Value(static_cast<std::int32_t>(UnZigZag(raw)));
            return true;
        }
        case PackedField::Long: {
            std::uint64_t raw = 0;
            NET_SERIALIZE(r.Varint(raw, ~std::uint64_t{0}));
            out = Value(UnZigZag(raw));
            return true;
        }
        case PackedField::Float: {
            float f = 0;
            NET_SERIALIZE(ReadFloat(r, f));
            out = Value(f);
            return true;
        }
        case PackedField::Double: {
            std::uint64_t raw = 0;
            NET_SERIALIZE(r.Bits(raw, 64));
            const double d = std::bit_cast<double>(raw);
            NET_SERIALIZE(std::isfinite(d));
            out = Value(d);
            return true;
        }
        case PackedField::Text: {
            std::uint64_t size = 0;
            NET_SERIALIZE(r.Varint(size, ValueLimits::MaxTextBytes));
            // Compared with the bits that remain before the string is allocated, so a length the
            // body cannot fill costs no memory.
            if (size * 8 > r.BitsLeft()) {
                return false;
            }
            std::string text(static_cast<std::size_t>(size), '\0');
            for (char& ch : text) {
                std::uint64_t b = 0;
                NET_SERIALIZE(r.Bits(b, 8));
                ch = static_cast<char>(b);
            }
            NET_SERIALIZE(IsValidUtf8(text));
            out = Value(std::move(text));
            return true;
        }
        case PackedField::Vec3: {
            Vec3 v;
            NET_SERIALIZE(ReadFloat(r, v.x) && ReadFloat(r, v.y) && ReadFloat(r, v.z));
            out = Value(v);
            return true;
        }
        case PackedField::Position: {
            Vec3 v;
            NET_SERIALIZE(ReadPosition(r, bounds, v));
            out = Value(v);
            return true;
        }
        case PackedField::Velocity:
        case PackedField::SlowVelocity: {
            Vec3 v;
            // The same limit as in WriteField for each of the two kinds; a mismatch would shift
            // every field that follows.
            NET_SERIALIZE(ReadVelocity(r, v, field == PackedField::Velocity ? MaxPackedSpeed : MaxSlowSpeed));
            out = Value(v);
            return true;
        }
        case PackedField::UnitVec3: {
            Vec3 v;
            NET_SERIALIZE(ReadUnitVec3(r, v));
            out = Value(v);
            return true;
        }
        case PackedField::UnitFloat: {
            float f = 0;
            NET_SERIALIZE(ReadUnitFloat(r, f));
            out = Value(f);
            return true;
        }
        case PackedField::Angle: {
            std::uint64_t step = 0;
            NET_SERIALIZE(r.Bits(step, AngleBits));
            out = Value(AngleOf(step));
            return true;
        }
        case PackedField::Quat: {
            Quat q;
            NET_SERIALIZE(ReadFloat(r, q.x) && ReadFloat(r, q.y) && ReadFloat(r, q.z) && ReadFloat(r, q.w));
            NET_SERIALIZE(IsUnit(q));
            out = Value(q);
            return true;
        }
        case PackedField::Rotation:
        case PackedField::LowRotation: {
            Quat q;
            NET_SERIALIZE(
                ReadRotation(r, q, field == PackedField::Rotation ? RotationBits : LowRotationBits));
            out = Value(q);
            return true;
        }
        case PackedField::Yaw: {
            Quat q;
            NET_SERIALIZE(ReadYaw(r, q));
            out = Value(q);
            return true;
        }
    }
    return false;
}

}  // namespace

// RecordSchema turns a kind into a field by subtracting Bool, so both enumerations must keep the
// same order. Only the places of Text and Quat are compared here; the order of the entries between
// has to be kept by hand.
static_assert(static_cast<int>(ValueKind::Quat) - static_cast<int>(ValueKind::Bool) ==
                      static_cast<int>(PackedField::Quat) - static_cast<int>(PackedField::Bool) &&
                  static_cast<int>(ValueKind::Text) - static_cast<int>(ValueKind::Bool) ==
                      static_cast<int>(PackedField::Text),
              "plain fields follow the value kinds");

// Several fields share a kind because they differ only in how they are sent. A new PackedField
// needs a case here as well as in WriteField and ReadField, or Matches will refuse its values.
ValueKind KindOf(PackedField field) {
    switch (field) {
        case PackedField::Bool:
            return ValueKind::Bool;
        case PackedField::Byte:
            return ValueKind::Byte;
        case PackedField::Int:
            return ValueKind::Int;
        case PackedField::Long:
            return ValueKind::Long;
        case PackedField::Float:
        case PackedField::UnitFloat:
        case PackedField::Angle:
            return ValueKind::Float;
        case PackedField::Double:
            return ValueKind::Double;
        case PackedField::Text:
            return ValueKind::Text;
        case PackedField::Vec3:
        case PackedField::Position:
        case PackedField::Velocity:
        case PackedField::SlowVelocity:
        case PackedField::UnitVec3:
            return ValueKind::Vec3;
        case PackedField::Quat:
        case PackedField::Rotation:
        case PackedField::LowRotation:
        case PackedField::Yaw:
            return ValueKind::Quat;
    }
    return ValueKind::Null;
}

// The kinds must be equal, with no conversion: an Int field does not accept a Long value.
bool Matches(PackedField field, const Value& value) {
    return value.Kind() == KindOf(field);
}

// One byte cannot tell all schemas apart, so equal marks make equal schemas likely but do not
// prove it. Different marks do prove a difference.
std::uint8_t StreamSchema::Fingerprint() const {
    // FNV-1a over the field codes and the bounds' bits, folded to a byte.
    std::uint32_t h = 2166136261u;
    const auto mix = [&h](std::uint32_t byte) {
        h ^= byte & 0xffu;
        h *= 16777619u;
    };
    mix(static_cast<std::uint32_t>(fields.size()));
    for (PackedField f : fields) {
        mix(static_cast<std::uint32_t>(f));
    }
    // Hashes bit patterns rather than values, so bounds of 0.0 and -0.0 give different hash input
    // even though they compare equal. mix takes the low byte of each shifted value.
    for (float f : {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z}) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int shift = 0; shift < 32; shift += 8) {
            mix(bits >> shift);
        }
    }
    // The two folds XOR the four bytes of the hash into the lowest: 0x12345678 ends in 0x08.
    h ^= h >> 16;
    h ^= h >> 8;
    const auto mark = static_cast<std::uint8_t>(h & 0xffu);
    // 0 is reserved as the mark of an inline schema, so a hash of 0 is sent as 1.
    return mark == 0 ? 1 : mark;
}

// PackStream and UnpackStream call this before touching a field, which is what PositionSteps and
// BitsFor rely on. The bounds are tested even if no field is a Position.
bool StreamSchema::IsValid() const {
    if (fields.size() > MaxFields) {
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = Axis(bounds.min, axis);
        const float hi = Axis(bounds.max, axis);
        // 2^40 mm steps keeps every axis within one 64-bit read.
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) ||
            static_cast<double>(hi) - static_cast<double>(lo) > 1e9) {
            return false;
        }
    }
    return true;
}

// Builds a schema from the values themselves, using plain fields only, so numbers are sent without
// quantisation. Bounds keep their defaults. An empty list gives an empty schema, and a value of a
// kind outside Bool..Quat, such as Null, gives no schema at all.
std::optional<StreamSchema> RecordSchema(const ValueArray& values) {
    if (values.size() > StreamSchema::MaxFields) {
        return std::nullopt;
    }
    StreamSchema schema;
    for (const Value& v : values) {
        // The plain fields are the value kinds from Bool to Quat, in the same order.
        const auto kind = static_cast<int>(v.Kind());
        if (kind < static_cast<int>(ValueKind::Bool) || kind > static_cast<int>(ValueKind::Quat)) {
            return std::nullopt;
        }
        schema.fields.push_back(static_cast<PackedField>(kind - static_cast<int>(ValueKind::Bool)));
    }
    return schema;
}

// Appends to out and keeps what is there. The body is a mark byte, then with inlineSchema the
// field count and codes, then the values, all as one run of bits after the mark.
bool PackStream(const StreamSchema& schema, const ValueArray& values, bool inlineSchema,
                std::vector<std::uint8_t>& out) {
    if (!schema.IsValid() || values.size() != schema.fields.size()) {
        return false;
    }
    // The length to return to if a field fails, so that a caller never sees half a stream.
    const std::size_t start = out.size();
    out.push_back(inlineSchema ? 0 : schema.Fingerprint());
    BitWriter w(out);
    if (inlineSchema) {
        // The bounds are not part of the inline form. Three fields take 8 + 15 = 23 bits, so the
        // first value starts in the last bit of the third byte after the mark.
        w.Varint(schema.fields.size());
        for (PackedField f : schema.fields) {
            w.Bits(static_cast<std::uint64_t>(f), FieldCodeBits);
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!WriteField(w, schema.bounds, schema.fields[i], values[i])) {
            out.resize(start);
            return false;
        }
    }
    return true;
}

// declared may be null, in which case only a body with an inline schema can be read. out changes
// only when the whole body has been accepted.
bool UnpackStream(std::span<const std::uint8_t> body, const StreamSchema* declared, ValueArray& out) {
    if (body.empty()) {
        return false;
    }
    const std::uint8_t mark = body[0];
    BitReader r(body.subspan(1));
    StreamSchema inlineSchema;
    const StreamSchema* schema = declared;
    if (mark == 0) {
        std::uint64_t count = 0;
        NET_SERIALIZE(r.Varint(count, StreamSchema::MaxFields));
        inlineSchema.fields.resize(static_cast<std::size_t>(count));
        for (PackedField& f : inlineSchema.fields) {
            std::uint64_t code = 0;
            NET_SERIALIZE(r.Bits(code, FieldCodeBits));
            // Five bits can hold codes past Last; they are refused before the cast makes an
            // enumerator of them.
            if (code > static_cast<std::uint64_t>(PackedField::Last)) {
                return false;
            }
            f = static_cast<PackedField>(code);
        }
        if (declared != nullptr) {
            // Both sides run the same code: an inline schema that differs from the declared one is not ours.
            if (inlineSchema.fields != declared->fields) {
                return false;
            }
            // The inline form carries no bounds, so positions are decoded with the declared ones.
            // Without a declared schema the defaults of StreamSchema apply.
            inlineSchema.bounds = declared->bounds;
        }
        schema = &inlineSchema;
    } else if (declared == nullptr || mark != declared->Fingerprint()) {
        return false;
    }
    // Covers the declared schema too; its bounds decide the bit widths in ReadPosition.
    if (!schema->IsValid()) {
        return false;
    }
    ValueArray values(schema->fields.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        NET_SERIALIZE(ReadField(r, schema->bounds, schema->fields[i], values[i]));
    }
    // Catches a body that has the right fields but extra data after them or padding that is not
    // zero.
    NET_SERIALIZE(r.AtCleanEnd());
    out = std::move(values);
    return true;
}

// Packs into a scratch vector and measures it, so it costs as much as packing. 0 means the values
// cannot be packed; it cannot be a real size, as a packed stream has at least its mark byte.
std::size_t PackedSize(const StreamSchema& schema, const ValueArray& values, bool inlineSchema) {
    std::vector<std::uint8_t> scratch;
    return PackStream(schema, values, inlineSchema, scratch) ? scratch.size() : 0;
}

}  // namespace net
