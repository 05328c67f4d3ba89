// auth_token.cpp -- HMAC-SHA256 tokens.
#include "base/token/auth_token.h"

#include <charconv>

#include "base/crypto/crypto.h"

namespace base::token {
namespace {

// Signs and checks tokens without stored state: both directions run the text before the last dot
// through Mac, so signer and verifier must hold the same key. VerifyToken checks shape, signature
// and expiry in that order and stops at the first failure. This limit is applied before any
// hashing, and a token of exactly 512 characters still passes.
constexpr std::size_t MaxTokenLength = 512;

std::string Mac(std::string_view payload, std::string_view key) {
    return crypto::Hex(crypto::HmacSha256(key, payload));
}

}  // namespace

std::string SignToken(const TokenClaims& claims, std::string_view key) {
    std::string payload = claims.accountId + "." + std::to_string(claims.expiresAt);
    return payload + "." + Mac(payload, key);
}

std::optional<TokenClaims> VerifyToken(std::string_view token, std::string_view key, std::int64_t nowUnix) {
    if (key.empty() || token.size() > MaxTokenLength) {
        return std::nullopt;
    }
    const auto last = token.rfind('.');
    if (last == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view payload = token.substr(0, last);
    const std::string_view mac = token.substr(last + 1);
    // One dot must remain, and not in front: "ab.1700" passes, ".1700" and "a.b.1700" do not.
    const auto first = payload.find('.');
    if (first == std::string_view::npos || first == 0 ||
        payload.find('.', first + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string expected = Mac(payload, key);
    if (!crypto::ConstantTimeEqual(mac, expected)) {
        return std::nullopt;
    }
    TokenClaims claims;
    claims.accountId = std::string(payload.substr(0, first));
    const std::string_view expiry = payload.substr(first + 1);
    const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), claims.expiresAt);
    // The number must fill the whole field, so "1700x" is refused. A token expiring exactly at
    // nowUnix counts as expired.
    if (error != std::errc{} || end != expiry.data() + expiry.size() || claims.expiresAt <= nowUnix) {
        return std::nullopt;
    }
    return claims;
}

}  // namespace base::token
