// protected_value.h -- values kept masked in memory so a memory scanner does not find them by their number.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace anticheat {

namespace detail {
/// A fresh random 64-bit mask (never zero).
std::uint64_t NextMask();
}  // namespace detail

/// Holds a value XOR a random per-instance mask, re-masked on every write; reads and writes plain values.
template <class T>
class ProtectedValue {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(std::uint64_t));

public:
    ProtectedValue() : ProtectedValue(T{}) {}
    ProtectedValue(T value) { Set(value); }  // NOLINT: converts like the plain value
    ProtectedValue(const ProtectedValue& other) { Set(other.Get()); }
    ProtectedValue& operator=(const ProtectedValue& other) {
        Set(other.Get());
        return *this;
    }
    ProtectedValue& operator=(T value) {
        Set(value);
        return *this;
    }

    T Get() const {
        const std::uint64_t bits = m_masked ^ m_mask;
        T value;
        std::memcpy(&value, &bits, sizeof(T));
        return value;
    }
    void Set(T value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        m_mask = detail::NextMask();
        m_masked = bits ^ m_mask;
    }
    operator T() const { return Get(); }  // NOLINT

private:
    std::uint64_t m_masked = 0;
    std::uint64_t m_mask = 0;
};

using ProtectedInt = ProtectedValue<std::int32_t>;
using ProtectedFloat = ProtectedValue<float>;
using ProtectedBool = ProtectedValue<bool>;

}  // namespace anticheat
