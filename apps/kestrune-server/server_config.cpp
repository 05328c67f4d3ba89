// server_config.cpp -- JSON settings: auth mode and key, limits, send interval, from one table of keys that
// the parser checks the file against and --help prints.
#include "apps/kestrune-server/server_config.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "accounts/service_settings.h"

namespace kestrune_server {

namespace {

// Used on secret files, where an editor's final newline is not part of the key: " key\n" becomes
// "key", while blanks inside stay. The predicate takes unsigned char because isspace is undefined
// for negative values. For a text of blanks alone the first erase empties it and the second finds
// nothing to remove.
std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Held places are bounded in time: past this a held seat only keeps others out of the room.
constexpr std::uint32_t MaxReconnectGraceMs = 600000;

// A key read by the table: a number in its type's range, a flag, a text or a list of texts.
template <typename T>
bool ReadValue(const nlohmann::json& value, T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) {
            return false;
        }
        field = value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        // Unsigned fields take no negative numbers and nothing wider than they hold: both would wrap.
        if (std::is_unsigned_v<T> ? !value.is_number_unsigned() : !value.is_number_integer()) {
            return false;
        }
        const auto wide = value.get<std::int64_t>();
        if (wide < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            static_cast<std::uint64_t>(wide) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        // The value fits by now: for a 16-bit unsigned field 70000 has been refused, as it is
        // above 65535.
        field = static_cast<T>(wide);
    } else {
        field = value.get<T>();  // texts and lists of texts: a wrong type throws and is reported by name
    }
    return true;
}

// The wording for the error when ReadValue refuses a value; it branches on the same kinds of type
// as ReadValue, so a new kind needs a case in both.
template <typename T>
const char* Expected() {
    if constexpr (std::is_same_v<T, bool>) {
        return "true or false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::is_unsigned_v<T> ? "a whole number from 0 to the type's limit" : "a whole number";
    } else {
        return "of another type";
    }
}

// One row of the settings table: the text shown by --help and, for simple keys, the code that
// stores the value. Keeping both in one row means a key cannot be read without being documented.
struct Field {
    SettingKey key;
    /// Empty for keys read by their section's own code below (auth, rpcPolicies, cluster, accounts).
    std::function<bool(const nlohmann::json&, ProgramSettings&, std::string&)> read;
};

// get: a generic lambda giving the field of a ProgramSettings (const or not).
template <class Get>
Field Plain(const char* name, const char* help, Get get) {
    // The default shown in the help is read from a fresh ProgramSettings, so it follows the code.
    // Dumping it as JSON shows it as it would be typed in the file, with texts in quotes.
    const ProgramSettings defaults;
    return {{name, nlohmann::json(get(defaults)).dump(), help},
            [name = std::string(name), get](const nlohmann::json& value, ProgramSettings& out,
                                            std::string& error) {
                // The same lambda that fetched the default from a const object now gives the
                // writable field, so the help and the parser cannot point at different members.
                auto& field = get(out);
                using T = std::remove_reference_t<decltype(field)>;
                // A wrong type is signalled in two ways, by false for flags and numbers and by an
                // exception for texts and lists. Both end in the one message below.
                try {
                    if (ReadValue(value, field)) {
                        return true;
                    }
                } catch (const nlohmann::json::exception&) {
                }
                error = name + " must be " + Expected<T>();
                return false;
            }};
}

// A row without a reader: the key is known to CheckKeys and shown by --help, but ParseSettings
// skips it in its table loop. Code elsewhere has to read it, otherwise the setting would be
// accepted and have no effect.
Field Listed(const char* name, std::string defaultValue, const char* help) {
    return {{name, std::move(defaultValue), help}, {}};
}

// Makes the key from the member's own name: maxPeers gives the key "limits.maxPeers" and reads
// server.limits.maxPeers. Renaming the member therefore renames the key in users' files. The
// lambda takes auto& so that it works on const and writable settings alike.
#define KESTRUNE_LIMIT(name, help) \
    Plain(                         \
        "limits." #name, help, [](auto& p) -> auto& { return p.server.limits.name; })

// Built on the first call and then shared. The order of the rows is the order in which --help
// prints them and in which ParseSettings reads the simple keys.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = [] {
        // Default objects, used only to print the defaults of keys that are read by hand further
        // down.
        const net::cluster::RegistrySettings registry;
        const ProgramSettings program;
        // clang-format off
        std::vector<Field> f = {
            Listed("auth.mode", "\"token\"", "token (signed tokens), external (the account backend here) or open"),
            Listed("auth.allowOpenMode", "false", "must be true for open mode, which takes any username"),
            Listed("auth.tokenKey", "\"\"", "token key inline; prefer tokenKeyFile"),
            Listed("auth.tokenKeyFile", "\"\"", "owner-only file with the token key (relative: from the settings file)"),
            KESTRUNE_LIMIT(maxPeers, "connections"),
            KESTRUNE_LIMIT(maxPacketBytes, "largest message"),
            KESTRUNE_LIMIT(bytesPerSecond, "steady bytes a connection may send"),
            KESTRUNE_LIMIT(byteBurst, "bytes a connection may send in a burst"),
            KESTRUNE_LIMIT(maxQueuedBytesPerPeer, "bytes waiting for a slow reader before it is dropped"),
            KESTRUNE_LIMIT(maxRooms, "rooms on this server"),
            KESTRUNE_LIMIT(maxLobbies, "lobbies on this server"),
            KESTRUNE_LIMIT(maxLobbiesPerConnection, "lobbies one connection may open"),
            KESTRUNE_LIMIT(maxPlayersPerRoom, "players in one room"),
            KESTRUNE_LIMIT(maxProperties, "entries of one property table"),
            KESTRUNE_LIMIT(maxPropertyBytes, "encoded size of one property table"),
            KESTRUNE_LIMIT(maxRoomNameBytes, "room name length"),
            KESTRUNE_LIMIT(maxNicknameBytes, "nickname length"),
            KESTRUNE_LIMIT(maxViewsPerRoom, "network views in one room"),
            KESTRUNE_LIMIT(maxBufferedRpcsPerRoom, "buffered RPCs in one room"),
            KESTRUNE_LIMIT(maxBufferedRpcBytesPerRoom, "bytes of buffered RPCs in one room"),
            KESTRUNE_LIMIT(maxBufferedRpcBytesPerSender, "bytes of buffered RPCs of one sender"),
            KESTRUNE_LIMIT(maxMethodsPerRoom, "RPC method names in one room"),
            KESTRUNE_LIMIT(maxCreationDataBytes, "creation data of one object"),
            KESTRUNE_LIMIT(maxListedPropertyBytes, "room properties shown in lobby lists"),
            KESTRUNE_LIMIT(authTimeoutMs, "time to authenticate after connecting"),
            KESTRUNE_LIMIT(roomListIntervalMs, "least time between two lobby lists to one connection"),
            KESTRUNE_LIMIT(minScore, "lowest score a player may set"),
            KESTRUNE_LIMIT(maxScore, "highest score a player may set"),
            KESTRUNE_LIMIT(maxWrongPasswordsPerAccount, "wrong room passwords per account in a window"),
            KESTRUNE_LIMIT(maxWrongPasswordsPerAddress, "wrong room passwords per address in a window"),
            KESTRUNE_LIMIT(wrongPasswordWindowMs, "the window of the wrong-password limits"),
            Listed("rpcPolicies.*.senders", "\"anyone\"", "who may call the method: anyone, master or owner"),
            Listed("rpcPolicies.*.targets", "[any]", "allowed targets: all, others, master, player, allBuffered, othersBuffered"),
            Listed("rpcPolicies.*.perSecond", "0", "calls per sender and second; 0: no rate"),
            Listed("rpcPolicies.*.burst", "perSecond", "calls per sender in a burst"),
            Plain("transport.socketBufferBytes", "UDP socket buffers", [](auto& p) -> auto& { return p.transport.socketBufferBytes; }),
            Plain("transport.maxPeersPerAddress", "connections from one address", [](auto& p) -> auto& { return p.transport.maxPeersPerAddress; }),
            Plain("wakeGapUs", "least time between two wakes of the server thread", [](auto& p) -> auto& { return p.wakeGapUs; }),
            Plain("sendIntervalMs", "time reliable messages are held to be sent together; 0: at once", [](auto& p) -> auto& { return p.server.sendIntervalMs; }),
            Plain("streamSendIntervalMs", "time stream states are held", [](auto& p) -> auto& { return p.server.streamSendIntervalMs; }),
            Plain("reconnectGraceMs", "time a dropped player's place waits for him (at most 600000)", [](auto& p) -> auto& { return p.server.reconnectGraceMs; }),
            Plain("openLobbies", "lobbies that take everyone whatever the lobby limits", [](auto& p) -> auto& { return p.server.openLobbies; }),
            Plain("operator.bind", "address of the operator port (/healthz /readyz /metrics)", [](auto& p) -> auto& { return p.operatorBind; }),
            Plain("operator.port", "TCP port of the operator endpoint; 0: none", [](auto& p) -> auto& { return p.operatorPort; }),
            Plain("drainSeconds", "on SIGTERM, longest wait for rooms to empty before stopping; 0: stop at once", [](auto& p) -> auto& { return p.drainSeconds; }),
            Listed("cluster.redis", nlohmann::json(registry.redisHost + ":" + std::to_string(registry.redisPort)).dump(), "Redis of the cluster, host:port; the section's presence joins the cluster"),
            Listed("cluster.keyFile", "", "required: owner-only file with the cluster key (the same on every server)"),
            Listed("cluster.redisPasswordFile", "\"\"", "owner-only file with Redis's password (else KESTRUNE_REDIS_PASSWORD)"),
            Listed("cluster.publicHost", "", "required: the address players reach this server at"),
            Listed("cluster.publicPort", "0", "the port players reach this server at; 0: the listening port"),
            Listed("cluster.keyPrefix", nlohmann::json(registry.keyPrefix).dump(), "start of every Redis key, so clusters can share one Redis"),
            Listed("cluster.expiryMs", std::to_string(registry.expiryMs), "a server that stops refreshing leaves the lobby lists after this long"),
            Listed("cluster.capacity", "limits.maxPeers", "players this server announces it takes"),
            Listed("cluster.seatLifetimeMs", std::to_string(program.server.cluster.seatLifetimeMs), "life of a seat that sends a player to another server"),
            Listed("cluster.placementMargin", std::to_string(program.server.cluster.placementMargin), "new rooms go elsewhere only to a server with this many fewer players"),
        };
        // clang-format on
        for (const auto& key : accounts::ServiceSettingKeys()) {
            // The name is filled in afterwards, because Listed takes a plain C string and the
            // prefixed name has to be put together first.
            f.push_back(Listed("", key.defaultValue, key.help.c_str()));
            f.back().key.name = "accounts." + key.name;
        }
        return f;
    }();
    return fields;
}

#undef KESTRUNE_LIMIT

// The number of single-character insertions, deletions and replacements that turn a into b. One
// row of the usual table is enough, since each cell needs only its left, upper and upper-left
// neighbours. From "ab" to "b" the row goes from 0 1 to 1 1 and then 2 1, so the result is 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // An empty a needs j insertions to become the first j characters of b.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The upper-left cell has to be saved before it is overwritten, here for the row's start
        // and below through above.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a character of a, adding one of b, and replacing one,
            // which is free when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Unknown(const std::string& name, const std::set<std::string>& known) {
    std::string best;
    // The comparison is strict, so a suggestion is at most two edits away: "drainSecond" leads to
    // "drainSeconds". On a tie the first name in the set's order wins.
    std::size_t bestDistance = 3;  // further than this is no likely slip of the keyboard
    for (const auto& candidate : known) {
        if (const std::size_t d = EditDistance(name, candidate); d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    std::string text = "unknown setting \"" + name + "\"";
    if (!best.empty()) {
        text += " (did you mean \"" + best + "\"?)";
    }
    return text + "; kestrune-server --help lists every key";
}

// Every key of the file must be in the table: a misspelt one would silently leave its default in force
// (a misspelt "cluster" runs a lone server).
bool CheckKeys(const nlohmann::json& j, std::string& error) {
    // Three sets serve two purposes: known holds the names a key is checked against, sections says
    // which top-level keys must be objects, and topLevel holds the suggestions for a slip at the
    // outermost level.
    std::set<std::string> known;  // full names, and section names for a top-level slip
    std::set<std::string> sections;
    for (const auto& f : Fields()) {
        known.insert(f.key.name);
        if (const auto dot = f.key.name.find('.'); dot != std::string::npos) {
            // Everything before the first dot, so "rpcPolicies.*.senders" gives "rpcPolicies".
            sections.insert(f.key.name.substr(0, dot));
        }
    }
    const auto isKnown = [&](const std::string& name) { return known.count(name) != 0; };
    // Suggestions for a top-level slip are sections and dotless keys: "cluser" is answered with
    // "cluster" and not compared with full names such as "cluster.redis".
    std::set<std::string> topLevel = sections;
    for (const auto& name : known) {
        if (name.find('.') == std::string::npos) {
            topLevel.insert(name);
        }
    }
    for (const auto& [top, value] : j.items()) {
        // A key such as drainSeconds that belongs to no section. Only its name is checked here;
        // its value is checked when the table reads it.
        if (sections.count(top) == 0) {
            if (!isKnown(top)) {
                error = Unknown(top, topLevel);
                return false;
            }
            continue;
        }
        // Later code calls value() and items() on the sections, which need an object, so another
        // type is refused here with the section's name.
        if (!value.is_object()) {
            error = top + " must be an object";
            return false;
        }
        for (const auto& [name, inner] : value.items()) {
            // The level below rpcPolicies holds method names, which users choose freely. Only the
            // fields inside are checked, against the names with "*" in place of the method:
            // "KickMeRPC.burst" is looked up as "rpcPolicies.*.burst".
            if (top == "rpcPolicies") {
                if (!inner.is_object()) {
                    error = "rpcPolicies." + name + " must be an object";
                    return false;
                }
                for (const auto& [field, ignored] : inner.items()) {
                    (void)ignored;
                    if (!isKnown("rpcPolicies.*." + field)) {
                        error = Unknown("rpcPolicies.*." + field, known);
                        return false;
                    }
                }
            } else if (!isKnown(top + "." + name)) {
                error = Unknown(top + "." + name, known);
                return false;
            }
        }
    }
    return true;
}

// The value at a dotted name, or null.
const nlohmann::json* Find(const nlohmann::json& j, const std::string& name) {
    const nlohmann::json* at = &j;
    std::size_t start = 0;
    for (;;) {
        const auto dot = name.find('.', start);
        const std::string part =
            name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Asking a number or a text for a member would not work, so a path that runs through one
        // counts as absent.
        if (!at->is_object()) {
            return nullptr;
        }
        const auto it = at->find(part);
        if (it == at->end()) {
            return nullptr;
        }
        // A key that is present with the JSON value null is returned as a pointer to that value
        // and not as nullptr, so its reader gets to refuse it.
        at = &*it;
        if (dot == std::string::npos) {
            return at;
        }
        start = dot + 1;
    }
}

// An absolute name is kept. A relative one is taken from the settings file's directory, so with
// the base "/etc/kestrune" the name "cluster.key" becomes "/etc/kestrune/cluster.key" wherever the
// program was started.
std::string Resolve(const std::string& baseDir, const std::string& name) {
    std::filesystem::path file = name;
    if (file.is_relative()) {
        file = std::filesystem::path(baseDir) / file;
    }
    return file.string();
}

// "cluster": see ProgramSettings::registry.
bool ParseCluster(const nlohmann::json& c, const std::string& baseDir, ProgramSettings& out,
                  std::string& error) {
    // Filled as a local and moved into out.registry at the very end, because a set registry is
    // what makes Run join the cluster.
    net::cluster::RegistrySettings r;
    const std::string redis = c.value("redis", "127.0.0.1:6379");
    // The last colon splits host and port. A text without a colon, or one that starts with its
    // only colon, has no host and is refused.
    const auto colon = redis.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "cluster.redis must be host:port";
        return false;
    }
    r.redisHost = redis.substr(0, colon);
    // stoi throws on "redis:" and on numbers too large for an int, and the range test throws as
    // well, so all end in the same message. They must be caught here, because the handler in
    // ParseSettings takes only JSON exceptions.
    try {
        const int port = std::stoi(redis.substr(colon + 1));
        if (port <= 0 || port > 0xffff) {
            throw std::out_of_range("port");
        }
        r.redisPort = static_cast<std::uint16_t>(port);
    } catch (const std::exception&) {
        error = "cluster.redis must be host:port";
        return false;
    }
    if (!c.contains("keyFile")) {
        error = "cluster.keyFile is required: every server of the cluster signs with the key it holds";
        return false;
    }
    if (!ReadSecretFile(Resolve(baseDir, c.at("keyFile").get<std::string>()), r.clusterKey, error)) {
        return false;
    }
    // The file wins over the environment variable, and a file that is named but cannot be read is
    // an error, with no fall back to the variable. With neither the password keeps its default.
    if (c.contains("redisPasswordFile")) {
        if (!ReadSecretFile(Resolve(baseDir, c.at("redisPasswordFile").get<std::string>()), r.redisPassword,
                            error)) {
            return false;
        }
    } else if (const char* env = std::getenv("KESTRUNE_REDIS_PASSWORD"); env != nullptr) {
        r.redisPassword = env;
    }
    r.publicHost = c.value("publicHost", "");
    r.publicPort = c.value("publicPort", std::uint16_t{0});  // 0: the port the server listens on
    r.keyPrefix = c.value("keyPrefix", r.keyPrefix);
    r.expiryMs = c.value("expiryMs", r.expiryMs);
    // One wait may take at most a third of the expiry time: with expiryMs 3000 the timeout is 1000
    // or less. It has to follow the reading of expiryMs, which it depends on.
    r.timeoutMs = std::min(r.timeoutMs, r.expiryMs / 3);
    // The default is the connection limit, so the limits must have been read from the file before
    // this function is called.
    r.capacity = c.value("capacity", static_cast<std::uint32_t>(out.server.limits.maxPeers));
    out.server.cluster.seatLifetimeMs = c.value("seatLifetimeMs", out.server.cluster.seatLifetimeMs);
    out.server.cluster.placementMargin = c.value("placementMargin", out.server.cluster.placementMargin);
    if (r.publicHost.empty()) {
        error = "cluster.publicHost is required: the address players of other servers are sent to";
        return false;
    }
    // Validation works on a copy whose port 0 is replaced by 1, so that "use the listening port"
    // is not judged as a port number. The real settings keep the 0, and Run puts in the bound port
    // once the host has started.
    net::cluster::RegistrySettings check = r;
    check.publicPort = check.publicPort == 0 ? 1 : check.publicPort;
    if (std::string problem = net::cluster::ValidateRegistrySettings(check); !problem.empty()) {
        error = "cluster: " + problem;
        return false;
    }
    out.registry = std::move(r);
    return true;
}

}  // namespace

// The places where the server program departs from the library's own defaults.
net::server::ServerSettings ProgramServerDefaults() {
    net::server::ServerSettings s;
    // Stream states are sent together at most every 50 ms, about 20 times a second.
    s.streamSendIntervalMs = 50;
    // The game's lobby takes everyone whatever the lobby limits, as the default lobby does.
    s.openLobbies = {"KestruneLobby"};
    return s;
}

// Hands out the descriptive half of each row without the readers. The copy is made once, so the
// returned reference stays valid.
const std::vector<SettingKey>& SettingKeys() {
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> out;
        for (const auto& f : Fields()) {
            out.push_back(f.key);
        }
        return out;
    }();
    return keys;
}

std::string SettingsReference() {
    std::string text = "Settings file keys (JSON; \"a.b\" is key b of object a), with their defaults:\n";
    std::size_t width = 0;
    for (const auto& k : SettingKeys()) {
        // The widest "name default" pair sets the column, so the resize below only ever pads and
        // never cuts a name off.
        width = std::max(width, k.name.size() + 1 + k.defaultValue.size());
    }
    for (const auto& k : SettingKeys()) {
        std::string head = k.name + (k.defaultValue.empty() ? "" : " " + k.defaultValue);
        head.resize(width, ' ');
        text += "  " + head + "  " + k.help + "\n";
    }
    return text;
}

// On success out holds the file's text without surrounding blanks. Callers use it for the token
// key, the cluster key and the Redis password, so the rule on permissions is the same for all
// three.
bool ReadSecretFile(const std::string& path, std::string& out, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read the secret file " + path;
        return false;
    }
    // 077 covers every permission of group and others: mode 0640 leaves 040 and is refused, while
    // 0600 and 0400 leave 0 and pass.
    if ((info.st_mode & 077) != 0) {
        error = "the secret file " + path + " must be readable by its owner only (chmod 600)";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the secret file " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    out = Trim(buffer.str());
    // Tested after trimming, so a file with nothing but a newline is refused and does not become
    // an empty key.
    if (out.empty()) {
        error = "the secret file " + path + " is empty";
        return false;
    }
    return true;
}

// Keys absent from the file keep the values out came with, so the caller passes a ProgramSettings
// that holds the defaults. On false out may be partly filled and should be dropped. The order of
// steps matters: names are checked first, then the simple values are read, and the cluster section
// comes after the limits it uses.
bool ParseSettings(const std::string& text, const std::string& baseDir, ProgramSettings& out,
                   std::string& error) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("settings are not valid JSON: ") + e.what();
        return false;
    }
    if (!j.is_object()) {
        error = "settings must be a JSON object";
        return false;
    }
    // Also makes sure that each section is an object, which the reading code below takes for
    // granted.
    if (!CheckKeys(j, error)) {
        return false;
    }
    try {
        auto& s = out.server;
        const nlohmann::json auth = j.value("auth", nlohmann::json::object());
        // A missing section or a missing mode means signed tokens, so open access has to be asked
        // for by name.
        const std::string mode = auth.value("mode", "token");
        if (mode == "token") {
            s.auth.mode = net::server::AuthMode::Token;
        } else if (mode == "external") {
            s.auth.mode = net::server::AuthMode::External;
        } else if (mode == "open") {
            s.auth.mode = net::server::AuthMode::Open;
        } else {
            error = "auth.mode must be token, external or open";
            return false;
        }
        s.auth.allowOpenMode = auth.value("allowOpenMode", false);
        s.auth.tokenKey = auth.value("tokenKey", "");
        // When both are given the file replaces the inline key, and a file that cannot be used is
        // an error even if an inline key is there.
        if (auth.contains("tokenKeyFile")) {
            std::filesystem::path file = auth.at("tokenKeyFile").get<std::string>();
            if (file.is_relative()) {
                file = std::filesystem::path(baseDir) / file;
            }
            // A key others can read lets them sign tokens for any account: refused as the cluster key is.
            if (!ReadSecretFile(file.string(), s.auth.tokenKey, error)) {
                return false;
            }
        }
        s.auth.unixClock = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
        };
        for (const auto& f : Fields()) {
            // Rows made by Listed have no reader; their sections are handled by the code around
            // this loop or by the account backend.
            if (!f.read) {
                continue;
            }
            if (const nlohmann::json* value = Find(j, f.key.name);
                value != nullptr && !f.read(*value, out, error)) {
                return false;
            }
        }
        const auto& l = s.limits;
        // Waits until the loop is done, because one bound may come from the file and the other
        // from the defaults, and only the final pair can be compared.
        if (l.minScore > l.maxScore) {
            error = "limits.minScore is above limits.maxScore";
            return false;
        }
        // "rpcPolicies": {"KickMeRPC": {"senders": "master", "targets": ["master"], "perSecond": 1,
        // "burst": 2}}; they win over what a room's creator declares.
        const nlohmann::json policies = j.value("rpcPolicies", nlohmann::json::object());
        // Each policy is built in full and appended only after its checks have passed. CheckKeys
        // has already refused entries that are not objects.
        for (const auto& [method, p] : policies.items()) {
            net::RpcPolicy policy;
            policy.method = method;
            const std::string senders = p.value("senders", "anyone");
            if (senders == "anyone") {
                policy.senders = net::RpcSenders::Anyone;
            } else if (senders == "master") {
                policy.senders = net::RpcSenders::Master;
            } else if (senders == "owner") {
                policy.senders = net::RpcSenders::ViewOwner;
            } else {
                error = "rpcPolicies." + method + ".senders must be anyone, master or owner";
                return false;
            }
            if (p.contains("targets")) {
                // A given list replaces the default targets and does not add to them. Without the
                // key the default of RpcPolicy stays, and an empty list allows no target at all.
                policy.targets = 0;
                for (const auto& t : p.at("targets")) {
                    const std::string name = t.get<std::string>();
                    static const std::pair<const char*, std::uint8_t> bits[] = {
                        {"all", net::RpcTargetAll},
                        {"others", net::RpcTargetOthers},
                        {"master", net::RpcTargetMaster},
                        {"player", net::RpcTargetPlayer},
                        {"allBuffered", net::RpcTargetAllBuffered},
                        {"othersBuffered", net::RpcTargetOthersBuffered}};
                    bool known = false;
                    for (const auto& [n, bit] : bits) {
                        if (name == n) {
                            // Each name adds its bit, so ["master", "owner"] fails on the second
                            // name, while ["master", "others"] allows both.
                            policy.targets |= bit;
                            known = true;
                        }
                    }
                    if (!known) {
                        error = "rpcPolicies." + method + ".targets: unknown target " + name;
                        return false;
                    }
                }
            }
            policy.perSecond = p.value("perSecond", std::uint16_t{0});
            // Without a burst it equals the rate: perSecond 5 alone allows 5 calls at once.
            policy.burst = p.value("burst", policy.perSecond);
            // The name is a key of the JSON object, so it can be empty or of any length until it
            // is tested here.
            if (method.empty() || method.size() > net::MaxMethodNameBytes) {
                error = "rpcPolicies: method names are 1 to 64 bytes";
                return false;
            }
            s.rpcPolicies.push_back(std::move(policy));
        }
        // A dropped player's place (actor, objects, properties) waits this long for his client to come back.
        if (s.reconnectGraceMs > MaxReconnectGraceMs) {
            error = "reconnectGraceMs: at most 600000 (ten minutes); 0 removes a dropped player at once";
            return false;
        }
        // The players are told the time; past a day it is no drain but a server left running.
        if (out.drainSeconds > net::MaxNoticeSeconds) {
            error = "drainSeconds: at most 86400 (a day)";
            return false;
        }
        // The presence of the section is the switch: a file without it runs a lone server, and an
        // empty one is refused for its missing key file.
        if (j.contains("cluster") && !ParseCluster(j.at("cluster"), baseDir, out, error)) {
            return false;
        }
        // Two listeners on one TCP port: whichever binds second fails the start, so say it before.
        if (const nlohmann::json* accountsPort = Find(j, "accounts.port");
            out.operatorPort != 0 && accountsPort != nullptr && accountsPort->is_number_unsigned() &&
            accountsPort->get<std::uint64_t>() == out.operatorPort) {
            error = "operator.port is the account service's port (accounts.port): give each its own";
            return false;
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string("bad settings value: ") + e.what();
        return false;
    }
    // Comes last, because moving j away ends the use of anything found in it. The raw document is
    // kept for the account backend, which reads its own section from it.
    out.raw = std::move(j);
    return true;
}

bool LoadSettings(const std::string& path, ProgramSettings& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the settings file " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The file's directory becomes the base for relative key files. For a bare name such as
    // "server.json" it is empty, and relative names are then taken from the working directory,
    // which is where that file was found.
    return ParseSettings(buffer.str(), std::filesystem::path(path).parent_path().string(), out, error);
}

}  // namespace kestrune_server
