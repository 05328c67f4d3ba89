// fuzz_packed_stream.cpp -- any state body decodes or fails cleanly; what decodes is valid and travels again.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "net/protocol/packed_stream.h"

namespace {

const net::StreamSchema& Declared() {
    static const net::StreamSchema schema = [] {
        net::StreamSchema s;
        using F = net::PackedField;
        s.fields = {F::Position,  F::Rotation, F::Velocity, F::Bool,         F::Int,         F::Text,
                    F::UnitFloat, F::Angle,    F::UnitVec3, F::SlowVelocity, F::LowRotation, F::Yaw};
        return s;
    }();
    return schema;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    for (const net::StreamSchema* declared : {&Declared(), static_cast<const net::StreamSchema*>(nullptr)}) {
        net::ValueArray values;
        if (!net::UnpackStream(body, declared, values)) {
            continue;
        }
        for (const net::Value& v : values) {
            if (const net::Quat* q = v.As<net::Quat>()) {
                Check(std::abs(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w - 1.0f) < 1e-3f);
            }
        }
        // What a receiver accepted, a sender can send: with the schema it came in, it packs again, and the
        // plain kinds of an inline schema come back unchanged.
        const bool inlineSchema = size > 0 && data[0] == 0;
        net::StreamSchema schema;
        if (inlineSchema) {
            auto recorded = net::RecordSchema(values);
            if (!recorded) {
                continue;  // an inline schema may name quantised fields; only plain ones record
            }
            schema = *recorded;
        } else {
            schema = *declared;
        }
        std::vector<std::uint8_t> again;
        Check(net::PackStream(schema, values, inlineSchema, again));
        net::ValueArray back;
        Check(net::UnpackStream(again, inlineSchema ? nullptr : declared, back));
        Check(back.size() == values.size());
        if (inlineSchema) {
            Check(back == values);
        }
    }
    return 0;
}
