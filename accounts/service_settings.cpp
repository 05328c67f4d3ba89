// service_settings.cpp -- typed, range-checked reading of the backend's settings section.
#include "accounts/service_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "accounts/crypto_util.h"

namespace accounts {
namespace {

// Turns the JSON section into an AccountServiceSettings, starting from the defaults and
// overwriting just the fields that are present. A chain of readers checks type and range and stops
// at the first problem, leaving its message in a shared Error. Paths are resolved after the chain,
// and the password and key files are read last, so a malformed section fails before
// LoadOrCreateKeyFile can create anything.
Error Bad(const char* field, const char* problem) {
    return MakeError(ErrorCode::InvalidRequest, std::string("accounts.") + field + " " + problem);
}

// A missing field leaves out as it was and returns true, which is how defaults survive; false
// means that error has been set. A JSON null counts as present and is refused as not text.
bool ReadText(const nlohmann::json& section, const char* field, std::string& out, Error& error) {
    const auto it = section.find(field);
    if (it == section.end()) {
        return true;
    }
    if (!it->is_string()) {
        error = Bad(field, "must be text");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// A missing field passes, as in ReadText. The bounds are inclusive and compared as double before
// the conversion to T, so a value too large for T is refused instead of wrapping: for port, 65535
// passes and 65536 fails. Callers must therefore give bounds that T can hold.
template <class T>
bool ReadNumber(const nlohmann::json& section, const char* field, T& out, double low, double high,
                Error& error) {
    const auto it = section.find(field);
    if (it == section.end()) {
        return true;
    }
    if (!it->is_number() || it->get<double>() < low || it->get<double>() > high) {
        error = Bad(field, "is out of range");
        return false;
    }
    out = it->get<T>();
    return true;
}

// An absolute path ignores base; "keys/a" under "/srv" becomes "/srv/keys/a".
std::filesystem::path Resolve(const std::filesystem::path& base, const std::string& path) {
    const std::filesystem::path p(path);
    return p.is_relative() ? base / p : p;
}

}  // namespace

Result<AccountServiceSettings> ServiceSettingsFromJson(const nlohmann::json& section,
                                                       const std::filesystem::path& baseDirectory) {
    AccountServiceSettings settings;
    // Done before the null check, so a missing section also gets its default directory under
    // baseDirectory.
    settings.dataDirectory = baseDirectory / settings.dataDirectory;
    if (section.is_null()) {
        return settings;
    }
    if (!section.is_object()) {
        return MakeError(ErrorCode::InvalidRequest, "accounts must be an object");
    }
    Error error;
    std::string dataDirectory;
    std::string databasePath;
    std::string keyFile;
    std::string postgresPasswordFile;
    // The || chain ends at the first reader that returns false, so error names the earliest bad
    // field in this order. Path fields go into local strings because they still have to be
    // resolved.
    if (!ReadText(section, "bind", settings.bindAddress, error) ||
        !ReadNumber(section, "port", settings.port, 0, 65535, error) ||
        !ReadText(section, "dataDirectory", dataDirectory, error) ||
        !ReadText(section, "databasePath", databasePath, error) ||
        !ReadText(section, "tokenKey", settings.tokenKey, error) ||
        !ReadText(section, "tokenKeyFile", keyFile, error) ||
        !ReadText(section, "postgresConnection", settings.postgresConnection, error) ||
        !ReadText(section, "postgresPasswordFile", postgresPasswordFile, error) ||
        !ReadNumber(section, "postgresConnections", settings.postgresConnections, 1, 256, error) ||
        !ReadText(section, "titleId", settings.titleId, error) ||
        !ReadNumber(section, "ticketLifetimeSeconds", settings.ticketLifetimeSeconds, 60, 90.0 * 24 * 3600,
                    error) ||
        !ReadNumber(section, "tokenLifetimeSeconds", settings.tokenLifetimeSeconds, 10, 7.0 * 24 * 3600,
                    error) ||
        !ReadNumber(section, "maxBodyBytes", settings.maxBodyBytes, 256, 1 << 20, error) ||
        !ReadNumber(section, "rateBurst", settings.rateBurst, 1, 1e6, error) ||
        !ReadNumber(section, "ratePerSecond", settings.ratePerSecond, 0, 1e6, error) ||
        !ReadNumber(section, "maxTrackedClients", settings.maxTrackedClients, 1, 1e7, error) ||
        !ReadNumber(section, "creationBurst", settings.creationBurst, 1, 1e6, error) ||
        !ReadNumber(section, "creationPerSecond", settings.creationPerSecond, 0, 1e6, error) ||
        !ReadNumber(section, "maxSessionsPerAccount", settings.maxSessionsPerAccount, 1, 1000, error) ||
        !ReadNumber(section, "maxTokensPerTicket", settings.maxTokensPerTicket, 1, 1e6, error) ||
        !ReadNumber(section, "maxConnectionsPerAddress", settings.maxConnectionsPerAddress, 1, 1e5, error) ||
        !ReadNumber(section, "maxWorkerThreads", settings.maxWorkerThreads, 1, 4096, error) ||
        !ReadNumber(section, "requestSeconds", settings.requestSeconds, 0.1, 600, error) ||
        !ReadNumber(section, "keepAliveSeconds", settings.keepAliveSeconds, 1, 600, error) ||
        !ReadNumber(section, "keepAliveRequests", settings.keepAliveRequests, 1, 1e6, error)) {
        return error;
    }
    if (!dataDirectory.empty()) {
        settings.dataDirectory = Resolve(baseDirectory, dataDirectory);
    }
    if (!databasePath.empty()) {
        settings.databasePath = Resolve(baseDirectory, databasePath);
    }
    // An empty string counts as not given, so only two non-empty values conflict.
    if (!settings.tokenKey.empty() && !keyFile.empty()) {
        return MakeError(ErrorCode::InvalidRequest, "accounts: give tokenKey or tokenKeyFile, not both");
    }
    if (!postgresPasswordFile.empty()) {
        std::ifstream in(Resolve(baseDirectory, postgresPasswordFile));
        // getline takes the first line without its newline. Later lines are ignored, and an empty
        // first line is refused like an unreadable file.
        if (!in || !std::getline(in, settings.postgresPassword) || settings.postgresPassword.empty()) {
            return MakeError(ErrorCode::InvalidRequest, "accounts.postgresPasswordFile cannot be read");
        }
    }
    if (!keyFile.empty()) {
        // The same file the room server reads in token mode; created (0600) when missing.
        auto key = LoadOrCreateKeyFile(Resolve(baseDirectory, keyFile));
        if (!key) {
            return key.GetError();
        }
        settings.tokenKey = std::move(key.Value());
    }
    return settings;
}

}  // namespace accounts
