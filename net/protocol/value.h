// value.h -- the typed values the game sends: scalars, text, vectors, arrays and property tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

/// Rotation as x, y, z, w; the engine layer converts to its own type.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quat&) const = default;
};

struct Value;
struct TextEntry;
struct ByteEntry;

using ValueArray = std::vector<Value>;

/// A property table keyed by text, in insertion order; keys are unique.
struct TextTable {
    std::vector<TextEntry> entries;

    const Value* Find(std::string_view key) const;
    Value* Find(std::string_view key);
    /// Replaces the value of key or appends a new entry.
    void Set(std::string_view key, Value value);
    bool Erase(std::string_view key);
    std::size_t Size() const;
    bool Empty() const;
    bool operator==(const TextTable&) const;
};

/// A property table keyed by a byte, in insertion order; keys are unique.
struct ByteTable {
    std::vector<ByteEntry> entries;

    const Value* Find(std::uint8_t key) const;
    void Set(std::uint8_t key, Value value);
    std::size_t Size() const;
    bool operator==(const ByteTable&) const;
};

/// The kinds of Value, in the order of the variant's alternatives.
enum class ValueKind : std::uint8_t {
    Null,
    Bool,
    Byte,
    Int,
    Long,
    Float,
    Double,
    Text,
    Vec3,
    Quat,
    Array,
    TextTable,
    ByteTable,
};

struct Value {
    using Storage = std::variant<std::monostate, bool, std::uint8_t, std::int32_t, std::int64_t, float,
                                 double, std::string, Vec3, Quat, ValueArray, TextTable, ByteTable>;
    Storage data;

    // Defined below, once the table entries are complete types.
    Value();
    Value(std::nullptr_t);
    Value(bool v);
    Value(std::uint8_t v);
    Value(std::int32_t v);
    Value(std::int64_t v);
    Value(float v);
    Value(double v);
    Value(std::string v);
    Value(const char* v);
    Value(Vec3 v);
    Value(Quat v);
    Value(ValueArray v);
    Value(TextTable v);
    Value(ByteTable v);

    ValueKind Kind() const { return static_cast<ValueKind>(data.index()); }
    bool IsNull() const { return Kind() == ValueKind::Null; }

    /// The held value if it has type T, else nullptr. No conversion between kinds.
    template <typename T>
    const T* As() const {
        return std::get_if<T>(&data);
    }
    template <typename T>
    T* As() {
        return std::get_if<T>(&data);
    }

    bool operator==(const Value& other) const { return data == other.data; }
};

struct TextEntry {
    std::string key;
    Value value;
    bool operator==(const TextEntry&) const = default;
};

struct ByteEntry {
    std::uint8_t key = 0;
    Value value;
    bool operator==(const ByteEntry&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool v) : data(v) {}
inline Value::Value(std::uint8_t v) : data(v) {}
inline Value::Value(std::int32_t v) : data(v) {}
inline Value::Value(std::int64_t v) : data(v) {}
inline Value::Value(float v) : data(v) {}
inline Value::Value(double v) : data(v) {}
inline Value::Value(std::string v) : data(std::move(v)) {}
inline Value::Value(const char* v) : data(std::string(v)) {}
inline Value::Value(Vec3 v) : data(v) {}
inline Value::Value(Quat v) : data(v) {}
inline Value::Value(ValueArray v) : data(std::move(v)) {}
inline Value::Value(TextTable v) : data(std::move(v)) {}
inline Value::Value(ByteTable v) : data(std::move(v)) {}

inline std::size_t TextTable::Size() const {
    return entries.size();
}
inline bool TextTable::Empty() const {
    return entries.empty();
}
inline std::size_t ByteTable::Size() const {
    return entries.size();
}

const char* ToString(ValueKind kind);

}  // namespace net
