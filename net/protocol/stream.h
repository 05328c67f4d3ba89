// stream.h -- write, read and measure streams: one Serialize(Stream&) per message serves all three.
//
// Integers are LEB128 varints of (value - min), so a ranged field costs as few bytes as its value needs;
// reading checks every range, every length against the bytes left, and never reads past the buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/protocol/value.h"

namespace net {

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

/// Returns false from the enclosing Serialize when a step fails.
#define NET_SERIALIZE(expr) \
    do {                    \
        if (!(expr)) {      \
            return false;   \
        }                   \
    } while (0)

/// Appends to a caller-owned buffer, which keeps its capacity between messages.
class WriteStream {
public:
    static constexpr bool IsWriting = true;
    static constexpr bool IsReading = false;

    explicit WriteStream(std::vector<std::uint8_t>& out) : m_out(out) {}

    bool Bytes(void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
        return true;
    }
    bool Byte(std::uint8_t& b) {
        m_out.push_back(b);
        return true;
    }
    std::size_t Remaining() const { return std::numeric_limits<std::size_t>::max(); }

private:
    std::vector<std::uint8_t>& m_out;
};

/// Reads from a byte span; any attempt past its end fails and leaves the stream failed.
class ReadStream {
public:
    static constexpr bool IsWriting = false;
    static constexpr bool IsReading = true;

    explicit ReadStream(std::span<const std::uint8_t> data) : m_data(data) {}

    bool Bytes(void* data, std::size_t size) {
        if (size > m_data.size() - m_pos) {
            m_pos = m_data.size();
            return false;
        }
        if (size != 0) {
            std::memcpy(data, m_data.data() + m_pos, size);
        }
        m_pos += size;
        return true;
    }
    bool Byte(std::uint8_t& b) {
        if (m_pos >= m_data.size()) {
            return false;
        }
        b = m_data[m_pos++];
        return true;
    }
    bool Skip(std::size_t size) {
        if (size > m_data.size() - m_pos) {
            return false;
        }
        m_pos += size;
        return true;
    }
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    std::size_t Position() const { return m_pos; }
    bool AtEnd() const { return m_pos == m_data.size(); }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

/// Counts the bytes a write would produce.
class MeasureStream {
public:
    static constexpr bool IsWriting = true;  // reads field values like a writer
    static constexpr bool IsReading = false;

    bool Bytes(void*, std::size_t size) {
        m_size += size;
        return true;
    }
    bool Byte(std::uint8_t&) {
        ++m_size;
        return true;
    }
    std::size_t Remaining() const { return std::numeric_limits<std::size_t>::max(); }
    std::size_t Size() const { return m_size; }

private:
    std::size_t m_size = 0;
};

/// Unsigned varint in [0, max]. Rejects overlong encodings on read so each value has one form.
template <typename Stream>
bool SerializeVarint(Stream& s, std::uint64_t& value, std::uint64_t max) {
    if constexpr (Stream::IsWriting) {
        if (value > max) {
            return false;
        }
        std::uint64_t v = value;
        do {
            std::uint8_t b = static_cast<std::uint8_t>(v & 0x7f);
            v >>= 7;
            if (v != 0) {
                b |= 0x80;
            }
            NET_SERIALIZE(s.Byte(b));
        } while (v != 0);
        return true;
    } else {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            NET_SERIALIZE(s.Byte(b));
            if (shift == 63 && b > 1) {
                return false;
            }
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                if (b == 0 && shift != 0) {
                    return false;  // overlong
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
}

/// An integer of any width in [min, max]. Ranges from 0 up send the varint of (value - min); ranges that
/// reach below 0 send the zigzag varint of the value, so small magnitudes stay small either way.
template <typename Stream, typename T>
bool SerializeInt(Stream& s, T& value, std::int64_t min, std::int64_t max) {
    static_assert(std::is_integral_v<T>);
    const bool zigzag = min < 0;
    const std::uint64_t span = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    std::uint64_t raw = 0;
    if constexpr (Stream::IsWriting) {
        const auto v = static_cast<std::int64_t>(value);
        if (v < min || v > max) {
            return false;
        }
        raw = zigzag ? (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)
                     : static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(min);
    }
    NET_SERIALIZE(SerializeVarint(s, raw, zigzag ? std::numeric_limits<std::uint64_t>::max() : span));
    if constexpr (Stream::IsReading) {
        std::int64_t v = 0;
        if (zigzag) {
            v = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
        } else {
            v = static_cast<std::int64_t>(raw + static_cast<std::uint64_t>(min));
        }
        if (v < min || v > max) {
            return false;
        }
        value = static_cast<T>(v);
    }
    return true;
}

template <typename Stream, typename E>
bool SerializeEnum(Stream& s, E& value, E last) {
    auto raw = static_cast<std::uint64_t>(value);
    NET_SERIALIZE(SerializeVarint(s, raw, static_cast<std::uint64_t>(last)));
    value = static_cast<E>(raw);
    return true;
}

template <typename Stream>
bool SerializeBool(Stream& s, bool& value) {
    std::uint8_t b = value ? 1 : 0;
    NET_SERIALIZE(s.Byte(b));
    if (b > 1) {
        return false;
    }
    value = b == 1;
    return true;
}

template <typename Stream, typename T>
bool SerializeRaw(Stream& s, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return s.Bytes(&value, sizeof(T));
}

/// Whether text is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// UTF-8 text of at most maxBytes bytes.
template <typename Stream>
bool SerializeString(Stream& s, std::string& value, std::size_t maxBytes) {
    std::uint64_t size = value.size();
    NET_SERIALIZE(SerializeVarint(s, size, maxBytes));
    if constexpr (Stream::IsReading) {
        if (size > s.Remaining()) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        NET_SERIALIZE(s.Bytes(value.data(), value.size()));
        return IsValidUtf8(value);
    } else {
        return s.Bytes(value.data(), value.size());
    }
}

/// Opaque bytes of at most maxBytes (voice frames).
template <typename Stream>
bool SerializeBlob(Stream& s, std::vector<std::uint8_t>& value, std::size_t maxBytes) {
    std::uint64_t size = value.size();
    NET_SERIALIZE(SerializeVarint(s, size, maxBytes));
    if constexpr (Stream::IsReading) {
        if (size > s.Remaining()) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
    }
    return s.Bytes(value.data(), value.size());
}

/// Bounds that hold for every Value on the wire.
struct ValueLimits {
    static constexpr int MaxDepth = 8;
    static constexpr std::size_t MaxTextBytes = 4096;
    static constexpr std::size_t MaxCount = 1024;  // elements of an array or entries of a table
    static constexpr std::size_t MaxKeyBytes = 64;
};

/// Wire tags of Value kinds; one byte before every value.
enum class ValueTag : std::uint8_t {
    Null = 0,
    False = 1,
    True = 2,
    Byte = 3,
    Int = 4,
    Long = 5,
    Float = 6,
    Double = 7,
    Text = 8,
    Vec3 = 9,
    Quat = 10,
    Array = 11,
    TextTable = 12,
    ByteTable = 13,
};

bool SerializeValue(WriteStream& s, Value& value, int depth = 0);
bool SerializeValue(ReadStream& s, Value& value, int depth = 0);
bool SerializeValue(MeasureStream& s, Value& value, int depth = 0);

/// A count that is also bounded by the bytes left: every element takes at least one byte.
template <typename Stream>
bool SerializeCount(Stream& s, std::size_t& count, std::size_t max) {
    std::uint64_t c = count;
    NET_SERIALIZE(SerializeVarint(s, c, max));
    if constexpr (Stream::IsReading) {
        if (c > s.Remaining()) {
            return false;
        }
        count = static_cast<std::size_t>(c);
    }
    return true;
}

template <typename Stream>
bool SerializeArray(Stream& s, ValueArray& values, std::size_t maxCount, int depth = 0) {
    std::size_t count = values.size();
    NET_SERIALIZE(SerializeCount(s, count, maxCount));
    if constexpr (Stream::IsReading) {
        values.resize(count);
    }
    for (auto& v : values) {
        NET_SERIALIZE(SerializeValue(s, v, depth + 1));
    }
    return true;
}

template <typename Stream>
bool SerializeTable(Stream& s, TextTable& table, std::size_t maxCount, int depth = 0) {
    std::size_t count = table.entries.size();
    NET_SERIALIZE(SerializeCount(s, count, maxCount));
    if constexpr (Stream::IsReading) {
        table.entries.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto& e = table.entries[i];
        NET_SERIALIZE(SerializeString(s, e.key, ValueLimits::MaxKeyBytes));
        NET_SERIALIZE(SerializeValue(s, e.value, depth + 1));
    }
    if constexpr (Stream::IsReading) {
        // Duplicate keys are malformed; sorted, so a table of many keys costs n log n, not n squared.
        std::vector<std::string_view> keys;
        keys.reserve(count);
        for (const auto& e : table.entries) {
            keys.push_back(e.key);
        }
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
            return false;
        }
    }
    return true;
}

template <typename Stream>
bool SerializeStrings(Stream& s, std::vector<std::string>& values, std::size_t maxCount,
                      std::size_t maxBytes) {
    std::size_t count = values.size();
    NET_SERIALIZE(SerializeCount(s, count, maxCount));
    if constexpr (Stream::IsReading) {
        values.resize(count);
    }
    for (auto& v : values) {
        NET_SERIALIZE(SerializeString(s, v, maxBytes));
    }
    return true;
}

}  // namespace net
