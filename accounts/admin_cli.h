// admin_cli.h -- the account backend's operator subcommands for the server program's command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace accounts {

/// A ban, lifted ban or kick for the room servers of a cluster to act on at once.
struct ClusterNotice {
    enum class Kind { Ban, Unban, Kick } kind = Kind::Ban;
    std::string accountId;
    std::string reason;
    std::int64_t endsAtUnix = 0;  ///< 0: until lifted
};
/// Tells the cluster of the room server settings file what happened; what failed, empty on success.
using ClusterAnnounce = std::function<std::string(const std::string& settingsFile, const ClusterNotice&)>;
/// Who is online across the cluster of the settings file, as a table in out; what failed, empty on success.
using ClusterPlayers = std::function<std::string(const std::string& settingsFile, std::string& out)>;

/// Adds "ban", "unban", "title-data" and "accounts" subcommands to app; each works on --db
/// (default data/accounts.db) and prints its outcome. Exit status via CLI::RuntimeError on failure. With
/// announce, "ban" and "unban" take --cluster SETTINGS (a room server's settings file) to reach connected
/// players at once, and "kick" sends a player away through it; with players, "players" lists who is online.
void RegisterAdminCommands(CLI::App& app, ClusterAnnounce announce = {}, ClusterPlayers players = {});

}  // namespace accounts
