// account_commands.cpp -- the account backend inside the server program: its admin subcommands and its
// service.
#include "apps/kestrune-server/account_commands.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "accounts/account_service.h"
#include "accounts/admin_cli.h"
#include "accounts/service_settings.h"
#include "accounts/token_checker.h"
#include "apps/kestrune-server/server_config.h"
#include "net/cluster/moderation.h"
#include "net/protocol/room_model.h"

namespace kestrune_server {
namespace {

// Runs the account service inside the server process and ties it to room authentication, and gives
// the admin commands their way to a cluster. StartAccountBackend turns the settings section into a
// started service wrapped in this class, and UseAccountBackend then puts the wrapper's checks into
// the server settings. The admin callbacks take a separate path: they load a settings file on each
// call and use no running backend. Failures travel as text, with an empty string for success.
class EmbeddedAccountBackend final : public AccountBackend {
public:
    // The initialisers read m_service because the parameter has already been moved from. The empty
    // clock makes TokenChecker use the system clock.
    explicit EmbeddedAccountBackend(std::unique_ptr<accounts::AccountService> service)
        : m_service(std::move(service)), m_checker(m_service->TokenKey(), {}, m_service->Store()) {}

    // The lambda holds a copy of the checker, which shares ownership of the store, so it does not
    // depend on this object staying alive.
    net::server::ExternalAuthCheck AuthCheck() override {
        return [check = m_checker.AsCallback()](std::string_view username, std::string_view token) {
            net::server::AuthVerdict verdict;
            verdict.accepted = check(std::string(username), std::string(token));
            if (verdict.accepted) {
                // The checker accepts only when the username equals the token's account id, so the
                // name can serve as the user id that Standing looks up bans by.
                verdict.userId = std::string(username);
            }
            return verdict;
        };
    }

    net::server::StandingCheck Standing() override {
        return [store = m_service->Store()](std::string_view userId) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // The time is in seconds, as in TokenChecker, which treats a store error the other
            // way: a new connection is refused, while a player already in stays.
            auto bans = store->ActiveBans(std::string(userId), now);
            return !bans || bans.Value().empty();  // a store error does not throw players out
        };
    }

    void WriteMetrics(base::metrics::PrometheusText& out) const override { m_service->WriteMetrics(out); }

    std::string NotReady() override {
        return m_service->DatabaseReachable() ? "" : "the account database does not answer";
    }

    void Stop() override { m_service->Stop(); }

private:
    // Must stay declared before m_checker: members are initialised in declaration order, and the
    // checker's initialiser reads this pointer.
    std::unique_ptr<accounts::AccountService> m_service;
    accounts::TokenChecker m_checker;
};

// The admin commands reach the cluster as a room server of it would: its settings file names Redis and key.
std::optional<net::cluster::RegistrySettings> ClusterOf(const std::string& settingsFile, std::string& error) {
    ProgramSettings settings;
    if (!LoadSettings(settingsFile, settings, error)) {
        error = settingsFile + ": " + error;
        return std::nullopt;
    }
    if (!settings.registry) {
        error = settingsFile + " has no cluster section";
    }
    // Without a cluster section this is an empty optional with error filled in, so callers test
    // the optional first.
    return settings.registry;
}

// Names come from Redis, written by whoever could reach it: shown escaped, one player a line.
std::string FormatOnline(const std::vector<net::cluster::ServerOnline>& servers) {
    // The widths are minimums: a longer value pushes the later columns right and is not cut. A
    // server without players adds no row.
    std::string out = fmt::format("{:<34} {:<32} {:<22} {}\n", "account", "server", "address", "room");
    for (const auto& server : servers) {
        const std::string address = net::EscapeForLog(server.host) + ":" + std::to_string(server.port);
        for (const auto& p : server.players) {
            out += fmt::format("{:<34} {:<32} {:<22} {}\n", net::EscapeForLog(p.accountId), server.serverId,
                               address, p.room.empty() ? std::string("-") : net::EscapeForLog(p.room));
        }
    }
    return out;
}

}  // namespace

void RegisterAccountCommands(CLI::App& app) {
    accounts::RegisterAdminCommands(
        app,
        [](const std::string& settingsFile, const accounts::ClusterNotice& notice) -> std::string {
            std::string error;
            const auto cluster = ClusterOf(settingsFile, error);
            if (!cluster) {
                return error;
            }
            net::cluster::ModerationNotice out;
            // Whatever is neither Ban nor Unban goes out as a Kick, so a new kind needs its own
            // branch here.
            out.kind = notice.kind == accounts::ClusterNotice::Kind::Ban     ? net::cluster::NoticeKind::Ban
                       : notice.kind == accounts::ClusterNotice::Kind::Unban ? net::cluster::NoticeKind::Unban
                                                                             : net::cluster::NoticeKind::Kick;
            out.accountId = notice.accountId;
            out.reason = notice.reason;
            out.endsAtUnix = notice.endsAtUnix;
            // Milliseconds, unlike the seconds used for ban checks: 2.5 s after the epoch gives
            // 2500.
            out.issuedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            return net::cluster::AnnounceNotice(*cluster, out);
        },
        [](const std::string& settingsFile, std::string& table) -> std::string {
            std::string error;
            const auto cluster = ClusterOf(settingsFile, error);
            if (!cluster) {
                return error;
            }
            std::vector<net::cluster::ServerOnline> servers;
            // On failure the caller's table is left untouched.
            if (std::string problem = net::cluster::ReadOnline(*cluster, servers); !problem.empty()) {
                return problem;
            }
            table = FormatOnline(servers);
            return {};
        });
}

namespace {

std::filesystem::path BaseOf(const std::filesystem::path& configFile) {
    std::error_code ec;
    // With /srv as working directory, "conf/a.json" gives /srv/conf and "a.json" gives /srv;
    // without absolute() the latter would have an empty parent. The error_code overload reports
    // failure by an empty path instead of throwing.
    return std::filesystem::absolute(configFile, ec).parent_path();
}

}  // namespace

std::unique_ptr<AccountBackend> StartAccountBackend(const nlohmann::json& settings,
                                                    const std::filesystem::path& configFile,
                                                    std::string& error) {
    // Cleared first because null has two meanings: with an empty error no backend is configured,
    // with a text it failed to start.
    error.clear();
    // The backend runs only when the settings file has an "accounts" section.
    const auto section = settings.find("accounts");
    if (section == settings.end()) {
        return nullptr;
    }
    // Started from another directory, a path taken from the working directory would silently open a new
    // empty database with a new key.
    auto serviceSettings = accounts::ServiceSettingsFromJson(*section, BaseOf(configFile));
    if (!serviceSettings) {
        error = "account backend not started: " + serviceSettings.GetError().message;
        return nullptr;
    }
    // The database password may come from the environment instead of a file (never from the settings).
    if (auto& value = serviceSettings.Value();
        !value.postgresConnection.empty() && value.postgresPassword.empty()) {
        // Reached only when a connection is set and no password was loaded, so a loaded password
        // wins over the environment. If the variable is unset, the password stays empty and Start
        // still runs.
        if (const char* env = std::getenv("KESTRUNE_PG_PASSWORD"); env != nullptr) {
            value.postgresPassword = env;
        }
    }
    auto service = std::make_unique<accounts::AccountService>(std::move(serviceSettings.Value()));
    if (auto started = service->Start(); !started) {
        error = "account backend not started: " + started.GetError().message;
        return nullptr;
    }
    return std::make_unique<EmbeddedAccountBackend>(std::move(service));
}

// Checks the settings without building or starting the service, so a problem that only Start would
// meet is not reported here.
std::string CheckAccountBackend(const nlohmann::json& settings, const std::filesystem::path& configFile) {
    const auto section = settings.find("accounts");
    if (section == settings.end()) {
        return {};
    }
    accounts::ServiceSettingsOptions options;
    // A mere check must not leave a new key file behind.
    options.createKeyFile = false;
    auto serviceSettings = accounts::ServiceSettingsFromJson(*section, BaseOf(configFile), options);
    return serviceSettings ? std::string() : serviceSettings.GetError().message;
}

std::string UseAccountBackend(AccountBackend* backend, net::server::ServerSettings& server) {
    // Refusing before anything is assigned leaves the server settings unchanged on error.
    if (server.auth.mode == net::server::AuthMode::External) {
        if (backend == nullptr) {
            return "external authentication needs the account backend, which this build does not start";
        }
        server.auth.externalCheck = backend->AuthCheck();
    }
    // Installed in every authentication mode, not just External, whenever a backend exists.
    if (backend != nullptr) {
        server.auth.standing = backend->Standing();  // bans reach connected players too
    }
    return {};
}

}  // namespace kestrune_server
