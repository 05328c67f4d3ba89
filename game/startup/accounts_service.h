// accounts_service.h -- the world's connection to the account backend, answered on the main thread.
#pragma once

#include <memory>
#include <string>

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

/// Installs (or replaces) the world's backend connection.
AccountsService& InstallAccounts(engine::World& world, const std::string& baseUrl);
/// Null when none was installed.
AccountsService* GetAccounts(engine::World& world);

}  // namespace game
