// embedded_services.cpp -- starting the backend and the room server side by side, wired by the token check.
#include "apps/kestrune/embedded_services.h"

#include <chrono>

#include "accounts/account_service.h"
#include "accounts/token_checker.h"
#include "net/server/room_server_host.h"

namespace kestrune {
namespace {

// Starts an account service and a room server in one process and joins them through a token check.
// Start brings the account service up first, because its token key and store go into the callback
// that decides on room connections. If that service cannot start and both ports are fixed, Start
// only records the addresses to use and owns no service. Stop takes the pair down in reverse
// order.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

net::server::ExternalAuthCheck MakeTokenAuthCheck(const std::string& tokenKey,
                                                  std::shared_ptr<accounts::AccountStore> store) {
    // UnixNow goes in as a function, not as a value, so the checker can ask for the time again at
    // a later connection.
    accounts::TokenChecker checker(tokenKey, UnixNow, std::move(store));
    return [check = checker.AsCallback()](std::string_view username, std::string_view token) {
        net::server::AuthVerdict verdict;
        verdict.accepted = check(std::string(username), std::string(token));
        if (verdict.accepted) {
            // The username doubles as the user id, and is filled in only on acceptance; a refused
            // verdict keeps its default id.
            verdict.userId = std::string(username);
        }
        return verdict;
    };
}

EmbeddedServices::EmbeddedServices() = default;

EmbeddedServices::~EmbeddedServices() {
    Stop();
}

std::string EmbeddedServices::Start(const EmbeddedServicesSettings& settings) {
    accounts::AccountServiceSettings accountSettings;
    accountSettings.bindAddress = settings.address;
    accountSettings.port = settings.accountsPort;
    accountSettings.dataDirectory = settings.dataDirectory;
    auto service = std::make_unique<accounts::AccountService>(accountSettings);
    if (auto started = service->Start(); !started) {
        // A port of 0 names no place to look for running services, so if either is 0 the failure
        // is returned as an error.
        if (settings.accountsPort != 0 && settings.roomPort != 0) {
            // Most likely another game on this machine holds the ports: play on its services.
            m_shared = true;
            m_accountsUrl = "http://" + settings.address + ":" + std::to_string(settings.accountsPort);
            m_roomHost = settings.address;
            m_roomPort = settings.roomPort;
            return {};
        }
        return "account service: " + started.GetError().message;
    }

    // The operator's own gift (set with `kestrune-server title-data`) stays; a fresh database gets the
    // default.
    const auto stored = service->Store()->GetTitleData({accounts::WelcomeGiftKey});
    // Only a missing key is seeded; a failed read skips this step and startup goes on.
    if (stored.Ok() && stored.Value().count(accounts::WelcomeGiftKey) == 0) {
        if (const auto set = service->Store()->SetTitleData(accounts::WelcomeGiftKey,
                                                            accounts::WelcomeGiftToJson(DefaultWelcomeGift));
            !set.Ok()) {
            service->Stop();
            return "account service: " + set.GetError().message;
        }
    }

    net::server::ServerSettings roomSettings;
    roomSettings.auth.mode = net::server::AuthMode::External;
    roomSettings.auth.externalCheck = MakeTokenAuthCheck(service->TokenKey(), service->Store());
    auto rooms = std::make_unique<net::server::RoomServerHost>();
    if (std::string problem = rooms->Start(settings.address, settings.roomPort, std::move(roomSettings));
        !problem.empty()) {
        service->Stop();
        return "room server: " + problem;
    }
    m_accountsUrl = service->BaseUrl();
    m_roomHost = settings.address;
    // Asks the host for its port, since a requested 0 is replaced by one the system picks.
    m_roomPort = rooms->Port();
    // Ownership moves to the members only once both run, so an earlier error return leaves them
    // unchanged.
    m_accounts = std::move(service);
    m_rooms = std::move(rooms);
    return {};
}

void EmbeddedServices::Stop() {
    // Rooms stop first because their connection check relies on the account store. The null tests
    // make a repeated Stop harmless, as when the destructor follows an explicit call.
    if (m_rooms) {
        m_rooms->Stop();
        m_rooms.reset();
    }
    if (m_accounts) {
        m_accounts->Stop();
        m_accounts.reset();
    }
}

}  // namespace kestrune
