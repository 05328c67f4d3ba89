// Compact stream bodies: round trips within the quantisation steps, sizes, and hostile bodies.
#include "net/protocol/packed_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "net/protocol/stream.h"

namespace net {
namespace {

StreamSchema CharacterSchema() {
    StreamSchema s;
    s.fields = {PackedField::Position, PackedField::Rotation, PackedField::Velocity, PackedField::Bool,
                PackedField::Byte};
    return s;
}

float AngleBetween(Quat a, Quat b) {
    const double dot =
        std::abs(double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z + double{a.w} * b.w);
    return static_cast<float>(2.0 * std::acos(std::min(1.0, dot)));
}

Quat Normalised(Quat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}

TEST(PackedStream, QuantisedFieldsRoundTripWithinTheirSteps) {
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
    EXPECT_LT(packed * 2, tagged.Size());
}

TEST(PackedStream, OutOfBoundsValuesAreClampedWhenWritten) {
    StreamSchema schema;
    schema.fields = {PackedField::Position, PackedField::Velocity};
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
        std::vector<std::uint8_t> body{9};
        EXPECT_FALSE(PackStream(schema, c.values, false, body));
        EXPECT_EQ(body, std::vector<std::uint8_t>{9});  // untouched
    }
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
    ASSERT_NE(other.Fingerprint(), schema.Fingerprint());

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
        positionPastBounds = {pos.Fingerprint(), 0xff, 0xff, 0xff, 0x07};
        ValueArray out;
        EXPECT_FALSE(UnpackStream(positionPastBounds, &pos, out));
        positionPastBounds = {pos.Fingerprint(), 0xf4, 0xe9, 0xd3, 0x07};  // 500 on every axis: the corner
        EXPECT_TRUE(UnpackStream(positionPastBounds, &pos, out));
    }

    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        const StreamSchema* declared;
    };
    const Case cases[] = {
        {"empty", {}, &schema},
        {"no declared schema", good, nullptr},
        {"another schema's mark", good, &other},
        {"truncated", with([](auto& b) { b.pop_back(); }), &schema},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), &schema},
        {"nonzero padding", with([](auto& b) { b.back() |= 0x80; }), &schema},
        {"inline schema with a field code past the last", {0, 1, 0x0f}, nullptr},
        {"inline schema with too many fields", {0, 65}, nullptr},
        {"inline schema other than the declared", {0, 1, 0x02, 0x00}, &schema},
        {"overlong varint", {0, 2, 0x22, 0x80, 0x00, 0x00}, nullptr},
        {"text past the end", {0, 2, 0x06, 0x05, 'a'}, nullptr},
        {"text not UTF-8", {0, 2, 0x06, 0x01, 0xff, 0x00}, nullptr},
        {"float NaN", {0, 2, 0x04, 0x00, 0x00, 0xc0, 0x7f, 0x00}, nullptr},
        {"quaternion not unit", {0, 2, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueArray out{Value(42)};
        EXPECT_FALSE(UnpackStream(c.body, c.declared, out));
        EXPECT_EQ(out, ValueArray{Value(42)});  // untouched
    }
}

TEST(PackedStream, RandomBytesNeverCrashOrYieldInvalidValues) {
    const StreamSchema schema = CharacterSchema();
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> body(rng() % 24);
        for (auto& b : body) {
            b = static_cast<std::uint8_t>(rng());
        }
        if (!body.empty() && i % 2 == 0) {
            body[0] = schema.Fingerprint();
        }
        ValueArray out;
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
