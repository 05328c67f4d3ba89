// crypto.cpp -- OpenSSL 3 behind the functions of crypto.h.
#include "base/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace base::crypto {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wraps OpenSSL's digest, HMAC, random and cipher calls in small functions that report failure as
// an empty vector, an empty optional or false instead of an OpenSSL code. The hex readers share
// one digit decoder, and HashHex feeds Hash into Hex. Seal and Open are a pair: one lays out
// ciphertext followed by the tag, the other splits the same layout and hands out plain text only
// after the tag has matched. No state is kept between calls, and each AEAD call owns a cipher
// context that is freed on every return path.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

const EVP_MD* Algorithm(Digest digest) {
    return digest == Digest::Md5 ? EVP_md5() : EVP_sha256();
}

// The OpenSSL calls used here take these lengths as int, so a larger size would change value in
// the cast. Callers test before they convert.
bool FitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

}  // namespace

std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(Digits[data[i] >> 4]);
        out.push_back(Digits[data[i] & 0x0f]);
    }
    return out;
}

std::string Hex(std::string_view bytes) {
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<Bytes> FromHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Two digits make one byte, high digit first: "a7" gives 10 * 16 + 7 = 167. The -1 for a
        // bad digit has to be caught before that sum.
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return out;
}

// Looks at characters only. Empty text and odd lengths pass, so true here does not promise that
// FromHex returns bytes.
bool IsHex(std::string_view text) {
    for (const char c : text) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

Bytes Hash(Digest digest, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest is never empty, so an empty result can only mean failure; HashHex then yields an
    // empty string.
    if (EVP_Digest(data.data(), data.size(), out, &length, Algorithm(digest), nullptr) != 1) {
        return {};
    }
    return Bytes(out, out + length);
}

std::string HashHex(Digest digest, std::string_view data) {
    return Hex(Hash(digest, data));
}

Bytes HmacSha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only the key length needs the check, because HMAC takes the data length as size_t.
    if (!FitsInt(key.size()) ||
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length) == nullptr) {
        return {};
    }
    return Bytes(out, out + length);
}

bool RandomBytes(unsigned char* out, std::size_t size) {
    return FitsInt(size) && RAND_bytes(out, static_cast<int>(size)) == 1;
}

// CRYPTO_memcmp reads the same count from both sides, so the size test must come first.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Cleanse(void* data, std::size_t size) {
    OPENSSL_cleanse(data, size);
}

namespace aead {

std::optional<Bytes> Seal(const Key& key, const unsigned char* nonce, const unsigned char* plain,
                          std::size_t plainSize, std::string_view aad) {
    if (!FitsInt(plainSize) || !FitsInt(aad.size())) {
        return std::nullopt;
    }
    // GCM ciphertext is as long as its plain text, so 100 bytes in give 116 out, with the tag at
    // offsets 100 to 115.
    Bytes out(plainSize + TagSize, 0);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The order matters: choose the cipher, set the nonce length, then load key and nonce, which
    // are read using that length. The aad goes in with a null output before the text, and the tag
    // exists only after the final call. The chain stops at the first failure.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NonceSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data(), &length, plain, static_cast<int>(plainSize)) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TagSize),
                            out.data() + plainSize) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

std::optional<Bytes> Open(const Key& key, const unsigned char* nonce, const unsigned char* sealed,
                          std::size_t sealedSize, std::string_view aad) {
    // The minimum keeps the subtraction below from wrapping around. A length of exactly TagSize is
    // allowed and stands for an empty plain text.
    if (sealedSize < TagSize || !FitsInt(sealedSize) || !FitsInt(aad.size())) {
        return std::nullopt;
    }
    const std::size_t cipherSize = sealedSize - TagSize;
    Bytes plain(cipherSize, 0);
    unsigned char tag[TagSize];
    std::copy(sealed + cipherSize, sealed + sealedSize, tag);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The update call writes plain text before anything is authenticated. The tag must be set
    // before the final call, since that is where it is compared.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &length, sealed, static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &length) == 1;
    if (!ok) {
        // These bytes were decrypted but not authenticated, so they are wiped before the buffer is
        // released.
        Cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace aead

}  // namespace base::crypto
