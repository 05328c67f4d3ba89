// token_checker.h -- the room server's check of a player's multiplayer token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "accounts/account_store.h"

namespace accounts {

/// Accepts a connection when its token is signed with the shared key, unexpired, issued to exactly the
/// given username (the account id), and, when a store is given, the account is not banned at that moment.
class TokenChecker {
public:
    using NowUnix = std::function<std::int64_t()>;

    /// key: the token key text as the backend uses it (settings or the generated key file's hex text).
    explicit TokenChecker(std::string key, NowUnix nowUnix = {},
                          std::shared_ptr<AccountStore> store = nullptr);

    bool Check(const std::string& username, const std::string& token) const;

    /// The form the room server's authentication hook takes; holds its own copy of the checker.
    std::function<bool(const std::string& username, const std::string& token)> AsCallback() const;

private:
    std::string m_key;
    NowUnix m_nowUnix;
    std::shared_ptr<AccountStore> m_store;
};

}  // namespace accounts
