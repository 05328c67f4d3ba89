// redis_registry.h -- the cluster directory kept in Redis: this server's signed entry (address, load, rooms)
// under an expiring key refreshed by a heartbeat, room names held with SET NX and the same expiry, and the
// other servers' entries read back and checked. All Redis traffic runs on the registry's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "net/cluster/directory.h"

namespace net::cluster {

struct RegistrySettings {
    std::string redisHost = "127.0.0.1";
    std::uint16_t redisPort = 6379;
    /// Sent with AUTH when not empty. Never logged.
    std::string redisPassword;
    /// Every key of the cluster starts with this, so several clusters can share one Redis.
    std::string keyPrefix = "kestrune:";
    /// Signs entries and seats; every server of the cluster has the same. Never logged.
    std::string clusterKey;
    /// Where players reach this server.
    std::string publicHost;
    std::uint16_t publicPort = 0;
    std::uint32_t capacity = 4000;
    /// A server that stops refreshing leaves the registry after this long; the heartbeat runs three times
    /// within it.
    std::uint32_t expiryMs = 10000;
    /// Longest wait for one Redis reply.
    std::uint32_t timeoutMs = 1000;
    /// Unix time in ms (entries carry their own expiry, checked on read); the system clock when empty.
    std::function<std::int64_t()> unixMsClock;
};

/// Checks settings before a start; the text says what is wrong, empty when fine.
std::string ValidateRegistrySettings(const RegistrySettings& settings);

class RedisRegistry final : public Directory {
public:
    explicit RedisRegistry(RegistrySettings settings);
    ~RedisRegistry() override;
    RedisRegistry(const RedisRegistry&) = delete;
    RedisRegistry& operator=(const RedisRegistry&) = delete;

    /// Where players reach this server, when it is known only once the server listens; before Start.
    void SetPublicAddress(std::string host, std::uint16_t port) {
        m_settings.publicHost = std::move(host);
        m_settings.publicPort = port;
    }
    /// Connects, writes the first entry and starts the thread; the text says why it could not, empty on
    /// success.
    std::string Start();
    /// Removes this server's entry and names, then stops the thread. Safe to call twice.
    void Stop();
    /// Stops the thread and leaves the entry to expire, as a server that died would.
    void Abandon();
    /// A draining server announces no room for players, so no other server places a room here.
    void SetDraining() { m_draining = true; }
    /// Whether the last exchange with Redis went through.
    bool Reachable() const { return m_reachable.load(); }

    const std::string& ServerId() const override { return m_id; }
    const std::string& ClusterKey() const override { return m_settings.clusterKey; }
    void Publish(std::uint32_t players, std::vector<RoomRecord> rooms) override;
    std::shared_ptr<const ClusterView> View() const override;
    void Claim(std::uint64_t ticket, const std::string& name) override;
    void Release(const std::string& name) override;
    bool PollClaim(ClaimAnswer& answer) override;
    bool PollNotice(ModerationNotice& notice) override;
    void Announce(ModerationNotice notice) override;
    void PublishOnline(std::vector<OnlinePlayer> players) override;

private:
    class Connection;
    void Run();
    void Heartbeat(Connection& redis);
    /// Records whether Redis answered, with one log line when that changes.
    void SetReachable(bool reachable, const std::string& why);
    void RefreshHeld(Connection& redis, const std::string& expiry);
    /// False when Redis did not answer as it should (the view is left as it was).
    bool ReadOthers(Connection& redis);
    void Withdraw(Connection& redis);
    /// Queues the notices appended to the stream since the last read.
    void ReadNotices(Connection& redis);
    std::int64_t NowMs() const;
    std::string ServerKey(std::string_view id) const;
    std::string RoomKey(std::string_view name) const;
    std::string Sign(std::string_view key, std::string_view value) const;
    std::string Hold(std::string_view key) const;
    bool HoldValid(std::string_view key, std::string_view value) const;
    /// Takes key over when its value is a hold no cluster member signed; true when it is now ours.
    bool TakeOverForged(Connection& redis, const std::string& key, const std::string& expiry);
    void ClaimName(Connection& redis, const std::string& expiry, ClaimAnswer& answer);

    RegistrySettings m_settings;
    std::string m_id;
    std::unique_ptr<Connection> m_redis;
    std::thread m_thread;
    std::atomic<bool> m_reachable{false};
    std::atomic<bool> m_draining{false};
    bool m_withdraw = true;
    bool m_announce = false;  // reachability changes are logged once the thread runs

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::uint32_t m_players = 0;
    std::vector<RoomRecord> m_rooms;
    std::deque<std::pair<std::uint64_t, std::string>> m_claims;
    std::deque<std::string> m_releases;
    std::deque<ClaimAnswer> m_answers;
    std::deque<ModerationNotice> m_notices;
    std::deque<ModerationNotice> m_announcements;
    std::vector<OnlinePlayer> m_online;
    std::string m_noticesFrom = "0-0";  // the last stream entry read (the thread's own)
    std::shared_ptr<const ClusterView> m_view;
    std::vector<std::uint8_t> m_viewContent;  // the view's servers with their expiry left out
    std::set<std::string> m_held;             // names this server holds (the thread's own)
    std::set<std::string> m_unsignedWarned;   // servers whose entries failed the key check (the thread's own)
    std::set<std::string> m_forgedWarned;     // name keys found with a foreign hold (the thread's own)
};

}  // namespace net::cluster
