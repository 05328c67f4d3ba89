// Compact stream bodies: round trips within the quantisation steps, sizes, and hostile bodies.
#include "net/protocol/packed_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "net/protocol/stream.h"

namespace net {
namespace {

// Packs value arrays into compact bit-level bodies and unpacks them again, checking the error of
// each quantised field, the exactness of plain ones and the refusal of bad input. A schema lists
// the fields in order. A body starts with a mark byte, which is either the fingerprint of a schema
// both ends declare or 0 for a schema written inline. The tests first measure round trips, then
// feed values that must be clamped or refused, and lastly handmade and random bodies. BodyBits
// writes the handmade ones in the packer's own bit order.
StreamSchema CharacterSchema() {
    StreamSchema s;
    s.fields = {PackedField::Position, PackedField::Rotation, PackedField::Velocity, PackedField::Bool,
                PackedField::Byte};
    return s;
}

// Angle in radians of the turn from one rotation to the other, for unit quaternions. The absolute
// value is there because q and -q are the same rotation. The min keeps a dot product that rounding
// pushed just over 1 from turning acos into NaN.
float AngleBetween(Quat a, Quat b) {
    const double dot =
        std::abs(double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z + double{a.w} * b.w);
    return static_cast<float>(2.0 * std::acos(std::min(1.0, dot)));
}

// The input must not be all zeros, since the length is a divisor.
Quat Normalised(Quat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}

// Dividing by 360 instead of 180 gives half the angle in radians, as a quaternion needs. 30
// degrees gives y = sin 15 = 0.259 and w = cos 15 = 0.966.
Quat AboutY(double degrees) {
    const double half = degrees * 3.14159265358979323846 / 360.0;
    return Quat{0, static_cast<float>(std::sin(half)), 0, static_cast<float>(std::cos(half))};
}

/// Degrees about +y of a rotation about +y only.
float HeadingOf(Quat q) {
    // Inverse of AboutY, up to a whole turn: for -q the result is 360 degrees off. Comparisons
    // therefore go through AngleError, which ignores full turns.
    return static_cast<float>(2.0 * std::atan2(double{q.y}, double{q.w}) * 180.0 / 3.14159265358979323846);
}

// Takes the worst axis and not the distance, because each axis is quantised on its own and the
// bounds are per axis.
float MaxAxisError(Vec3 a, Vec3 b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
}

/// Degrees between two angles, the short way round.
float AngleError(float a, float b) {
    // 179 and -179 differ by 358; the remainder by 360 is -2, so the error is 2.
    return static_cast<float>(std::abs(std::remainder(double{a} - double{b}, 360.0)));
}

/// A body built bit by bit, least significant first, as the packer lays it out.
class BodyBits {
public:
    // Appends the low count bits of value, directly after the bits already there, so fields may
    // straddle bytes. count must not exceed 64, the width of the shifted value. Unused bits of the
    // last byte stay 0, which the unpacker demands of padding.
    BodyBits& Put(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i, ++m_bits) {
            if (m_bits % 8 == 0) {
                m_bytes.push_back(0);
            }
            if ((value >> i) & 1u) {
                m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (1u << (m_bits % 8)));
            }
        }
        return *this;
    }
    /// Mark 0 and an inline schema of these fields.
    static BodyBits Inline(std::initializer_list<PackedField> fields) {
        BodyBits b;
        // The field count takes a whole byte, but each field code takes only 5 bits. With one
        // field the header is 21 bits long, and the first value starts inside the third byte.
        b.Put(0, 8).Put(fields.size(), 8);
        for (PackedField f : fields) {
            b.Put(static_cast<std::uint64_t>(f), 5);
        }
        return b;
    }
    /// A declared schema's mark.
    static BodyBits Marked(const StreamSchema& schema) { return BodyBits().Put(schema.Fingerprint(), 8); }
    std::vector<std::uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    // Bits written so far; modulo 8 it gives the next free position in the last byte, and 0 means
    // that a new byte is due.
    int m_bits = 0;
};

TEST(PackedStream, QuantisedFieldsRoundTripWithinTheirSteps) {
    // The fixed seed makes each run draw the same values, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> height(-500.0f, 1500.0f);
    std::uniform_real_distribution<float> speed(-150.0f, 150.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const StreamSchema schema = CharacterSchema();
    for (int i = 0; i < 2000; ++i) {
        const Vec3 pos{coord(rng), height(rng), coord(rng)};
        const Quat rot = Normalised(Quat{unit(rng), unit(rng), unit(rng), unit(rng)});
        const Vec3 vel{speed(rng), speed(rng), speed(rng)};
        const ValueArray values{Value(pos), Value(rot), Value(vel), Value(i % 2 == 0),
                                Value(static_cast<std::uint8_t>(i))};
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(PackStream(schema, values, false, body));
        ValueArray back;
        ASSERT_TRUE(UnpackStream(body, &schema, back));
        ASSERT_EQ(back.size(), values.size());
        const Vec3 p = *back[0].As<Vec3>();
        const Vec3 v = *back[2].As<Vec3>();
        // Half a step plus the float rounding at 2 km.
        EXPECT_NEAR(p.x, pos.x, 0.0007f);
        EXPECT_NEAR(p.y, pos.y, 0.0007f);
        EXPECT_NEAR(p.z, pos.z, 0.0007f);
        // The tolerance is half of a 1 cm/s step, 0.005, plus a little for float rounding.
        EXPECT_NEAR(v.x, vel.x, 0.0051f);
        EXPECT_NEAR(v.y, vel.y, 0.0051f);
        EXPECT_NEAR(v.z, vel.z, 0.0051f);
        const Quat r = *back[1].As<Quat>();
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, 1e-5f);
        EXPECT_LT(AngleBetween(r, rot), 0.004f);  // about a quarter of a degree
        EXPECT_EQ(back[3], values[3]);
        EXPECT_EQ(back[4], values[4]);
    }
}

TEST(PackedStream, PlainKindsRoundTripExactly) {
    // Includes edge values: the lowest 32-bit int, a long of 2^62, a very small float, a very
    // large double, text with multi-byte characters and a coordinate far outside any position
    // bounds. Plain fields must neither clamp nor round them.
    const ValueArray values{Value(true),
                            Value(static_cast<std::uint8_t>(200)),
                            Value(std::int32_t{-2147483647 - 1}),
                            Value(std::int64_t{1} << 62),
                            Value(1.25e-7f),
                            Value(-3.5e300),
                            Value("grüße"),
                            Value(Vec3{1e20f, -0.0f, 3}),
                            Value(Quat{0.5f, 0.5f, 0.5f, 0.5f})};
    const auto schema = RecordSchema(values);
    ASSERT_TRUE(schema);
    // The two forms differ only in where the reader finds the schema. The inline pass gives it
    // none, so the body alone has to describe its fields.
    for (bool inlineSchema : {false, true}) {
        SCOPED_TRACE(inlineSchema ? "inline schema" : "declared schema");
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(PackStream(*schema, values, inlineSchema, body));
        ValueArray back;
        ASSERT_TRUE(UnpackStream(body, inlineSchema ? nullptr : &*schema, back));
        EXPECT_EQ(back, values);
    }
}

TEST(PackedStream, CharacterBodyIsUnderHalfTheTaggedForm) {
    ValueArray values{Value(Vec3{123.456f, 7.5f, -300.25f}), Value(Quat{0, 0.3826834f, 0, 0.9238795f}),
                      Value(Vec3{4.5f, -9.8f, 0}), Value(true), Value(static_cast<std::uint8_t>(3))};
    MeasureStream tagged;
    ASSERT_TRUE(SerializeArray(tagged, values, ValueLimits::MaxCount));
    const std::size_t packed = PackedSize(CharacterSchema(), values, false);
    // Mark + 65 bits of position + 32 of rotation + 45 of velocity + 1 + 8, rounded up to bytes.
    EXPECT_EQ(packed, 1u + (65 + 32 + 45 + 1 + 8 + 7) / 8);
    // The body is 151 bits, which fill 19 bytes, plus the mark: 20 bytes. The tagged form must
    // therefore exceed 40.
    EXPECT_LT(packed * 2, tagged.Size());
}

TEST(PackedStream, OutOfBoundsValuesAreClampedWhenWritten) {
    StreamSchema schema;
    schema.fields = {PackedField::Position, PackedField::Velocity};
    // Each vector overshoots the top on x and the bottom on y, and has 0 on z. The comparisons
    // below are exact, so both ends of a range and zero must lie on steps that decode without
    // error.
    const ValueArray values{Value(Vec3{1e6f, -1e6f, 0}), Value(Vec3{1000, -1000, 0})};
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(PackStream(schema, values, false, body));
    ValueArray back;
    ASSERT_TRUE(UnpackStream(body, &schema, back));
    EXPECT_EQ(*back[0].As<Vec3>(), (Vec3{schema.bounds.max.x, schema.bounds.min.y, 0}));
    EXPECT_EQ(*back[1].As<Vec3>(), (Vec3{MaxPackedSpeed, -MaxPackedSpeed, 0}));
}

TEST(PackedStream, WritesThatCannotTravelFail) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<PackedField> fields;
        ValueArray values;
    };
    // Each row breaks one condition of packing. Values that are merely out of range are clamped
    // instead, but NaN and infinity have no nearest step, and a zero quaternion has no direction
    // to scale to unit length.
    const Case cases[] = {
        {"count differs", {PackedField::Int}, {}},
        {"kind differs", {PackedField::Int}, {Value(1.0f)}},
        {"position not finite", {PackedField::Position}, {Value(Vec3{nan, 0, 0})}},
        {"float not finite", {PackedField::Float}, {Value(INFINITY)}},
        {"zero rotation", {PackedField::Rotation}, {Value(Quat{0, 0, 0, 0})}},
        {"plain quaternion not unit", {PackedField::Quat}, {Value(Quat{0, 0, 0, 2})}},
        {"text too long", {PackedField::Text}, {Value(std::string(ValueLimits::MaxTextBytes + 1, 'a'))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSchema schema;
        schema.fields = c.fields;
        // Starts with one byte, so a failed write that cleared the body or left a partial one
        // behind would be noticed.
        std::vector<std::uint8_t> body{9};
        EXPECT_FALSE(PackStream(schema, c.values, false, body));
        EXPECT_EQ(body, std::vector<std::uint8_t>{9});  // untouched
    }
    // RecordSchema refuses values it has no packed field for, such as a nested array, and more
    // values than a schema may hold.
    EXPECT_FALSE(RecordSchema({Value(ValueArray{})}));
    EXPECT_FALSE(RecordSchema(ValueArray(StreamSchema::MaxFields + 1, Value(1))));
}

TEST(PackedStream, HostileBodiesAreRefused) {
    const StreamSchema schema = CharacterSchema();
    const ValueArray values{Value(Vec3{1, 2, 3}), Value(Quat{0, 0, 0, 1}), Value(Vec3{}), Value(false),
                            Value(static_cast<std::uint8_t>(1))};
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(PackStream(schema, values, false, good));

    StreamSchema other = schema;
    other.bounds.max.x = 1000;
    // The mark is a single byte, so two schemas can share one. If these two did, the row with the
    // other schema's mark would test nothing; this assertion rules that out.
    ASSERT_NE(other.Fingerprint(), schema.Fingerprint());

    // Edits a fresh copy of the good body each time, so no row inherits another row's damage. The
    // good body holds 151 bits after its mark, which leaves the top bit of the last byte as its
    // only padding; setting 0x80 changes nothing else.
    auto with = [&](auto edit) {
        auto body = good;
        edit(body);
        return body;
    };
    std::vector<std::uint8_t> badRotation;
    {
        StreamSchema rot;
        rot.fields = {PackedField::Rotation};
        // Index 3 dropped, all three others at the top step: far from a unit quaternion.
        badRotation = {rot.Fingerprint(), 0xff, 0xff, 0xff, 0xff};
        ValueArray out;
        EXPECT_FALSE(UnpackStream(badRotation, &rot, out));
    }
    std::vector<std::uint8_t> positionPastBounds;
    {
        StreamSchema pos;
        pos.fields = {PackedField::Position};
        pos.bounds = PackedBounds{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};  // 500 steps in 9 bits: 511 is past the end
        // Three axes of 9 bits make 27, so three full bytes and the low 3 bits of a fourth are
        // set, and each axis reads 511.
        positionPastBounds = {pos.Fingerprint(), 0xff, 0xff, 0xff, 0x07};
        ValueArray out;
        EXPECT_FALSE(UnpackStream(positionPastBounds, &pos, out));
        // 500 is 0x1f4. Laid out as 500 + (500 << 9) + (500 << 18) it makes 0x07d3e9f4, stored low
        // byte first. Accepting it shows that the limit itself is legal, so the refusal of 511 is
        // not just a malformed body.
        positionPastBounds = {pos.Fingerprint(), 0xf4, 0xe9, 0xd3, 0x07};  // 500 on every axis: the corner
        EXPECT_TRUE(UnpackStream(positionPastBounds, &pos, out));
    }

    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        const StreamSchema* declared;
    };
    // The handmade rows go past one limit each. 0x40000000 is the float 2, giving a quaternion of
    // length 2, and 0x7fc00000 is a NaN. A stick axis has 126 steps, 0 to 126, so 127 fits its 7
    // bits but names no step. The truncated angle needs 14 bits, while the 4-byte body has 11 left
    // after its 21-bit header. An inline schema is also refused when it differs from the declared
    // one.
    const Case cases[] = {
        {"empty", {}, &schema},
        {"no declared schema", good, nullptr},
        {"another schema's mark", good, &other},
        {"truncated", with([](auto& b) { b.pop_back(); }), &schema},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), &schema},
        {"nonzero padding", with([](auto& b) { b.back() |= 0x80; }), &schema},
        {"inline schema with a field code past the last", BodyBits().Put(0, 8).Put(1, 8).Put(31, 5).Bytes(),
         nullptr},
        {"inline schema with too many fields", {0, 65}, nullptr},
        {"inline schema other than the declared", BodyBits::Inline({PackedField::Int}).Put(0, 8).Bytes(),
         &schema},
        {"overlong varint", BodyBits::Inline({PackedField::Int}).Put(0x80, 8).Put(0x00, 8).Bytes(), nullptr},
        {"text past the end", BodyBits::Inline({PackedField::Text}).Put(5, 8).Put('a', 8).Bytes(), nullptr},
        {"text not UTF-8", BodyBits::Inline({PackedField::Text}).Put(1, 8).Put(0xff, 8).Bytes(), nullptr},
        {"float NaN", BodyBits::Inline({PackedField::Float}).Put(0x7fc00000, 32).Bytes(), nullptr},
        {"quaternion not unit",
         BodyBits::Inline({PackedField::Quat}).Put(0, 32).Put(0, 32).Put(0, 32).Put(0x40000000, 32).Bytes(),
         nullptr},
        {"stick axis past its last step",
         BodyBits::Inline({PackedField::UnitVec3}).Put(127, 7).Put(0, 14).Bytes(), nullptr},
        // 8,000 steps of 1 cm/s in 13 bits: 8,001 and up are past +40 m/s.
        {"slow velocity past its range",
         BodyBits::Inline({PackedField::SlowVelocity}).Put(8001, 13).Put(0, 26).Bytes(), nullptr},
        {"low rotation far from unit",
         BodyBits::Inline({PackedField::LowRotation}).Put(0, 2).Put(0x1fffff, 21).Bytes(), nullptr},
        {"angle truncated", BodyBits::Inline({PackedField::Angle}).Put(0, 6).Bytes(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds a value beforehand to show that a refused body neither clears the output nor
        // leaves the fields decoded so far in it.
        ValueArray out{Value(42)};
        EXPECT_FALSE(UnpackStream(c.body, c.declared, out));
        EXPECT_EQ(out, ValueArray{Value(42)});  // untouched
    }
}

TEST(PackedStream, SmallRangeFieldsRoundTripWithinTheirSteps) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signedUnit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> degrees(-180.0f, 180.0f);
    std::uniform_real_distribution<float> speed(-MaxSlowSpeed, MaxSlowSpeed);
    // One field kind under test: make draws a random value within the field's range, and error
    // measures the read value against the written one in the unit that bound uses.
    struct Case {
        const char* name;
        PackedField field;
        std::function<Value()> make;
        std::function<float(const Value&, const Value&)> error;
        float bound;  // half a step, plus float rounding
    };
    // These helpers dereference As without a check. That holds because the loop below asserts
    // equal kinds before it calls error.
    const auto floatError = [](const Value& a, const Value& b) {
        return std::abs(*a.As<float>() - *b.As<float>());
    };
    const auto vecError = [](const Value& a, const Value& b) {
        return MaxAxisError(*a.As<Vec3>(), *b.As<Vec3>());
    };
    const auto rotError = [](const Value& a, const Value& b) {
        return AngleBetween(*a.As<Quat>(), *b.As<Quat>());
    };
    // Bounds follow from the steps. A unit float has 255 steps, so half of one is 0.5 / 255. A
    // stick axis spans 2 in 126 steps, so half of one is 1 / 126. Angles and headings split 360
    // degrees into 16384, about 0.011 degrees for half a step, and compare the short way round
    // because -180 and 180 are the same angle. The low rotation bound is in radians: 0.035 is two
    // degrees.
    const Case cases[] = {
        {"unit float", PackedField::UnitFloat, [&] { return Value(unit(rng)); }, floatError,
         0.5f / 255 + 1e-6f},
        {"angle", PackedField::Angle, [&] { return Value(degrees(rng)); },
         [](const Value& a, const Value& b) { return AngleError(*a.As<float>(), *b.As<float>()); },
         0.5f * 360.0f / 16384 + 1e-4f},
        {"stick", PackedField::UnitVec3,
         [&] {
             return Value(Vec3{signedUnit(rng), signedUnit(rng), signedUnit(rng)});
         },
         vecError, 1.0f / 126 + 1e-6f},
        {"slow velocity", PackedField::SlowVelocity,
         [&] {
             return Value(Vec3{speed(rng), speed(rng), speed(rng)});
         },
         vecError, 0.0051f},
        {"heading", PackedField::Yaw, [&] { return Value(AboutY(degrees(rng))); },
         [](const Value& a, const Value& b) {
             return AngleError(HeadingOf(*a.As<Quat>()), HeadingOf(*b.As<Quat>()));
         },
         0.5f * 360.0f / 16384 + 1e-4f},
        // Seven-bit components: within two degrees.
        {"low rotation", PackedField::LowRotation,
         [&] {
             return Value(
                 Normalised(Quat{signedUnit(rng), signedUnit(rng), signedUnit(rng), signedUnit(rng)}));
         },
         rotError, 0.035f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSchema schema;
        schema.fields = {c.field};
        // Keeps the largest error of the 2000 draws, so each field is judged once by its worst
        // case.
        float worst = 0;
        for (int i = 0; i < 2000; ++i) {
            const Value v = c.make();
            std::vector<std::uint8_t> body;
            ASSERT_TRUE(PackStream(schema, {v}, false, body));
            ValueArray back;
            ASSERT_TRUE(UnpackStream(body, &schema, back));
            ASSERT_EQ(back.size(), 1u);
            ASSERT_EQ(back[0].Kind(), v.Kind());  // the game's typed reads see the plain kind
            worst = std::max(worst, c.error(back[0], v));
            if (const Quat* q = back[0].As<Quat>()) {
                ASSERT_NEAR(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w, 1.0f, 1e-5f);
            }
        }
        EXPECT_LE(worst, c.bound);
    }
}

TEST(PackedStream, SmallRangeFieldsClampAndKeepTheirExactPoints) {
    struct Case {
        const char* name;
        PackedField field;
        Value written;
        Value read;
    };
    // Compared exactly, not within a step. An even number of steps makes rest exact: on a stick
    // axis 0 is step 63 of 126. Angles wrap where the other fields clamp, so 450 comes back as 450
    // - 360 = 90.
    const Case cases[] = {
        {"amount over one", PackedField::UnitFloat, Value(1.7f), Value(1.0f)},
        {"amount under zero", PackedField::UnitFloat, Value(-0.2f), Value(0.0f)},
        {"stick past its ends, at rest on one axis", PackedField::UnitVec3, Value(Vec3{3, -2, 0}),
         Value(Vec3{1, -1, 0})},
        {"slow velocity past its range", PackedField::SlowVelocity, Value(Vec3{100, -100, 0}),
         Value(Vec3{MaxSlowSpeed, -MaxSlowSpeed, 0})},
        {"angle past a turn wraps", PackedField::Angle, Value(450.0f), Value(90.0f)},
        {"angle at rest", PackedField::Angle, Value(0.0f), Value(0.0f)},
        {"no turn", PackedField::Yaw, Value(Quat{}), Value(Quat{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSchema schema;
        schema.fields = {c.field};
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(PackStream(schema, {c.written}, false, body));
        ValueArray back;
        ASSERT_TRUE(UnpackStream(body, &schema, back));
        EXPECT_EQ(back, ValueArray{c.read});
    }
}

TEST(PackedStream, HeadingDropsTiltAndRefusesWhatIsNotARotation) {
    StreamSchema schema;
    schema.fields = {PackedField::Yaw};
    // 30 degrees about +y, then tilted 20 degrees about the body's own x: the heading stays 30.
    const Quat yaw = AboutY(30);
    // Half of the 20 degree tilt, in radians.
    const double t = 20 * 3.14159265358979323846 / 360.0;
    const Quat tilt{static_cast<float>(std::sin(t)), 0, 0, static_cast<float>(std::cos(t))};
    // The product yaw * tilt. With the tilt on the right it turns about the body's own x axis, not
    // the world's. Its y and w are yaw.y and yaw.w, both multiplied by tilt.w, so their ratio, and
    // with it the heading, stays that of the yaw alone.
    const Quat tilted = Normalised(Quat{yaw.w * tilt.x + yaw.x * tilt.w + yaw.y * tilt.z - yaw.z * tilt.y,
                                        yaw.w * tilt.y - yaw.x * tilt.z + yaw.y * tilt.w + yaw.z * tilt.x,
                                        yaw.w * tilt.z + yaw.x * tilt.y - yaw.y * tilt.x + yaw.z * tilt.w,
                                        yaw.w * tilt.w - yaw.x * tilt.x - yaw.y * tilt.y - yaw.z * tilt.z});
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(PackStream(schema, {Value(tilted)}, false, body));
    ValueArray back;
    ASSERT_TRUE(UnpackStream(body, &schema, back));
    EXPECT_LT(AngleError(HeadingOf(*back[0].As<Quat>()), 30.0f), 0.5f * 360.0f / 16384 + 1e-4f);
    // Emptied once for all the refusals below, so the last check proves that none of them wrote
    // anything.
    body.clear();
    EXPECT_FALSE(PackStream(schema, {Value(Quat{0, 0, 0, 2})}, false, body));
    EXPECT_FALSE(PackStream(schema, {Value(Quat{0, std::nanf(""), 0, 1})}, false, body));
    schema.fields = {PackedField::UnitVec3};
    // Infinity is refused even though a finite 3 on the same field would be clamped to 1.
    EXPECT_FALSE(PackStream(schema, {Value(Vec3{0, INFINITY, 0})}, false, body));
    schema.fields = {PackedField::Angle};
    EXPECT_FALSE(PackStream(schema, {Value(std::nanf(""))}, false, body));
    EXPECT_TRUE(body.empty());
}

TEST(PackedStream, RandomBytesNeverCrashOrYieldInvalidValues) {
    const StreamSchema schema = CharacterSchema();
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 23 and so include the 20 bytes of a real character body.
        std::vector<std::uint8_t> body(rng() % 24);
        for (auto& b : body) {
            b = static_cast<std::uint8_t>(rng());
        }
        // Half of the bodies get the right mark. A random first byte would match it about once in
        // 256 tries, and the field decoding behind it would hardly be reached.
        if (!body.empty() && i % 2 == 0) {
            body[0] = schema.Fingerprint();
        }
        ValueArray out;
        // Each third body is read without a declared schema, where only an inline one can decode.
        // A refusal is a pass; whatever does decode must hold unit quaternions.
        if (UnpackStream(body, i % 3 == 0 ? nullptr : &schema, out)) {
            for (const Value& v : out) {
                if (const Quat* q = v.As<Quat>()) {
                    EXPECT_NEAR(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w, 1.0f, 1e-3f);
                }
            }
        }
    }
}

}  // namespace
}  // namespace net
