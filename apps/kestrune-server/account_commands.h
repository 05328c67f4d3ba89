// account_commands.h -- where the account backend joins the server program: its admin commands and its
// service.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/metrics/metrics.h"
#include "net/server/room_server.h"

namespace CLI {
class App;
}

namespace kestrune_server {

/// Adds the account backend's admin subcommands (ban, unban, ...) to the program. Registers nothing yet.
void RegisterAccountCommands(CLI::App& app);

/// The account backend running beside the room server in one process.
class AccountBackend {
public:
    virtual ~AccountBackend() = default;
    /// The check the room server uses in external authentication mode.
    virtual net::server::ExternalAuthCheck AuthCheck() = 0;
    /// The ban source the room server re-checks connected players against, in every auth mode.
    virtual net::server::StandingCheck Standing() = 0;
    /// The service's samples for /metrics (any thread).
    virtual void WriteMetrics(base::metrics::PrometheusText& out) const = 0;
    /// Why the backend cannot serve now (its database does not answer), empty when it can; asks the
    /// database, so never call it on the room server's thread.
    virtual std::string NotReady() = 0;
    virtual void Stop() = 0;
};

/// Starts the backend from the "accounts" section of the settings file; nothing when there is none. When
/// the section is there but the backend cannot start (bad settings, key file, database, port), returns
/// nothing and says why in error: the program must not run without the backend it was told to run.
/// Relative paths in it (data directory, database, key file) are taken from the directory of configFile,
/// never from the working directory.
std::unique_ptr<AccountBackend> StartAccountBackend(const nlohmann::json& settings,
                                                    const std::filesystem::path& configFile,
                                                    std::string& error);

/// Checks the "accounts" section as StartAccountBackend would read it, creating and opening nothing;
/// what is wrong, empty when fine.
std::string CheckAccountBackend(const nlohmann::json& settings, const std::filesystem::path& configFile);

/// Gives the room server the backend's checks: its token check in external mode and, in every mode, its
/// ban source. Returns what is wrong (external mode without a backend), empty when the server may start.
std::string UseAccountBackend(AccountBackend* backend, net::server::ServerSettings& server);

}  // namespace kestrune_server
