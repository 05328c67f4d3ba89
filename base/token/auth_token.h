// auth_token.h -- the signed multiplayer token the account backend issues and the room server checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::token {

/// What a valid token says: whose it is and until when (seconds since the Unix epoch, UTC).
struct TokenClaims {
    std::string accountId;
    std::int64_t expiresAt = 0;
};

/// Token text: "<accountId>.<expiresAt>.<hex HMAC-SHA256 over "<accountId>.<expiresAt>">".
/// The account id must be non-empty and hold no '.'; the key must be non-empty.
std::string SignToken(const TokenClaims& claims, std::string_view key);

/// The claims of a token whose signature matches under key and that has not expired at nowUnix;
/// nothing for any malformed, forged or expired token. Compares signatures in constant time.
std::optional<TokenClaims> VerifyToken(std::string_view token, std::string_view key, std::int64_t nowUnix);

}  // namespace base::token
