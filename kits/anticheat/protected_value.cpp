// protected_value.cpp -- the mask generator of protected values.
#include "kits/anticheat/protected_value.h"

#include <random>

namespace anticheat::detail {

std::uint64_t NextMask() {
    // Obfuscation, not secrecy: a fast generator per thread, seeded once from the system.
    thread_local std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                           std::random_device{}()};
    std::uint64_t mask = 0;
    while (mask == 0) {
        mask = generator();
    }
    return mask;
}

}  // namespace anticheat::detail
