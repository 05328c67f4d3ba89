// service_settings.cpp -- typed, range-checked reading of the backend's settings section, from one table of
// keys that also documents them.
#include "accounts/service_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "accounts/crypto_util.h"
#include "accounts/network_address.h"

namespace accounts {
namespace {

// Turns a JSON section into account service settings, driven by a single table that pairs each
// key's name, default and help with a function that checks and stores its value. Values first land
// in a Parsed, where paths are still plain text; once every key has been accepted, combinations
// are checked, paths are resolved against the base directory and secret files are read. The same
// table feeds the public list of keys, so a key added there is both documented and accepted.
// Problems come back as errors that name the setting, and the first one ends the reading.
Error Bad(const std::string& field, const char* problem) {
    return MakeError(ErrorCode::InvalidRequest, "accounts." + field + " " + problem);
}

// What the section holds before paths are resolved and secret files read.
struct Parsed {
    AccountServiceSettings settings;
    // Taken from the settings' own default, so an omitted key goes through the same path
    // resolution as a given one.
    std::string dataDirectory = AccountServiceSettings().dataDirectory.string();
    std::string databasePath;
    std::string keyFile;
    std::string postgresPasswordFile;
};

// One table row. The read function either stores the value in the Parsed and returns true, or
// fills the Error and returns false with the Parsed untouched.
struct Field {
    ServiceSettingKey key;
    std::function<bool(const nlohmann::json&, Parsed&, Error&)> read;
};

// get: a generic lambda giving the field of a Parsed (const or not).
template <class Get>
Field TextField(const char* name, const char* help, Get get) {
    // The getter that later stores the value is applied here to a default Parsed, so the default
    // shown in the help is the one really in force.
    const Parsed defaults;
    // The lambda keeps the bare name pointer, so callers must pass a string literal or other text
    // that outlives the table.
    return {{name, nlohmann::json(get(defaults)).dump(), help},
            [name, get](const nlohmann::json& value, Parsed& out, Error& error) {
                // Checking the type first keeps the get below from throwing, so a wrong type ends
                // as an Error like any other bad value.
                if (!value.is_string()) {
                    error = Bad(name, "must be text");
                    return false;
                }
                get(out) = value.get<std::string>();
                return true;
            }};
}

// Both bounds are inclusive: with 0 and 65535, port 65535 passes and 65536 is refused.
template <class Get>
Field NumberField(const char* name, const char* help, double low, double high, Get get) {
    const Parsed defaults;
    return {{name, nlohmann::json(get(defaults)).dump(), help},
            [name, low, high, get](const nlohmann::json& value, Parsed& out, Error& error) {
                // The comparison is done in double, before conversion to the field's own type, so
                // a value too large for that type is refused instead of wrapping. The number test
                // must come first, as get would throw on text.
                if (!value.is_number() || value.get<double>() < low || value.get<double>() > high) {
                    error = Bad(name, "is out of range");
                    return false;
                }
                auto& field = get(out);
                // decltype of the reference is stripped to the plain type, which lets one template
                // serve integer and floating-point fields alike.
                field = value.get<std::remove_reference_t<decltype(field)>>();
                return true;
            }};
}

template <class Get>
Field ListField(const char* name, const char* help, Get get) {
    const Parsed defaults;
    return {{name, nlohmann::json(get(defaults)).dump(), help},
            [name, get](const nlohmann::json& value, Parsed& out, Error& error) {
                // Every element is checked before the conversion, which would throw on a
                // non-string. An empty array passes and yields an empty list.
                if (!value.is_array() ||
                    !std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_string(); })) {
                    error = Bad(name, "must be a list of texts");
                    return false;
                }
                get(out) = value.get<std::vector<std::string>>();
                return true;
            }};
}

// The table is built once, on first use, and its order is the order of ServiceSettingKeys. Each
// getter must return auto& and take auto&: it is called with a const Parsed to read the default
// and with a mutable one to store, and returning by value would leave nothing to assign to. Limits
// written as products are in the key's unit: 90.0 * 24 * 3600 is 7,776,000 seconds, or 90 days,
// and 1 << 20 is 1,048,576 bytes.
const std::vector<Field>& Fields() {
    // clang-format off
    static const std::vector<Field> fields = {
        TextField("bind", "address the HTTP service listens on",
                  [](auto& p) -> auto& { return p.settings.bindAddress; }),
        NumberField("port", "HTTP port; 0 picks a free one", 0, 65535,
                    [](auto& p) -> auto& { return p.settings.port; }),
        TextField("dataDirectory", "folder of the SQLite database and a generated token.key (relative: from the settings file)",
                  [](auto& p) -> auto& { return p.dataDirectory; }),
        TextField("databasePath", "SQLite file; empty: dataDirectory/accounts.db",
                  [](auto& p) -> auto& { return p.databasePath; }),
        TextField("tokenKey", "token signing key inline; prefer tokenKeyFile",
                  [](auto& p) -> auto& { return p.settings.tokenKey; }),
        TextField("tokenKeyFile", "owner-only file with the token key (hex, made by `openssl rand -hex 32`); created when missing",
                  [](auto& p) -> auto& { return p.keyFile; }),
        TextField("postgresConnection", "libpq connection string: keep accounts in PostgreSQL instead of SQLite",
                  [](auto& p) -> auto& { return p.settings.postgresConnection; }),
        TextField("postgresPasswordFile", "owner-only file with the PostgreSQL password (else KESTRUNE_PG_PASSWORD or PGPASSWORD)",
                  [](auto& p) -> auto& { return p.postgresPasswordFile; }),
        NumberField("postgresConnections", "PostgreSQL connections (operations in flight)", 1, 256,
                    [](auto& p) -> auto& { return p.settings.postgresConnections; }),
        TextField("titleId", "when set, sign-ins for any other title id are refused",
                  [](auto& p) -> auto& { return p.settings.titleId; }),
        NumberField("ticketLifetimeSeconds", "life of a sign-in ticket", 60, 90.0 * 24 * 3600,
                    [](auto& p) -> auto& { return p.settings.ticketLifetimeSeconds; }),
        NumberField("tokenLifetimeSeconds", "life of a multiplayer token", 10, 7.0 * 24 * 3600,
                    [](auto& p) -> auto& { return p.settings.tokenLifetimeSeconds; }),
        NumberField("maxBodyBytes", "largest request body", 256, 1 << 20,
                    [](auto& p) -> auto& { return p.settings.maxBodyBytes; }),
        NumberField("rateBurst", "requests per address in a burst", 1, 1e6,
                    [](auto& p) -> auto& { return p.settings.rateBurst; }),
        NumberField("ratePerSecond", "steady requests per address and second", 0, 1e6,
                    [](auto& p) -> auto& { return p.settings.ratePerSecond; }),
        NumberField("maxTrackedClients", "addresses the rate limiter remembers", 1, 1e7,
                    [](auto& p) -> auto& { return p.settings.maxTrackedClients; }),
        NumberField("creationBurst", "new accounts in a burst, from anywhere", 1, 1e6,
                    [](auto& p) -> auto& { return p.settings.creationBurst; }),
        NumberField("creationPerSecond", "steady new accounts per second", 0, 1e6,
                    [](auto& p) -> auto& { return p.settings.creationPerSecond; }),
        NumberField("creationPerNetworkBurst", "new accounts in a burst from one network (IPv4 /24, IPv6 /64), before the shared bucket", 1, 1e6,
                    [](auto& p) -> auto& { return p.settings.creationPerNetworkBurst; }),
        NumberField("creationPerNetworkPerSecond", "steady new accounts per second from one network", 0, 1e6,
                    [](auto& p) -> auto& { return p.settings.creationPerNetworkPerSecond; }),
        NumberField("maxSessionsPerAccount", "live sign-in tickets per account; the oldest is revoked", 1, 1000,
                    [](auto& p) -> auto& { return p.settings.maxSessionsPerAccount; }),
        NumberField("maxTokensPerTicket", "multiplayer tokens one ticket may fetch", 1, 1e6,
                    [](auto& p) -> auto& { return p.settings.maxTokensPerTicket; }),
        ListField("trustedProxies", "proxies in front of the service (addresses or networks such as \"10.0.0.0/8\"): for their requests the right-most untrusted X-Forwarded-For address is the client",
                  [](auto& p) -> auto& { return p.settings.trustedProxies; }),
        NumberField("maxConnectionsPerAddress", "open connections per address", 1, 1e5,
                    [](auto& p) -> auto& { return p.settings.maxConnectionsPerAddress; }),
        NumberField("maxWorkerThreads", "threads serving connections", 1, 4096,
                    [](auto& p) -> auto& { return p.settings.maxWorkerThreads; }),
        NumberField("requestSeconds", "time to send a whole request", 0.1, 600,
                    [](auto& p) -> auto& { return p.settings.requestSeconds; }),
        NumberField("keepAliveSeconds", "idle wait on a keep-alive connection", 1, 600,
                    [](auto& p) -> auto& { return p.settings.keepAliveSeconds; }),
        NumberField("keepAliveRequests", "requests on one keep-alive connection", 1, 1e6,
                    [](auto& p) -> auto& { return p.settings.keepAliveRequests; }),
    };
    // clang-format on
    return fields;
}

// An absolute path is returned unchanged; a relative one is put under base, so "data" with base
// "/srv/game" gives "/srv/game/data". An empty path counts as relative and yields base itself,
// which is why callers test optional paths for emptiness first.
std::filesystem::path Resolve(const std::filesystem::path& base, const std::string& path) {
    const std::filesystem::path p(path);
    return p.is_relative() ? base / p : p;
}

}  // namespace

// Copies the descriptive half of the table once, leaving the read functions private to this unit.
// The returned reference stays valid until the program ends.
const std::vector<ServiceSettingKey>& ServiceSettingKeys() {
    static const std::vector<ServiceSettingKey> keys = [] {
        std::vector<ServiceSettingKey> out;
        for (const auto& f : Fields()) {
            out.push_back(f.key);
        }
        return out;
    }();
    return keys;
}

Result<std::string> ReadOwnerOnlySecret(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so the mode tested below is that of the file holding the secret
    // and not of a link to it.
    if (::stat(path.c_str(), &info) != 0) {
        return MakeError(ErrorCode::InvalidRequest, "cannot read the secret file " + path.string());
    }
    // Anyone else who can read it can use it: refused like the token and cluster keys.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return MakeError(ErrorCode::InvalidRequest, "the secret file " + path.string() +
                                                        " must be readable by its owner only (chmod 600)");
    }
    std::ifstream in(path);
    std::string line;
    // A file of zero bytes fails in getline and is reported as unreadable; a file with just a
    // newline gets past here and is reported as empty further down.
    if (!in || !std::getline(in, line)) {
        return MakeError(ErrorCode::InvalidRequest, "cannot read the secret file " + path.string());
    }
    // Removes the carriage return of a CRLF file and trailing blanks, which would otherwise become
    // part of the secret. Leading blanks are kept, so a secret may start with a space but cannot
    // end with one.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    if (line.empty()) {
        return MakeError(ErrorCode::InvalidRequest, "the secret file " + path.string() + " is empty");
    }
    return line;
}

// Runs from checks without side effects to those with them: types and ranges, then proxies and
// conflicting keys, then the password file, and the token key file last. Since that last step may
// create a file, a refusal in any earlier step leaves no new key file behind.
Result<AccountServiceSettings> ServiceSettingsFromJson(const nlohmann::json& section,
                                                       const std::filesystem::path& baseDirectory,
                                                       const ServiceSettingsOptions& options) {
    Parsed parsed;
    auto& settings = parsed.settings;
    // A null section means all defaults; just the data directory needs placing under the base.
    if (section.is_null()) {
        settings.dataDirectory = baseDirectory / settings.dataDirectory;
        return settings;
    }
    // Needed before items(), which would also walk an array and present its indexes as names.
    if (!section.is_object()) {
        return MakeError(ErrorCode::InvalidRequest, "accounts must be an object");
    }
    Error error;
    for (const auto& [name, value] : section.items()) {
        const auto& fields = Fields();
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key.name == name; });
        if (field == fields.end()) {
            // A misspelt key would otherwise leave its default in force without a word.
            return MakeError(ErrorCode::InvalidRequest, "unknown setting \"accounts." + name + "\"");
        }
        if (!field->read(value, parsed, error)) {
            return error;
        }
    }
    // Parsed for validation alone: the result is dropped and the settings keep the original texts.
    if (auto proxies = AddressRanges::Parse(settings.trustedProxies); !proxies) {
        return MakeError(ErrorCode::InvalidRequest, "accounts.trustedProxies: " + proxies.GetError().message);
    }
    settings.dataDirectory = Resolve(baseDirectory, parsed.dataDirectory);
    if (!parsed.databasePath.empty()) {
        settings.databasePath = Resolve(baseDirectory, parsed.databasePath);
    }
    // Tested before any file is touched, so giving both never creates or reads a key file.
    if (!settings.tokenKey.empty() && !parsed.keyFile.empty()) {
        return MakeError(ErrorCode::InvalidRequest, "accounts: give tokenKey or tokenKeyFile, not both");
    }
    if (!parsed.postgresPasswordFile.empty()) {
        auto password = ReadOwnerOnlySecret(Resolve(baseDirectory, parsed.postgresPasswordFile));
        if (!password) {
            return MakeError(ErrorCode::InvalidRequest,
                             "accounts.postgresPasswordFile: " + password.GetError().message);
        }
        settings.postgresPassword = std::move(password.Value());
    }
    if (!parsed.keyFile.empty()) {
        const auto path = Resolve(baseDirectory, parsed.keyFile);
        std::error_code ec;
        // With createKeyFile off, an existing file is still loaded, so its errors show up in a
        // check, while a missing one is passed over and tokenKey stays as it was. The error_code
        // overload keeps exists from throwing; a path that cannot be examined then counts as
        // missing.
        if (options.createKeyFile || std::filesystem::exists(path, ec)) {
            // The same file the room server reads in token mode; created (0600) when missing.
            auto key = LoadOrCreateKeyFile(path);
            if (!key) {
                return MakeError(ErrorCode::InvalidRequest,
                                 "accounts.tokenKeyFile: " + key.GetError().message);
            }
            settings.tokenKey = std::move(key.Value());
        }
    }
    return settings;
}

}  // namespace accounts
