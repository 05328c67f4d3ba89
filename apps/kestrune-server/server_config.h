// server_config.h -- the settings file of the server program, read into ServerSettings.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "net/server/room_server.h"
#include "net/server/room_server_host.h"

namespace kestrune_server {

struct ProgramSettings {
    net::server::ServerSettings server;
    /// The socket: "transport": {"socketBufferBytes", "maxPeersPerAddress"}; "wakeGapUs" at the top level.
    net::EnetSettings transport = net::server::RoomServerHost::ServerTransportSettings();
    std::uint32_t wakeGapUs = 1000;
    nlohmann::json raw;  ///< the whole file, for sections other parts read (accounts)
};

/// Reads settings from JSON text. baseDir resolves a relative "tokenKeyFile". On failure returns false and
/// says why in error (never quoting a key).
bool ParseSettings(const std::string& text, const std::string& baseDir, ProgramSettings& out,
                   std::string& error);
/// Reads the settings file at path.
bool LoadSettings(const std::string& path, ProgramSettings& out, std::string& error);

}  // namespace kestrune_server
