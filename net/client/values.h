// values.h -- conversions between the wire's Value and the engine's types, for RPCs, streams and properties.
//
// Reading is strict: a value converts only to the type it was written as (an Int never reads as a float),
// so a mistyped message is caught instead of being silently reinterpreted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math/math.h"
#include "net/protocol/value.h"

namespace net {

inline Vec3 ToNet(engine::Vec3 v) {
    return Vec3{v.x, v.y, v.z};
}
inline Quat ToNet(engine::Quat q) {
    return Quat{q.x, q.y, q.z, q.w};
}
inline engine::Vec3 ToEngine(Vec3 v) {
    return engine::Vec3{v.x, v.y, v.z};
}
inline engine::Quat ToEngine(Quat q) {
    return engine::Quat{q.w, q.x, q.y, q.z};
}

namespace detail {
template <class T>
inline constexpr bool IsVector = false;
template <class T, class A>
inline constexpr bool IsVector<std::vector<T, A>> = true;
template <class>
inline constexpr bool AlwaysFalse = false;
}  // namespace detail

/// The Value a game value travels as. Supported: bool, std::uint8_t, std::int32_t (int), std::int64_t,
/// float, double, text, engine and wire vectors and quaternions, property tables, value arrays, and
/// std::vector of any of these.
template <class T>
Value ToValue(T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Value>) {
        return std::forward<T>(value);
    } else if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, std::uint8_t> ||
                         std::is_same_v<D, std::int32_t> || std::is_same_v<D, std::int64_t> ||
                         std::is_same_v<D, float> || std::is_same_v<D, double> || std::is_same_v<D, Vec3> ||
                         std::is_same_v<D, Quat> || std::is_same_v<D, TextTable> ||
                         std::is_same_v<D, ValueArray>) {
        return Value(std::forward<T>(value));
    } else if constexpr (std::is_same_v<D, std::string>) {
        return Value(std::forward<T>(value));
    } else if constexpr (std::is_convertible_v<D, std::string_view>) {
        return Value(std::string(std::string_view(value)));
    } else if constexpr (std::is_same_v<D, engine::Vec3> || std::is_same_v<D, engine::Quat>) {
        return Value(ToNet(value));
    } else if constexpr (detail::IsVector<D>) {
        ValueArray out;
        out.reserve(value.size());
        for (const auto& e : value) {
            out.push_back(ToValue(e));
        }
        return Value(std::move(out));
    } else {
        static_assert(detail::AlwaysFalse<D>, "this type cannot travel as a network value");
    }
}

/// The value as T when it was written as T; nothing otherwise (arrays: when every element is a T).
template <class T>
std::optional<T> FromValue(const Value& value) {
    if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else if constexpr (std::is_same_v<T, engine::Vec3> || std::is_same_v<T, engine::Quat>) {
        using Wire = std::conditional_t<std::is_same_v<T, engine::Vec3>, Vec3, Quat>;
        if (const Wire* w = value.As<Wire>()) {
            return ToEngine(*w);
        }
        return std::nullopt;
    } else if constexpr (detail::IsVector<T> && !std::is_same_v<T, ValueArray>) {
        const ValueArray* array = value.As<ValueArray>();
        if (array == nullptr) {
            return std::nullopt;
        }
        T out;
        out.reserve(array->size());
        for (const Value& e : *array) {
            auto element = FromValue<typename T::value_type>(e);
            if (!element) {
                return std::nullopt;
            }
            out.push_back(std::move(*element));
        }
        return out;
    } else {
        if (const T* v = value.As<T>()) {
            return *v;
        }
        return std::nullopt;
    }
}

/// A short name of the type a reader expected, for warnings.
template <class T>
const char* ExpectedTypeName() {
    if constexpr (std::is_same_v<T, Value>) {
        return "Value";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "Bool";
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "Byte";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return "Int";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "Long";
    } else if constexpr (std::is_same_v<T, float>) {
        return "Float";
    } else if constexpr (std::is_same_v<T, double>) {
        return "Double";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "Text";
    } else if constexpr (std::is_same_v<T, engine::Vec3> || std::is_same_v<T, Vec3>) {
        return "Vec3";
    } else if constexpr (std::is_same_v<T, engine::Quat> || std::is_same_v<T, Quat>) {
        return "Quat";
    } else if constexpr (std::is_same_v<T, TextTable>) {
        return "TextTable";
    } else if constexpr (std::is_same_v<T, ByteTable>) {
        return "ByteTable";
    } else if constexpr (detail::IsVector<T>) {
        return "Array";
    } else {
        static_assert(detail::AlwaysFalse<T>, "this type cannot travel as a network value");
    }
}

/// A value kind's name as the warnings spell it, matching ExpectedTypeName.
inline const char* KindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null:
            return "Null";
        case ValueKind::Bool:
            return "Bool";
        case ValueKind::Byte:
            return "Byte";
        case ValueKind::Int:
            return "Int";
        case ValueKind::Long:
            return "Long";
        case ValueKind::Float:
            return "Float";
        case ValueKind::Double:
            return "Double";
        case ValueKind::Text:
            return "Text";
        case ValueKind::Vec3:
            return "Vec3";
        case ValueKind::Quat:
            return "Quat";
        case ValueKind::Array:
            return "Array";
        case ValueKind::TextTable:
            return "TextTable";
        case ValueKind::ByteTable:
            return "ByteTable";
    }
    return "?";
}

/// A property read as T; nothing when missing or of another type.
template <class T>
std::optional<T> GetProperty(const TextTable& table, std::string_view key) {
    const Value* v = table.Find(key);
    return v == nullptr ? std::nullopt : FromValue<T>(*v);
}

}  // namespace net
