// crypto_test.cpp -- the crypto wrapper against published vectors, and what it must refuse.
#include "base/crypto/crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace base::crypto {
namespace {

// Compares the hash, HMAC and AEAD functions with known results, and checks that damaged or
// malformed input is refused. Fixed vectors pin the exact output, which a round trip alone could
// not do, since an error made in both directions would cancel out. The AEAD test then seals one
// text under a random key and changes one input at a time, so each refusal has a single cause.
// Binary results are compared as lower-case hex to keep failures readable.
std::string Repeat(unsigned char byte, std::size_t count) {
    return std::string(count, static_cast<char>(byte));
}

// Bad hex is recorded as a test failure and gives an empty string, so the missing result is not
// dereferenced and the test can go on.
std::string Unhex(std::string_view text) {
    const auto bytes = FromHex(text);
    EXPECT_TRUE(bytes) << text;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(Crypto, HexRoundTripsAndRefusesWhatIsNotHex) {
    // The length 4 is passed explicitly because the data starts with a zero byte; without it the
    // text would be taken as empty.
    EXPECT_EQ(Hex(std::string_view("\x00\x7f\xff\x10", 4)), "007fff10");
    EXPECT_EQ(Unhex("007FfF10"), std::string("\x00\x7f\xff\x10", 4));
    // Empty text is valid hex for zero bytes, so the result must be present but empty, unlike the
    // refusals below.
    EXPECT_EQ(FromHex("")->size(), 0u);
    // "0" and "abc" have an odd number of digits, and "0g" and "zz" hold letters beyond f. The
    // last two would be valid if blanks were skipped, so they show that no trimming takes place.
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "00\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FromHex(bad));
    }
    EXPECT_TRUE(IsHex("0123456789abcdefABCDEF"));
    EXPECT_FALSE(IsHex("12-3"));
}

TEST(Crypto, Md5MatchesTheReferenceSuite) {
    std::ifstream file(std::string(KESTRUNE_TEST_DATA_DIR) + "/md5.json");
    ASSERT_TRUE(file);
    const auto doc = nlohmann::json::parse(file);
    // With an empty list the loop would compare nothing and the test would pass, so that is ruled
    // out first.
    ASSERT_FALSE(doc.at("cases").empty());
    for (const auto& c : doc.at("cases")) {
        const auto text = c.at("text").get<std::string>();
        SCOPED_TRACE(text);
        EXPECT_EQ(HashHex(Digest::Md5, text), c.at("md5").get<std::string>());
    }
}

TEST(Crypto, Sha256KnownDigests) {
    EXPECT_EQ(HashHex(Digest::Sha256, ""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashHex(Digest::Sha256, "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hash(Digest::Sha256, "abc").size(), 32u);
}

TEST(Crypto, HmacSha256MatchesRfc4231) {
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        const char* mac;
    };
    std::string counting;
    // Builds the 25-byte key 0x01, 0x02 and so on up to 0x19.
    for (unsigned char b = 1; b <= 25; ++b) {
        counting.push_back(static_cast<char>(b));
    }
    // SHA-256 works on 64-byte blocks, and HMAC hashes a longer key before using it. The 131-byte
    // keys take that path, while the shorter ones are padded instead.
    const Case cases[] = {
        {"1", Repeat(0x0b, 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", Repeat(0xaa, 20), Repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", counting, Repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6 (key longer than a block)", Repeat(0xaa, 131),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7 (key and data longer than a block)", Repeat(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(HmacSha256(c.key, c.data)), c.mac);
    }
}

TEST(Crypto, GcmMatchesKnownVectorsAndRefusesAnyTampering) {
    aead::Key zero{};
    const unsigned char nonce[aead::NonceSize] = {};
    const unsigned char block[16] = {};
    // Published AES-256-GCM cases with an all-zero key and nonce: empty text, then one zero block.
    EXPECT_EQ(Hex(*aead::Seal(zero, nonce, nullptr, 0, "")), "530f8afbc74536b9a963b4f1c4cb738b");
    // The output is the ciphertext followed by the tag: 16 + 16 = 32 bytes, or 64 hex digits.
    // Empty text gives the tag alone.
    EXPECT_EQ(Hex(*aead::Seal(zero, nonce, block, sizeof(block), "")),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

    aead::Key key{};
    ASSERT_TRUE(RandomBytes(key.data(), key.size()));
    unsigned char fresh[aead::NonceSize];
    // GCM must not seal two texts with the same key and nonce, as that breaks both secrecy and the
    // tag. This nonce seals once and is afterwards used just for opening.
    ASSERT_TRUE(RandomBytes(fresh, sizeof(fresh)));
    const std::string plain = "device id 0123";
    const auto sealed = aead::Seal(key, fresh, reinterpret_cast<const unsigned char*>(plain.data()),
                                   plain.size(), "name:DEVICE_ID");
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), plain.size() + aead::TagSize);
    const auto opened = aead::Open(key, fresh, sealed->data(), sealed->size(), "name:DEVICE_ID");
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);

    // Every single flipped bit, in the text or the tag, is refused; so are another aad, key or nonce.
    for (std::size_t i = 0; i < sealed->size() * 8; ++i) {
        Bytes bad = *sealed;
        // Bit 17, for example, is in byte 17 / 8 = 2 at position 17 % 8 = 1. The 14 bytes of text
        // and 16 of tag give 240 bits, and each round starts from a new copy so that a single bit
        // differs.
        bad[i / 8] ^= static_cast<unsigned char>(1u << (i % 8));
        EXPECT_FALSE(aead::Open(key, fresh, bad.data(), bad.size(), "name:DEVICE_ID")) << "bit " << i;
    }
    // The associated data is not stored in the sealed bytes, yet the tag covers it, so opening
    // under another name fails.
    EXPECT_FALSE(aead::Open(key, fresh, sealed->data(), sealed->size(), "name:OTHER"));
    aead::Key other = key;
    other[0] ^= 1;
    EXPECT_FALSE(aead::Open(other, fresh, sealed->data(), sealed->size(), "name:DEVICE_ID"));
    unsigned char otherNonce[aead::NonceSize];
    std::copy(fresh, fresh + aead::NonceSize, otherNonce);
    // Index 11 is the last byte of the 12-byte nonce, so a change at its very end must count too.
    otherNonce[11] ^= 1;
    EXPECT_FALSE(aead::Open(key, otherNonce, sealed->data(), sealed->size(), "name:DEVICE_ID"));
    // Fifteen bytes cannot hold the tag. Open has to refuse this before working out the text
    // length, because size minus TagSize would wrap around in unsigned arithmetic.
    EXPECT_FALSE(aead::Open(key, fresh, sealed->data(), aead::TagSize - 1, "name:DEVICE_ID"));
}

TEST(Crypto, RandomBytesDifferAndCompareIsExact) {
    unsigned char a[16];
    unsigned char b[16];
    ASSERT_TRUE(RandomBytes(a, sizeof(a)));
    ASSERT_TRUE(RandomBytes(b, sizeof(b)));
    // Two random 16-byte values are equal by chance once in 2^128 draws, so a match here means the
    // generator is broken.
    EXPECT_NE(Hex(a, sizeof(a)), Hex(b, sizeof(b)));
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
    // A matching prefix is not enough: different lengths must compare as unequal.
    EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
    EXPECT_TRUE(ConstantTimeEqual("", ""));
}

}  // namespace
}  // namespace base::crypto
