// server_config.h -- the settings file of the server program, read into ServerSettings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/cluster/redis_registry.h"
#include "net/server/room_server.h"
#include "net/server/room_server_host.h"

namespace kestrune_server {

/// The room server's settings as the program runs it: the server's defaults, with stream states held
/// 50 ms (each peer at its own phase), measured as the better trade at thousands of players.
net::server::ServerSettings ProgramServerDefaults();

struct ProgramSettings {
    net::server::ServerSettings server = ProgramServerDefaults();
    /// The socket: "transport": {"socketBufferBytes", "maxPeersPerAddress"}; "wakeGapUs" at the top level.
    net::EnetSettings transport = net::server::RoomServerHost::ServerTransportSettings();
    std::uint32_t wakeGapUs = 1000;
    nlohmann::json raw;  ///< the whole file, for sections other parts read (accounts)
    /// The "cluster" section: this server joins a Redis registry with other room servers. Absent: alone.
    /// {"redis": "host:port", "redisPasswordFile", "keyFile" (owner-only), "publicHost", "publicPort",
    /// "keyPrefix", "expiryMs", "seatLifetimeMs", "placementMargin", "capacity"}. The Redis password may
    /// come from KESTRUNE_REDIS_PASSWORD instead of a file.
    std::optional<net::cluster::RegistrySettings> registry;
    /// The operator port (/healthz, /readyz, /metrics over HTTP); 0: none. Keep it off the players'
    /// network: the default address is the loopback.
    std::string operatorBind = "127.0.0.1";
    std::uint16_t operatorPort = 0;
    /// On SIGTERM the server drains: players are told, creates go elsewhere, and it stops when its rooms
    /// are empty or after this many seconds, whichever comes first. 0: stops at once.
    std::uint32_t drainSeconds = 60;
};

/// One key of the settings file: "limits.maxRooms", "rpcPolicies.*.senders" (a name of the operator's
/// own in place of the star), with its default as JSON text ("" when none) and what it does.
struct SettingKey {
    std::string name;
    std::string defaultValue;
    std::string help;
};
/// Every key the settings file may hold, the account backend's included; the parser refuses any other.
const std::vector<SettingKey>& SettingKeys();
/// The keys and their defaults as text for --help, one line each.
std::string SettingsReference();

/// Reads settings from JSON text. baseDir resolves a relative "tokenKeyFile". On failure returns false and
/// says why in error (never quoting a key).
bool ParseSettings(const std::string& text, const std::string& baseDir, ProgramSettings& out,
                   std::string& error);
/// Reads an owner-only secret file (mode 0600 or 0400), trimmed; false with the reason (never the content).
bool ReadSecretFile(const std::string& path, std::string& out, std::string& error);
/// Reads the settings file at path.
bool LoadSettings(const std::string& path, ProgramSettings& out, std::string& error);

}  // namespace kestrune_server
