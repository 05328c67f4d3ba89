// embedded_services.h -- the account backend and the room server run in-process on loopback, for a game
// started without a configured server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "accounts/account_types.h"
#include "net/server/room_server.h"

namespace accounts {
class AccountService;
class AccountStore;
}  // namespace accounts

namespace net::server {
class RoomServerHost;
}

namespace kestrune {

struct EmbeddedServicesSettings {
    /// Holds the account database and the generated token key file (mode 0600).
    std::filesystem::path dataDirectory;
    std::string address = "127.0.0.1";
    /// 0 lets the system pick (tests). With fixed ports, a second game on the same machine finds the first
    /// one's services on them and uses those instead of starting its own.
    std::uint16_t accountsPort = 0;
    std::uint16_t roomPort = 0;
};

/// What a new player gets from the built-in backend unless its title data says otherwise: enough for any one
/// vehicle sold for dollars and any one item sold for gems.
inline constexpr accounts::WelcomeGift DefaultWelcomeGift{2000, 60};

/// The room server's check of a connection: the token must be signed with the backend's key, unexpired, for
/// exactly the "username" given, and its account must not be banned now.
net::server::ExternalAuthCheck MakeTokenAuthCheck(const std::string& tokenKey,
                                                  std::shared_ptr<accounts::AccountStore> store);

class EmbeddedServices {
public:
    EmbeddedServices();
    ~EmbeddedServices();
    EmbeddedServices(const EmbeddedServices&) = delete;
    EmbeddedServices& operator=(const EmbeddedServices&) = delete;

    /// Starts both; the text says why they could not start, empty on success.
    std::string Start(const EmbeddedServicesSettings& settings);
    void Stop();

    std::string AccountsUrl() const { return m_accountsUrl; }
    const std::string& RoomHost() const { return m_roomHost; }
    std::uint16_t RoomPort() const { return m_roomPort; }
    /// True when another game on this machine already runs them and this one only uses them.
    bool Shared() const { return m_shared; }

private:
    std::unique_ptr<accounts::AccountService> m_accounts;
    std::unique_ptr<net::server::RoomServerHost> m_rooms;
    std::string m_accountsUrl;
    std::string m_roomHost;
    std::uint16_t m_roomPort = 0;
    bool m_shared = false;
};

}  // namespace kestrune
