// redis_registry.cpp -- the registry thread and its Redis exchanges (hiredis, blocking calls with a timeout,
// so only this thread ever waits on Redis).
#include "net/cluster/redis_registry.h"

#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include <chrono>

#include "base/crypto/crypto.h"
#include "net/protocol/room_model.h"

namespace net::cluster {

namespace {

constexpr std::size_t MacBytes = 32;
constexpr std::size_t MaxServers = 1024;
constexpr std::size_t MaxRecordBytes = 4 * 1024 * 1024;
// Other servers' entries are read at least this often, so a new room shows up elsewhere quickly.
constexpr std::uint32_t MaxPollMs = 250;
// Reconnection attempts while Redis does not answer (a refused connect costs microseconds).
constexpr auto RetryWait = std::chrono::milliseconds(50);

// Keeps a held name's expiry while its value is this server's hold, and writes the hold again where the
// key is gone (Redis restarted empty, or an outage outlasted the expiry): the room still lives here.
// ARGV[1] is the expiry, ARGV[1 + i] the hold for KEYS[i]. Returns the positions held by someone else.
constexpr const char* RefreshScript =
    "local lost = {} "
    "for i, k in ipairs(KEYS) do "
    "  local v = redis.call('GET', k) "
    "  if v == ARGV[i + 1] then redis.call('PEXPIRE', k, ARGV[1]) "
    "  elseif not v then redis.call('SET', k, ARGV[i + 1], 'PX', ARGV[1]) "
    "  else lost[#lost + 1] = i end "
    "end "
    "return lost";
constexpr const char* ReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";
// Replaces a value only if it is still the one read (a hold no cluster member signed).
constexpr const char* ReplaceScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3]) "
    "end return false";

struct ReplyDeleter {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

std::string_view Text(const redisReply& r) {
    return {r.str, r.len};
}

}  // namespace

class RedisRegistry::Connection {
public:
    ~Connection() { Close(); }

    std::string Open(const RegistrySettings& s) {
        Close();
        timeval tv{static_cast<time_t>(s.timeoutMs / 1000),
                   static_cast<suseconds_t>((s.timeoutMs % 1000) * 1000)};
        m_ctx = redisConnectWithTimeout(s.redisHost.c_str(), s.redisPort, tv);
        if (m_ctx == nullptr || m_ctx->err != 0) {
            std::string why = m_ctx != nullptr ? m_ctx->errstr : "out of memory";
            Close();
            return "cannot reach Redis at " + s.redisHost + ":" + std::to_string(s.redisPort) + ": " + why;
        }
        redisSetTimeout(m_ctx, tv);
        if (!s.redisPassword.empty()) {
            Reply r = Command({"AUTH", s.redisPassword});
            if (!r || r->type == REDIS_REPLY_ERROR) {
                Close();
                return "Redis refused the password";
            }
        }
        // A Redis that wants a password not given answers every command NOAUTH while the connection
        // itself stands: ask once, so that is said at start instead of a server that silently runs alone.
        Reply ping = Command({"PING"});
        if (!ping) {
            return "Redis at " + s.redisHost + ":" + std::to_string(s.redisPort) + " did not answer";
        }
        if (ping->type == REDIS_REPLY_ERROR) {
            const std::string why(Text(*ping));
            Close();
            if (why.rfind("NOAUTH", 0) == 0) {
                return "Redis asks for a password (NOAUTH): give cluster.redisPasswordFile or "
                       "KESTRUNE_REDIS_PASSWORD";
            }
            return "Redis refused the connection: " + why;
        }
        return {};
    }
    bool Open() const { return m_ctx != nullptr; }
    void Close() {
        if (m_ctx != nullptr) {
            redisFree(m_ctx);
            m_ctx = nullptr;
        }
    }

    /// One command; null (and the connection closed) when Redis could not be reached.
    Reply Command(const std::vector<std::string_view>& args) {
        if (m_ctx == nullptr) {
            return nullptr;
        }
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (auto a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        auto* raw = static_cast<redisReply*>(
            redisCommandArgv(m_ctx, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (raw == nullptr) {
            spdlog::warn("registry: Redis connection lost: {}", m_ctx->errstr);
            Close();
            return nullptr;
        }
        // Refusals (NOAUTH after Redis gained a password, an out-of-memory Redis) are said once each time
        // they change, not on every heartbeat.
        if (raw->type == REDIS_REPLY_ERROR) {
            std::string why(raw->str, raw->len);
            if (why != m_lastRefusal) {
                spdlog::error("registry: Redis refuses this server's commands: {}", why);
                m_lastRefusal = std::move(why);
            }
        } else if (!m_lastRefusal.empty()) {
            spdlog::info("registry: Redis takes this server's commands again");
            m_lastRefusal.clear();
        }
        return Reply(raw);
    }

private:
    redisContext* m_ctx = nullptr;
    std::string m_lastRefusal;
};

std::string ValidateRegistrySettings(const RegistrySettings& s) {
    if (s.clusterKey.size() < 16) {
        return "the cluster key must be at least 16 bytes";
    }
    if (s.publicHost.empty() || s.publicHost.size() > MaxHostBytes || s.publicPort == 0) {
        return "the registry needs the address players reach this server at";
    }
    if (s.expiryMs < 300 || s.timeoutMs == 0 || s.timeoutMs >= s.expiryMs) {
        return "registry expiry must be at least 300 ms and above the Redis timeout";
    }
    if (s.keyPrefix.size() > 64) {
        return "registry key prefix over 64 bytes";
    }
    return {};
}

RedisRegistry::RedisRegistry(RegistrySettings settings)
    : m_settings(std::move(settings)),
      m_redis(std::make_unique<Connection>()),
      m_view(std::make_shared<ClusterView>()) {
    unsigned char id[16];
    if (base::crypto::RandomBytes(id, sizeof id)) {
        m_id = base::crypto::Hex(id, sizeof id);
    }
}

RedisRegistry::~RedisRegistry() {
    Stop();
}

std::int64_t RedisRegistry::NowMs() const {
    if (m_settings.unixMsClock) {
        return m_settings.unixMsClock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string RedisRegistry::ServerKey(std::string_view id) const {
    return m_settings.keyPrefix + "server:" + std::string(id);
}
std::string RedisRegistry::RoomKey(std::string_view name) const {
    return m_settings.keyPrefix + "room:" + std::string(name);
}

// The key name is signed with the value, so an entry cannot be replayed under another server's key.
std::string RedisRegistry::Sign(std::string_view key, std::string_view value) const {
    std::string data("kestrune-server-entry");
    data.push_back('\0');
    data.append(key);
    data.push_back('\0');
    data.append(value);
    const auto mac = base::crypto::HmacSha256(m_settings.clusterKey, data);
    return std::string(mac.begin(), mac.end());
}

// A name's hold is this server's id signed under the name's key: a hold written by anyone else who can
// reach Redis (or copied from another name) keeps no name from a cluster member.
std::string RedisRegistry::Hold(std::string_view key) const {
    return Sign(key, m_id) + m_id;
}

bool RedisRegistry::HoldValid(std::string_view key, std::string_view value) const {
    if (value.size() <= MacBytes || value.size() > MacBytes + MaxServerIdBytes) {
        return false;
    }
    return base::crypto::ConstantTimeEqual(value.substr(0, MacBytes), Sign(key, value.substr(MacBytes)));
}

bool RedisRegistry::TakeOverForged(Connection& redis, const std::string& key, const std::string& expiry) {
    Reply current = redis.Command({"GET", key});
    if (!current || current->type != REDIS_REPLY_STRING || HoldValid(key, Text(*current))) {
        return false;
    }
    const std::string seen(Text(*current));
    Reply replaced = redis.Command({"EVAL", ReplaceScript, "1", key, seen, Hold(key), expiry});
    if (!replaced || replaced->type != REDIS_REPLY_STATUS) {
        return false;
    }
    // Once per key: two clusters misconfigured onto one prefix would take a name back and forth.
    if (m_forgedWarned.insert(key).second) {
        spdlog::warn("registry: the hold on {} was not signed with this cluster's key; taken over",
                     EscapeForLog(key));
    }
    return true;
}

void RedisRegistry::ClaimName(Connection& redis, const std::string& expiry, ClaimAnswer& answer) {
    const std::string key = RoomKey(answer.name);
    Reply r = redis.Command({"SET", key, Hold(key), "NX", "PX", expiry});
    // Unreachable Redis refuses the claim: a name held by nobody could be taken twice.
    answer.granted = r && r->type == REDIS_REPLY_STATUS && Text(*r) == "OK";
    answer.unavailable = !r || r->type == REDIS_REPLY_ERROR;
    if (!answer.granted && !answer.unavailable) {
        answer.granted = TakeOverForged(redis, key, expiry);
    }
}

std::string RedisRegistry::Start() {
    if (m_thread.joinable()) {
        return "already started";
    }
    if (m_id.empty()) {
        return "no random source for the server id";
    }
    if (std::string problem = ValidateRegistrySettings(m_settings); !problem.empty()) {
        return problem;
    }
    if (std::string problem = m_redis->Open(m_settings); !problem.empty()) {
        return problem;
    }
    m_stop = false;
    m_withdraw = true;
    Heartbeat(*m_redis);
    if (!m_redis->Open()) {
        return "Redis did not take this server's entry";
    }
    ReadOthers(*m_redis);
    ReadNotices(*m_redis);
    m_announce = true;
    m_thread = std::thread([this] { Run(); });
    spdlog::info("registry: server {} in Redis at {}:{}, entries expire after {} ms", m_id,
                 m_settings.redisHost, m_settings.redisPort, m_settings.expiryMs);
    return {};
}

void RedisRegistry::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RedisRegistry::Abandon() {
    m_withdraw = false;
    Stop();
}

void RedisRegistry::Publish(std::uint32_t players, std::vector<RoomRecord> rooms) {
    std::lock_guard lock(m_mutex);
    m_players = players;
    m_rooms = std::move(rooms);
}

std::shared_ptr<const ClusterView> RedisRegistry::View() const {
    std::lock_guard lock(m_mutex);
    return m_view;
}

void RedisRegistry::Claim(std::uint64_t ticket, const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_claims.emplace_back(ticket, name);
    }
    m_wake.notify_all();
}

void RedisRegistry::Release(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_releases.push_back(name);
    }
    m_wake.notify_all();
}

bool RedisRegistry::PollClaim(ClaimAnswer& answer) {
    std::lock_guard lock(m_mutex);
    if (m_answers.empty()) {
        return false;
    }
    answer = std::move(m_answers.front());
    m_answers.pop_front();
    return true;
}

void RedisRegistry::Run() {
    const auto poll = std::chrono::milliseconds(std::min(MaxPollMs, m_settings.expiryMs / 3));
    auto nextPoll = std::chrono::steady_clock::now() + poll;
    std::int64_t lastRead = NowMs();
    // After Redis comes back without its data, the other servers need a heartbeat each to write their
    // live rooms' names again; a claim served before that could take a name in use.
    const auto settle = 3 * poll;
    auto claimsFrom = std::chrono::steady_clock::now();
    std::deque<std::pair<std::uint64_t, std::string>> claims;
    for (;;) {
        std::deque<std::string> releases;
        std::deque<ModerationNotice> announcements;
        {
            std::unique_lock lock(m_mutex);
            const auto until = claims.empty() ? nextPoll : std::min(nextPoll, claimsFrom);
            m_wake.wait_until(lock, until, [&] {
                return m_stop || !m_claims.empty() || !m_releases.empty() || !m_announcements.empty();
            });
            if (m_stop) {
                break;
            }
            for (auto& c : m_claims) {
                claims.push_back(std::move(c));
            }
            m_claims.clear();
            releases.swap(m_releases);
            announcements.swap(m_announcements);
        }
        if (!m_redis->Open()) {
            if (std::string problem = m_redis->Open(m_settings); !problem.empty()) {
                SetReachable(false, problem);
            } else if (Reply mine = m_redis->Command({"EXISTS", ServerKey(m_id)});
                       mine && mine->type == REDIS_REPLY_INTEGER && mine->integer == 0) {
                spdlog::warn(
                    "registry: Redis lost this server's entry (restarted empty?); writing {} room "
                    "names again, new names wait {} ms",
                    m_held.size(), settle.count());
                claimsFrom = std::chrono::steady_clock::now() + settle;
                Heartbeat(*m_redis);  // at once: the names of the live rooms before anyone else's claim
            }
        }
        // Told once: a notice Redis did not take is lost, as a ban told to a server that is down.
        for (const auto& notice : announcements) {
            const std::string entry = SignNotice(notice, m_settings.clusterKey);
            if (!entry.empty()) {
                m_redis->Command(
                    {"XADD", NoticeStreamKey(m_settings.keyPrefix), "MAXLEN", "~", "1000", "*", "n", entry});
            }
        }
        const std::string expiry = std::to_string(m_settings.expiryMs);
        for (const auto& name : releases) {
            const std::string key = RoomKey(name);
            m_redis->Command({"EVAL", ReleaseScript, "1", key, Hold(key)});
            m_held.erase(name);
        }
        std::deque<ClaimAnswer> answers;
        if (std::chrono::steady_clock::now() < claimsFrom) {
            // Held back until the others have written their names again.
        } else {
            for (auto& [ticket, name] : claims) {
                ClaimAnswer a{ticket, std::move(name), false};
                ClaimName(*m_redis, expiry, a);
                if (a.granted) {
                    m_held.insert(a.name);
                    // Rewrite the entry now so it does not expire before the name just taken.
                    nextPoll = std::chrono::steady_clock::now();
                }
                answers.push_back(std::move(a));
            }
            claims.clear();
        }
        if (!answers.empty()) {
            std::lock_guard lock(m_mutex);
            for (auto& a : answers) {
                m_answers.push_back(std::move(a));
            }
        }
        if (std::chrono::steady_clock::now() >= nextPoll) {
            nextPoll = std::chrono::steady_clock::now() + poll;
            Heartbeat(*m_redis);
            if (m_redis->Open()) {
                ReadNotices(*m_redis);
            }
            if (m_redis->Open() && ReadOthers(*m_redis)) {
                lastRead = NowMs();
            } else if (NowMs() - lastRead > static_cast<std::int64_t>(m_settings.expiryMs)) {
                // Nothing read for a whole expiry: what we hold may be gone, show no other server.
                std::lock_guard lock(m_mutex);
                if (!m_view->servers.empty()) {
                    m_view = std::make_shared<ClusterView>();
                    m_viewContent.clear();
                }
            }
            // Without a connection, try again soon: after a Redis restart the live rooms' names must be
            // written again well within the other servers' settle time.
            if (!m_redis->Open()) {
                nextPoll = std::min(nextPoll, std::chrono::steady_clock::now() + RetryWait);
            }
        }
    }
    if (m_withdraw && m_redis->Open()) {
        Withdraw(*m_redis);
    }
    m_redis->Close();
}

void RedisRegistry::SetReachable(bool reachable, const std::string& why) {
    const bool was = m_reachable.exchange(reachable);
    if (was == reachable || !m_announce) {
        return;  // said once per change; Start reports its own failures
    }
    if (reachable) {
        spdlog::info("registry: Redis at {}:{} reachable again", m_settings.redisHost, m_settings.redisPort);
    } else {
        spdlog::error("registry: Redis at {}:{} unreachable: {}; no new room names until it is back",
                      m_settings.redisHost, m_settings.redisPort, why);
    }
}

void RedisRegistry::Heartbeat(Connection& redis) {
    const std::string expiry = std::to_string(m_settings.expiryMs);
    // Held names first: the entry written after them expires no sooner, so a server that has dropped
    // out of the others' view has already given its names back.
    RefreshHeld(redis, expiry);

    ServerRecord record;
    record.id = m_id;
    record.host = m_settings.publicHost;
    record.port = m_settings.publicPort;
    record.capacity = m_draining.load() ? 0 : m_settings.capacity;
    record.expiresAtMs = NowMs() + m_settings.expiryMs;
    ServerOnline online{m_id, record.host, record.port, {}};
    {
        std::lock_guard lock(m_mutex);
        record.players = m_players;
        record.rooms = m_rooms;
        online.players = m_online;
    }
    // Beside the entry and with its expiry: only the operator's command reads it.
    if (const std::string list = EncodeOnline(online, m_settings.clusterKey); !list.empty()) {
        redis.Command({"SET", OnlineKey(m_settings.keyPrefix, m_id), list, "PX", expiry});
    }
    if (record.rooms.size() > MaxRoomsPerServer) {
        record.rooms.resize(MaxRoomsPerServer);
    }
    std::vector<std::uint8_t> bytes;
    WriteStream w(bytes);
    if (!record.Serialize(w)) {
        spdlog::error("registry: this server's entry breaks its own bounds; not written");
        return;
    }
    const std::string key = ServerKey(m_id);
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string value = Sign(key, body) + std::string(body);
    Reply set = redis.Command({"SET", key, value, "PX", expiry});
    Reply add = redis.Command({"SADD", m_settings.keyPrefix + "servers", m_id});
    SetReachable(set && set->type == REDIS_REPLY_STATUS && add && add->type == REDIS_REPLY_INTEGER,
                 "Redis did not take this server's entry");
}

void RedisRegistry::RefreshHeld(Connection& redis, const std::string& expiry) {
    // Held names live as long as the entry; a name found under another owner was lost (Redis restarted
    // or an outage outlasted the expiry).
    if (m_held.empty() || !redis.Open()) {
        return;
    }
    std::vector<std::string> names(m_held.begin(), m_held.end());
    std::vector<std::string> keys;
    std::vector<std::string> holds;
    for (const auto& n : names) {
        keys.push_back(RoomKey(n));
        holds.push_back(Hold(keys.back()));
    }
    std::vector<std::string_view> args{"EVAL", RefreshScript};
    const std::string count = std::to_string(keys.size());
    args.push_back(count);
    for (const auto& k : keys) {
        args.push_back(k);
    }
    args.push_back(expiry);
    for (const auto& h : holds) {
        args.push_back(h);
    }
    Reply lost = redis.Command(args);
    if (!lost || lost->type != REDIS_REPLY_ARRAY) {
        return;
    }
    for (std::size_t i = 0; i < lost->elements; ++i) {
        const redisReply* e = lost->element[i];
        if (e->type == REDIS_REPLY_INTEGER && e->integer >= 1 &&
            static_cast<std::size_t>(e->integer) <= names.size()) {
            const auto at = static_cast<std::size_t>(e->integer) - 1;
            if (TakeOverForged(redis, keys[at], expiry)) {
                continue;
            }
            spdlog::warn("registry: room name \"{}\" is no longer held by this server",
                         EscapeForLog(names[at]));
            m_held.erase(names[at]);
        }
    }
}

bool RedisRegistry::ReadOthers(Connection& redis) {
    const std::string setKey = m_settings.keyPrefix + "servers";
    Reply members = redis.Command({"SMEMBERS", setKey});
    if (!members || members->type != REDIS_REPLY_ARRAY) {
        return false;
    }
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < members->elements && ids.size() < MaxServers; ++i) {
        const redisReply* e = members->element[i];
        if (e->type != REDIS_REPLY_STRING || e->len == 0 || e->len > MaxServerIdBytes) {
            continue;
        }
        std::string id(e->str, e->len);
        if (id != m_id) {
            ids.push_back(std::move(id));
        }
    }
    auto view = std::make_shared<ClusterView>();
    if (!ids.empty()) {
        std::vector<std::string> keys;
        std::vector<std::string_view> args{"MGET"};
        for (const auto& id : ids) {
            keys.push_back(ServerKey(id));
        }
        for (const auto& k : keys) {
            args.push_back(k);
        }
        Reply values = redis.Command(args);
        if (!values || values->type != REDIS_REPLY_ARRAY || values->elements != ids.size()) {
            return false;
        }
        const std::int64_t now = NowMs();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const redisReply* e = values->element[i];
            if (e->type == REDIS_REPLY_NIL) {
                redis.Command({"SREM", setKey, ids[i]});  // its entry expired: the server is gone
                continue;
            }
            const auto refuse = [&](const char* why) {
                spdlog::debug("registry: entry of server {} ignored: {}", EscapeForLog(ids[i]), why);
            };
            if (e->type != REDIS_REPLY_STRING || e->len <= MacBytes || e->len > MaxRecordBytes) {
                refuse("not an entry");
                continue;
            }
            const std::string_view value = Text(*e);
            const std::string_view body = value.substr(MacBytes);
            if (!base::crypto::ConstantTimeEqual(value.substr(0, MacBytes), Sign(keys[i], body))) {
                // Most likely a server started with another cluster key file under the same prefix: its
                // players and rooms never meet ours, which an operator must hear of (once per server).
                if (m_unsignedWarned.insert(ids[i]).second) {
                    spdlog::warn(
                        "registry: server {} in Redis is not signed with this cluster's key; its rooms "
                        "are ignored (is cluster.keyFile the same on every server?)",
                        EscapeForLog(ids[i]));
                }
                refuse("bad signature");
                continue;
            }
            ServerRecord record;
            ReadStream r(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
            if (!record.Serialize(r) || !r.AtEnd() || record.id != ids[i]) {
                refuse("malformed");
                continue;
            }
            // Expired, or claiming to live past one expiry from now (a clock far ahead).
            if (record.expiresAtMs <= now ||
                record.expiresAtMs > now + 2 * static_cast<std::int64_t>(m_settings.expiryMs)) {
                refuse("out of date");
                continue;
            }
            std::erase_if(record.rooms, [](const RoomRecord& room) {
                return room.entry.name.empty() || room.entry.playerCount > room.entry.maxPlayers;
            });
            view->servers.push_back(std::move(record));
        }
    }
    // The same servers and rooms as last time (only their expiry moved on) keep the old view, so the room
    // servers do not send every lobby a list that did not change.
    std::vector<std::uint8_t> content;
    WriteStream w(content);
    for (auto s : view->servers) {
        s.expiresAtMs = 0;
        s.Serialize(w);
    }
    std::lock_guard lock(m_mutex);
    if (content != m_viewContent) {
        m_viewContent = std::move(content);
        m_view = std::move(view);
    }
    return true;
}

void RedisRegistry::ReadNotices(Connection& redis) {
    const std::string key = NoticeStreamKey(m_settings.keyPrefix);
    Reply r = redis.Command({"XREAD", "COUNT", "100", "STREAMS", key, m_noticesFrom});
    // An array of one [stream, entries], each entry [id, [field, value, ...]]; nil when nothing is new.
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 1 || r->element[0]->type != REDIS_REPLY_ARRAY ||
        r->element[0]->elements != 2 || r->element[0]->element[1]->type != REDIS_REPLY_ARRAY) {
        return;
    }
    const redisReply& entries = *r->element[0]->element[1];
    std::deque<ModerationNotice> fresh;
    for (std::size_t i = 0; i < entries.elements; ++i) {
        const redisReply& entry = *entries.element[i];
        if (entry.type != REDIS_REPLY_ARRAY || entry.elements != 2 ||
            entry.element[0]->type != REDIS_REPLY_STRING || entry.element[1]->type != REDIS_REPLY_ARRAY) {
            continue;
        }
        m_noticesFrom = std::string(Text(*entry.element[0]));
        const redisReply& fields = *entry.element[1];
        for (std::size_t f = 0; f + 1 < fields.elements; f += 2) {
            if (fields.element[f]->type != REDIS_REPLY_STRING || Text(*fields.element[f]) != "n" ||
                fields.element[f + 1]->type != REDIS_REPLY_STRING) {
                continue;
            }
            auto notice = VerifyNotice(Text(*fields.element[f + 1]), m_settings.clusterKey, NowMs());
            if (notice) {
                fresh.push_back(std::move(*notice));
            } else {
                // Anyone who reaches Redis can append; only the cluster's own notices count.
                spdlog::warn(
                    "registry: a moderation notice failed the cluster key check or is stale; ignored");
            }
        }
    }
    if (!fresh.empty()) {
        std::lock_guard lock(m_mutex);
        for (auto& n : fresh) {
            m_notices.push_back(std::move(n));
        }
    }
}

void RedisRegistry::PublishOnline(std::vector<OnlinePlayer> players) {
    std::lock_guard lock(m_mutex);
    m_online = std::move(players);
}

void RedisRegistry::Announce(ModerationNotice notice) {
    {
        std::lock_guard lock(m_mutex);
        m_announcements.push_back(std::move(notice));
    }
    m_wake.notify_all();
}

bool RedisRegistry::PollNotice(ModerationNotice& notice) {
    std::lock_guard lock(m_mutex);
    if (m_notices.empty()) {
        return false;
    }
    notice = std::move(m_notices.front());
    m_notices.pop_front();
    return true;
}

void RedisRegistry::Withdraw(Connection& redis) {
    redis.Command({"DEL", ServerKey(m_id)});
    redis.Command({"DEL", OnlineKey(m_settings.keyPrefix, m_id)});
    redis.Command({"SREM", m_settings.keyPrefix + "servers", m_id});
    for (const auto& name : m_held) {
        const std::string key = RoomKey(name);
        redis.Command({"EVAL", ReleaseScript, "1", key, Hold(key)});
    }
    m_held.clear();
    spdlog::info("registry: server {} withdrawn", m_id);
}

}  // namespace net::cluster
