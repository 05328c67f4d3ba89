// value.cpp -- property tables and the tagged wire form of Value.
#include "net/protocol/value.h"

#include "net/protocol/stream.h"

namespace net {

// Keeps property tables as plain lists searched from the front, and turns a Value into tagged
// bytes and back. SerializeValueImpl does the writing, measuring and reading; arrays and tables
// call SerializeValue again for each element with a greater depth, until the limit stops them.
// Table order is part of the data: it is kept on the wire and counts in comparisons.
const Value* TextTable::Find(std::string_view key) const {
    for (const auto& e : entries) {
        if (e.key == key) {
            return &e.value;
        }
    }
    return nullptr;
}

// The pointer leads into the entries vector, so a Set that appends or an Erase can invalidate it.
Value* TextTable::Find(std::string_view key) {
    for (auto& e : entries) {
        if (e.key == key) {
            return &e.value;
        }
    }
    return nullptr;
}

// A replaced value keeps its place in the order. A null value is stored like any other here;
// removing keys on null is the job of ApplyPropertyChanges.
void TextTable::Set(std::string_view key, Value value) {
    if (Value* v = Find(key)) {
        *v = std::move(value);
        return;
    }
    entries.push_back(TextEntry{std::string(key), std::move(value)});
}

// The entries behind the erased one move up, so the remaining order is unchanged. Returns false
// when the key is absent.
bool TextTable::Erase(std::string_view key) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->key == key) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

// Compares entry by entry, so the same pairs inserted in a different order are unequal.
bool TextTable::operator==(const TextTable& other) const {
    return entries == other.entries;
}

const Value* ByteTable::Find(std::uint8_t key) const {
    for (const auto& e : entries) {
        if (e.key == key) {
            return &e.value;
        }
    }
    return nullptr;
}

void ByteTable::Set(std::uint8_t key, Value value) {
    for (auto& e : entries) {
        if (e.key == key) {
            e.value = std::move(value);
            return;
        }
    }
    entries.push_back(ByteEntry{key, std::move(value)});
}

bool ByteTable::operator==(const ByteTable& other) const {
    return entries == other.entries;
}

const char* ToString(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null:
            return "null";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::Byte:
            return "byte";
        case ValueKind::Int:
            return "int";
        case ValueKind::Long:
            return "long";
        case ValueKind::Float:
            return "float";
        case ValueKind::Double:
            return "double";
        case ValueKind::Text:
            return "text";
        case ValueKind::Vec3:
            return "vec3";
        case ValueKind::Quat:
            return "quat";
        case ValueKind::Array:
            return "array";
        case ValueKind::TextTable:
            return "text table";
        case ValueKind::ByteTable:
            return "byte table";
    }
    return "?";
}

// Decodes each sequence into a code point and then checks its range. For example E2 82 AC gives 2,
// then 0x82, then 0x20AC, which is in range for three bytes. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte with no lead before it, or a lead of F8 and above.
            return false;
        }
        // Must come before the loop below, which reads len - 1 bytes past the lead.
        if (n - i < len) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Smallest code point that needs each length, indexed by len. C0 80 decodes to 0, below
        // the 0x80 for two bytes, and is refused as overlong.
        static constexpr std::uint32_t MinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < MinForLength[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += len;
    }
    return true;
}

namespace {

// Writes or reads the count, then a raw key byte and a tagged value per entry. As repeated keys
// are refused on read, a table with more than 256 entries cannot be read back, whatever MaxCount
// allows.
template <typename Stream>
bool SerializeByteTable(Stream& s, ByteTable& table, int depth) {
    std::size_t count = table.entries.size();
    NET_SERIALIZE(SerializeCount(s, count, ValueLimits::MaxCount));
    if constexpr (Stream::IsReading) {
        table.entries.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto& e = table.entries[i];
        NET_SERIALIZE(s.Byte(e.key));
        if constexpr (Stream::IsReading) {
            // Compares with the keys already read, before spending work on the value, to keep keys
            // unique without going through Set.
            for (std::size_t j = 0; j < i; ++j) {
                if (table.entries[j].key == e.key) {
                    return false;
                }
            }
        }
        NET_SERIALIZE(SerializeValue(s, e.value, depth + 1));
    }
    return true;
}

ValueTag TagOf(const Value& v) {
    switch (v.Kind()) {
        case ValueKind::Null:
            return ValueTag::Null;
        case ValueKind::Bool:
            // A bool travels entirely in its tag, with no byte after it.
            return *v.As<bool>() ? ValueTag::True : ValueTag::False;
        case ValueKind::Byte:
            return ValueTag::Byte;
        case ValueKind::Int:
            return ValueTag::Int;
        case ValueKind::Long:
            return ValueTag::Long;
        case ValueKind::Float:
            return ValueTag::Float;
        case ValueKind::Double:
            return ValueTag::Double;
        case ValueKind::Text:
            return ValueTag::Text;
        case ValueKind::Vec3:
            return ValueTag::Vec3;
        case ValueKind::Quat:
            return ValueTag::Quat;
        case ValueKind::Array:
            return ValueTag::Array;
        case ValueKind::TextTable:
            return ValueTag::TextTable;
        case ValueKind::ByteTable:
            return ValueTag::ByteTable;
    }
    return ValueTag::Null;
}

// When reading, replaces whatever v held with a fresh T to fill in. When writing or measuring, the
// tag was taken from v itself, so As<T> finds the type and the dereference holds.
template <typename T, typename Stream>
T& Emplace(Stream&, Value& v) {
    if constexpr (Stream::IsReading) {
        v.data.template emplace<T>();
    }
    return *v.As<T>();
}

// Handles one value: its tag, then the content that tag calls for. On failure, bytes already
// written stay in the buffer and a value being read may be partly filled, so the caller has to
// discard the result.
template <typename Stream>
bool SerializeValueImpl(Stream& s, Value& v, int depth) {
    // Bounds the recursion that nested input can cause. Starting from depth 0, values at depths 0
    // to 8 pass and one at depth 9 fails, so a container at depth 8 must be empty.
    if (depth > ValueLimits::MaxDepth) {
        return false;
    }
    std::uint8_t tagByte = 0;
    if constexpr (Stream::IsWriting) {
        tagByte = static_cast<std::uint8_t>(TagOf(v));
    }
    NET_SERIALIZE(s.Byte(tagByte));
    switch (static_cast<ValueTag>(tagByte)) {
        case ValueTag::Null:
            if constexpr (Stream::IsReading) {
                v.data.template emplace<std::monostate>();
            }
            return true;
        case ValueTag::False:
        case ValueTag::True:
            if constexpr (Stream::IsReading) {
                v.data.template emplace<bool>(tagByte == static_cast<std::uint8_t>(ValueTag::True));
            }
            return true;
        case ValueTag::Byte:
            return s.Byte(Emplace<std::uint8_t>(s, v));
        case ValueTag::Int:
            // The range reaches below 0, so this is a zigzag varint: -1 is sent as 1 in one byte,
            // 100 as 200 in two. Long below always takes eight bytes.
            return SerializeInt(s, Emplace<std::int32_t>(s, v), std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max());
        case ValueTag::Long:
            return SerializeRaw(s, Emplace<std::int64_t>(s, v));
        case ValueTag::Float:
            return SerializeRaw(s, Emplace<float>(s, v));
        case ValueTag::Double:
            return SerializeRaw(s, Emplace<double>(s, v));
        case ValueTag::Text:
            return SerializeString(s, Emplace<std::string>(s, v), ValueLimits::MaxTextBytes);
        case ValueTag::Vec3: {
            auto& q = Emplace<Vec3>(s, v);
            return SerializeRaw(s, q.x) && SerializeRaw(s, q.y) && SerializeRaw(s, q.z);
        }
        case ValueTag::Quat: {
            auto& q = Emplace<Quat>(s, v);
            return SerializeRaw(s, q.x) && SerializeRaw(s, q.y) && SerializeRaw(s, q.z) &&
                   SerializeRaw(s, q.w);
        }
        case ValueTag::Array:
            return SerializeArray(s, Emplace<ValueArray>(s, v), ValueLimits::MaxCount, depth);
        case ValueTag::TextTable:
            return SerializeTable(s, Emplace<TextTable>(s, v), ValueLimits::MaxCount, depth);
        case ValueTag::ByteTable:
            return SerializeByteTable(s, Emplace<ByteTable>(s, v), depth);
    }
    // No length follows a tag, so an unknown one cannot be skipped and fails the whole value.
    return false;  // unknown tag
}

}  // namespace

// These overloads let the array and table templates in stream.h recurse without seeing the
// implementation. The value is non-const because one signature also serves reading; writing and
// measuring leave it unchanged.
bool SerializeValue(WriteStream& s, Value& value, int depth) {
    return SerializeValueImpl(s, value, depth);
}
bool SerializeValue(ReadStream& s, Value& value, int depth) {
    return SerializeValueImpl(s, value, depth);
}
bool SerializeValue(MeasureStream& s, Value& value, int depth) {
    return SerializeValueImpl(s, value, depth);
}

}  // namespace net
