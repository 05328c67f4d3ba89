// protected_value_test.cpp -- masked values read back exactly and do not sit in memory in the clear.
#include "kits/anticheat/protected_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace anticheat {
namespace {

template <class P>
std::array<unsigned char, sizeof(P)> Bytes(const P& value) {
    std::array<unsigned char, sizeof(P)> bytes;
    std::memcpy(bytes.data(), &value, sizeof(P));
    return bytes;
}

template <class P, class T>
bool ContainsPlain(const P& protectedValue, T plain) {
    const auto bytes = Bytes(protectedValue);
    unsigned char needle[sizeof(T)];
    std::memcpy(needle, &plain, sizeof(T));
    return std::search(bytes.begin(), bytes.end(), std::begin(needle), std::end(needle)) != bytes.end();
}

TEST(ProtectedValue, RoundTripsEdgeValues) {
    for (const std::int32_t v : {0, 1, -1, 1500, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(v);
        ProtectedInt value(v);
        EXPECT_EQ(value.Get(), v);
        ProtectedInt copy = value;
        EXPECT_EQ(static_cast<std::int32_t>(copy), v);
    }
    for (const float v :
         {0.0f, -0.0f, 3.25f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()}) {
        SCOPED_TRACE(v);
        ProtectedFloat value;
        value = v;
        EXPECT_EQ(std::signbit(value.Get()), std::signbit(v));
        EXPECT_EQ(value.Get(), v);
    }
    EXPECT_TRUE(std::isnan(ProtectedFloat(std::numeric_limits<float>::quiet_NaN()).Get()));
    ProtectedBool flag(true);
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_FALSE(flag.Get());

    ProtectedInt counter(10);
    counter = counter + 5;
    EXPECT_EQ(counter.Get(), 15);
}

// The masks are random, so a plain value shows up by chance with a chance of about 2^-32 per check.
TEST(ProtectedValue, PlainValueIsNotInMemoryAndEveryWriteRemasks) {
    const std::int32_t secret = 0x5eed1234;
    ProtectedInt value(secret);
    EXPECT_FALSE(ContainsPlain(value, secret));
    const auto before = Bytes(value);
    value = secret;
    EXPECT_EQ(value.Get(), secret);
    EXPECT_NE(Bytes(value), before);

    ProtectedFloat money(123456.75f);
    EXPECT_FALSE(ContainsPlain(money, 123456.75f));
    // Two instances of the same value look different.
    EXPECT_NE(Bytes(ProtectedInt(secret)), Bytes(ProtectedInt(secret)));
}

}  // namespace
}  // namespace anticheat
