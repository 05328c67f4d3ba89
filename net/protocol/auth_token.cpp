// auth_token.cpp -- HMAC-SHA256 tokens over OpenSSL.
#include "net/protocol/auth_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

namespace net {
namespace {

// Equals MaxTokenBytes in messages.h, the most a HelloMessage carries as its token, so the two
// have to change together.
constexpr std::size_t MaxTokenLength = 512;

// Writes the high nibble first in lower case: byte 0xa7 becomes "a7", and size bytes give 2 * size
// characters.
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

// SHA-256 gives 32 bytes, so the result is 64 hex characters. Signing and verifying share this
// function, which keeps case and length comparable.
std::string Mac(std::string_view payload, std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest, &length);
    return Hex(digest, length);
}

}  // namespace

// The account id must be non-empty and hold no dot, because VerifyToken refuses a payload that
// does not split into exactly two parts.
std::string SignToken(const TokenClaims& claims, std::string_view key) {
    std::string payload = claims.accountId + "." + std::to_string(claims.expiresAt);
    return payload + "." + Mac(payload, key);
}

std::optional<TokenClaims> VerifyToken(std::string_view token, std::string_view key, std::int64_t nowUnix) {
    if (key.empty() || token.size() > MaxTokenLength) {
        return std::nullopt;
    }
    // The hex MAC holds no dot, so the last one ends the payload: "alice.1700000000.<mac>" is
    // signed over "alice.1700000000".
    const auto last = token.rfind('.');
    if (last == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view payload = token.substr(0, last);
    const std::string_view mac = token.substr(last + 1);
    const auto first = payload.find('.');
    if (first == std::string_view::npos || first == 0 ||
        payload.find('.', first + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string expected = Mac(payload, key);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but reads mac.size() bytes from
    // both sides, so the lengths must match first.
    if (mac.size() != expected.size() || CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) != 0) {
        return std::nullopt;
    }
    TokenClaims claims;
    claims.accountId = std::string(payload.substr(0, first));
    const std::string_view expiry = payload.substr(first + 1);
    const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), claims.expiresAt);
    // Requiring end at the last character refuses "170x"; a token expiring exactly at nowUnix is
    // already expired.
    if (error != std::errc{} || end != expiry.data() + expiry.size() || claims.expiresAt <= nowUnix) {
        return std::nullopt;
    }
    return claims;
}

}  // namespace net
