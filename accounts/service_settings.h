// service_settings.h -- the account backend's settings read from the server program's JSON settings file.
#pragma once

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "accounts/account_service.h"

namespace accounts {

/// Reads the "accounts" section: {"bind", "port", "dataDirectory", "databasePath", "tokenKey" or
/// "tokenKeyFile", "titleId", "ticketLifetimeSeconds", "tokenLifetimeSeconds", "maxBodyBytes", "rateBurst",
/// "ratePerSecond", "maxTrackedClients", "creationBurst", "creationPerSecond", "maxSessionsPerAccount",
/// "maxTokensPerTicket", "maxConnectionsPerAddress", "maxWorkerThreads", "requestSeconds",
/// "keepAliveSeconds", "keepAliveRequests", "postgresConnection", "postgresPasswordFile",
/// "postgresConnections"}; every field optional (see AccountServiceSettings). Relative paths are taken from
/// baseDirectory. A wrong type or value is an InvalidRequest error naming the field (never quoting a key).
Result<AccountServiceSettings> ServiceSettingsFromJson(const nlohmann::json& section,
                                                       const std::filesystem::path& baseDirectory);

}  // namespace accounts
