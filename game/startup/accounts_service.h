// accounts_service.h -- the world's connection to the account backend, answered on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "accounts/account_client.h"

namespace engine {
class World;
}

namespace game {

/// Owns the asynchronous backend client; a Network-phase hook polls it every frame, so every callback runs
/// on the main thread inside the frame. Survives scene loads (a per-world service).
class AccountsService {
public:
    AccountsService(engine::World& world, accounts::AccountClientSettings settings);
    ~AccountsService();
    AccountsService(const AccountsService&) = delete;
    AccountsService& operator=(const AccountsService&) = delete;

    accounts::AsyncAccountClient& Client() { return *m_client; }
    const std::string& BaseUrl() const { return m_baseUrl; }
    /// True once a sign-in has succeeded in this world (so in this run of the game).
    bool IsSignedIn() const { return m_client->IsSignedIn(); }

private:
    engine::World& m_world;
    std::string m_baseUrl;
    std::unique_ptr<accounts::AsyncAccountClient> m_client;
    std::uint32_t m_hook = 0;
};

inline constexpr const char* AccountServiceUnreachableText =
    "Could not reach the account service. Check your connection and press Retry.";

/// The sentence the player sees for a failed backend call. The error's own message (the HTTP library's
/// or the backend's words) belongs in the log only.
std::string PlayerErrorText(const accounts::Error& error);

/// Text from the network or the HTTP library as one safe log line: control and non-ASCII bytes escaped,
/// cut to a bound.
std::string EscapeForLog(std::string_view text);

/// Installs (or replaces) the world's backend connection.
AccountsService& InstallAccounts(engine::World& world, const std::string& baseUrl);
/// Null when none was installed.
AccountsService* GetAccounts(engine::World& world);

}  // namespace game
