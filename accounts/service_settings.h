// service_settings.h -- the account backend's settings read from the server program's JSON settings file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "accounts/account_service.h"

namespace accounts {

/// One key of the "accounts" section, with its default written as JSON text ("" when it has none).
struct ServiceSettingKey {
    std::string name;
    std::string defaultValue;
    std::string help;
};
/// Every key the section may hold; the reader refuses any other. The server program's --help lists them.
const std::vector<ServiceSettingKey>& ServiceSettingKeys();

struct ServiceSettingsOptions {
    /// Creates a missing tokenKeyFile (0600). Off for a check of the settings that must change nothing.
    bool createKeyFile = true;
};

/// Reads the "accounts" section (see ServiceSettingKeys); every field optional (see
/// AccountServiceSettings). Relative paths are taken from baseDirectory. Secret files (tokenKeyFile,
/// postgresPasswordFile) must be owner-only. A wrong type or value, or an unknown key, is an
/// InvalidRequest error naming the field (never quoting a key).
Result<AccountServiceSettings> ServiceSettingsFromJson(const nlohmann::json& section,
                                                       const std::filesystem::path& baseDirectory,
                                                       const ServiceSettingsOptions& options = {});

/// Reads an owner-only (0600 or 0400) secret file's first line; the error names the file, never the content.
Result<std::string> ReadOwnerOnlySecret(const std::filesystem::path& path);

}  // namespace accounts
