// server_config.cpp -- JSON settings: auth mode and key, limits, send interval.
#include "apps/kestrune-server/server_config.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune_server {

namespace {

std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Held places are bounded in time: past this a held seat only keeps others out of the room.
constexpr std::uint32_t MaxReconnectGraceMs = 600000;

template <typename T>
void ReadLimit(const nlohmann::json& limits, const char* key, T& field) {
    if (limits.contains(key)) {
        field = limits.at(key).get<T>();
    }
}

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
    net::cluster::RegistrySettings r;
    const std::string redis = c.value("redis", "127.0.0.1:6379");
    const auto colon = redis.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "cluster.redis must be host:port";
        return false;
    }
    r.redisHost = redis.substr(0, colon);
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
    r.timeoutMs = std::min(r.timeoutMs, r.expiryMs / 3);
    r.capacity = c.value("capacity", static_cast<std::uint32_t>(out.server.limits.maxPeers));
    out.server.cluster.seatLifetimeMs = c.value("seatLifetimeMs", out.server.cluster.seatLifetimeMs);
    out.server.cluster.placementMargin = c.value("placementMargin", out.server.cluster.placementMargin);
    if (r.publicHost.empty()) {
        error = "cluster.publicHost is required: the address players of other servers are sent to";
        return false;
    }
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

bool ReadSecretFile(const std::string& path, std::string& out, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read the secret file " + path;
        return false;
    }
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
    if (out.empty()) {
        error = "the secret file " + path + " is empty";
        return false;
    }
    return true;
}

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
    try {
        auto& s = out.server;
        const nlohmann::json auth = j.value("auth", nlohmann::json::object());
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
        // The game's lobby takes everyone whatever the lobby limits, as the default lobby does.
        s.openLobbies = j.value("openLobbies", std::vector<std::string>{"KestruneLobby"});
        const nlohmann::json limits = j.value("limits", nlohmann::json::object());
        auto& l = s.limits;
        ReadLimit(limits, "maxPeers", l.maxPeers);
        ReadLimit(limits, "maxPacketBytes", l.maxPacketBytes);
        ReadLimit(limits, "bytesPerSecond", l.bytesPerSecond);
        ReadLimit(limits, "byteBurst", l.byteBurst);
        ReadLimit(limits, "maxQueuedBytesPerPeer", l.maxQueuedBytesPerPeer);
        ReadLimit(limits, "maxRooms", l.maxRooms);
        ReadLimit(limits, "maxLobbies", l.maxLobbies);
        ReadLimit(limits, "maxLobbiesPerConnection", l.maxLobbiesPerConnection);
        ReadLimit(limits, "maxPlayersPerRoom", l.maxPlayersPerRoom);
        ReadLimit(limits, "maxProperties", l.maxProperties);
        ReadLimit(limits, "maxPropertyBytes", l.maxPropertyBytes);
        ReadLimit(limits, "maxRoomNameBytes", l.maxRoomNameBytes);
        ReadLimit(limits, "maxNicknameBytes", l.maxNicknameBytes);
        ReadLimit(limits, "maxViewsPerRoom", l.maxViewsPerRoom);
        ReadLimit(limits, "maxBufferedRpcsPerRoom", l.maxBufferedRpcsPerRoom);
        ReadLimit(limits, "maxCreationDataBytes", l.maxCreationDataBytes);
        ReadLimit(limits, "authTimeoutMs", l.authTimeoutMs);
        ReadLimit(limits, "roomListIntervalMs", l.roomListIntervalMs);
        ReadLimit(limits, "maxBufferedRpcBytesPerRoom", l.maxBufferedRpcBytesPerRoom);
        ReadLimit(limits, "maxBufferedRpcBytesPerSender", l.maxBufferedRpcBytesPerSender);
        ReadLimit(limits, "maxMethodsPerRoom", l.maxMethodsPerRoom);
        ReadLimit(limits, "maxListedPropertyBytes", l.maxListedPropertyBytes);
        ReadLimit(limits, "minScore", l.minScore);
        ReadLimit(limits, "maxScore", l.maxScore);
        ReadLimit(limits, "maxWrongPasswordsPerAccount", l.maxWrongPasswordsPerAccount);
        ReadLimit(limits, "maxWrongPasswordsPerAddress", l.maxWrongPasswordsPerAddress);
        ReadLimit(limits, "wrongPasswordWindowMs", l.wrongPasswordWindowMs);
        if (l.minScore > l.maxScore) {
            error = "limits.minScore is above limits.maxScore";
            return false;
        }
        // "rpcPolicies": {"KickMeRPC": {"senders": "master", "targets": ["master"], "perSecond": 1,
        // "burst": 2}}; they win over what a room's creator declares.
        const nlohmann::json policies = j.value("rpcPolicies", nlohmann::json::object());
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
            policy.burst = p.value("burst", policy.perSecond);
            if (method.empty() || method.size() > net::MaxMethodNameBytes) {
                error = "rpcPolicies: method names are 1 to 64 bytes";
                return false;
            }
            s.rpcPolicies.push_back(std::move(policy));
        }
        const nlohmann::json transport = j.value("transport", nlohmann::json::object());
        ReadLimit(transport, "socketBufferBytes", out.transport.socketBufferBytes);
        ReadLimit(transport, "maxPeersPerAddress", out.transport.maxPeersPerAddress);
        out.wakeGapUs = j.value("wakeGapUs", out.wakeGapUs);
        s.sendIntervalMs = j.value("sendIntervalMs", s.sendIntervalMs);
        // The program holds streams 50 ms by default (each peer at its own phase): fewer datagrams for the
        // same data, measured as the better trade at thousands of players.
        s.streamSendIntervalMs = j.value("streamSendIntervalMs", 50u);
        // A dropped player's place (actor, objects, properties) waits this long for his client to come back.
        ReadLimit(j, "reconnectGraceMs", s.reconnectGraceMs);
        if (s.reconnectGraceMs > MaxReconnectGraceMs) {
            error = "reconnectGraceMs: at most 600000 (ten minutes); 0 removes a dropped player at once";
            return false;
        }
        if (j.contains("cluster") && !ParseCluster(j.at("cluster"), baseDir, out, error)) {
            return false;
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string("bad settings value: ") + e.what();
        return false;
    }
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
    return ParseSettings(buffer.str(), std::filesystem::path(path).parent_path().string(), out, error);
}

}  // namespace kestrune_server
