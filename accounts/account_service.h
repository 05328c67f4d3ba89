// account_service.h -- the account backend: HTTP JSON endpoints over the account store.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "accounts/account_store.h"
#include "accounts/account_types.h"
#include "accounts/network_address.h"
#include "base/metrics/metrics.h"

namespace httplib {
struct Request;
}

namespace accounts {

class ConnectionPool;
class HttpServer;
class RateLimiter;

/// Unix time in seconds, with fractions; the default reads the system clock.
using Clock = std::function<double()>;
double SystemClock();

struct AccountServiceSettings {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  ///< 0: let the system pick one; Port() tells which.
    /// Holds the database (when databasePath is empty) and the generated key file.
    std::filesystem::path dataDirectory = "data";
    std::filesystem::path databasePath;  ///< Default: dataDirectory / "accounts.db".
    /// When set, accounts live in this PostgreSQL database (a libpq connection string) instead of SQLite,
    /// and several services may share it. Never logged.
    std::string postgresConnection;
    std::string postgresPassword;         ///< Optional, e.g. read from a file; never logged.
    std::size_t postgresConnections = 4;  ///< Operations in flight at once.
    /// The key tokens are signed with. Empty: read or create dataDirectory / "token.key".
    std::string tokenKey;
    /// When set, sign-ins for any other title id are refused.
    std::string titleId;
    std::int64_t ticketLifetimeSeconds = 24 * 3600;
    std::int64_t tokenLifetimeSeconds = 3600;
    std::size_t maxBodyBytes = 16 * 1024;
    /// Token bucket per client address: burst size and steady requests per second. The defaults suit
    /// players; load tests from one address raise them.
    double rateBurst = 30;
    double ratePerSecond = 5;
    /// Addresses the limiter remembers; the one unseen longest is forgotten first.
    std::size_t maxTrackedClients = 10000;
    /// One bucket for all new accounts, whatever address asks.
    double creationBurst = 200;
    double creationPerSecond = 50;
    /// New accounts per network (an IPv4 /24, an IPv6 /64), taken before the shared bucket: one owner
    /// of many addresses cannot empty it for everyone else.
    double creationPerNetworkBurst = 20;
    double creationPerNetworkPerSecond = 20.0 / 3600;
    /// Live session tickets per account; a sign-in beyond it revokes the oldest.
    std::size_t maxSessionsPerAccount = 5;
    /// Multiplayer tokens one session ticket may fetch in its lifetime.
    std::int64_t maxTokensPerTicket = 100;
    /// Proxies in front of the service (addresses or networks, "10.0.0.0/8"). A request from one of them
    /// counts against the client its X-Forwarded-For names (see ClientAddress); from anyone else the
    /// header is ignored. Their own connections are not bounded per address.
    std::vector<std::string> trustedProxies;
    /// Open connections per client address; more are closed at once.
    std::size_t maxConnectionsPerAddress = 16;
    /// Threads serving connections (each holds one connection while it lives).
    std::size_t maxWorkerThreads = 128;
    /// Time a connection has to deliver a whole request (head and body), counted from when a thread takes
    /// it up or from the previous answer; a keep-alive connection also waits up to keepAliveSeconds within
    /// it.
    double requestSeconds = 10;
    int keepAliveSeconds = 5;
    /// Requests served on one keep-alive connection before it is closed.
    std::size_t keepAliveRequests = 1000;
    Clock clock = SystemClock;
};

/// Endpoints (all POST, JSON in and out; errors as the error document of account_types.h):
///   /v1/login/device       {deviceModel, deviceId, os, createAccount, titleId, profile: {displayName,
///   avatarUrl}} /v1/multiplayer-token  {sessionTicket, appId} /v1/title-data         {sessionTicket, keys:
///   [..]} /v1/display-name       {sessionTicket, displayName}
class AccountService {
public:
    explicit AccountService(AccountServiceSettings settings);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    /// Opens the store, loads the key, binds and starts serving on a background thread.
    Result<Empty> Start();
    /// Stops serving and waits for the threads; safe to call twice.
    void Stop();

    std::uint16_t Port() const { return m_port; }
    std::string BaseUrl() const;
    /// Shared so the room server's token check can ask about bans; valid after Start.
    std::shared_ptr<AccountStore> Store() const { return m_store; }
    /// The token key in use (for the room server's check in the same process). Never log it.
    const std::string& TokenKey() const { return m_tokenKey; }

    /// Asks the database one question (any thread, never the room server's); false when it did not
    /// answer. A change from the last answer is logged once.
    bool DatabaseReachable();
    /// Sign-ins by outcome, refusals by reason, request times and the database's state, for a scrape
    /// from any thread.
    void WriteMetrics(base::metrics::PrometheusText& out) const;

private:
    void Routes();
    void NoteDatabase(bool answered);
    void CountSignIn(const Result<nlohmann::json>& result);
    void CountRefusal(std::size_t reason) { m_refusals[reason].fetch_add(1, std::memory_order_relaxed); }
    /// The address a request counts against (the peer, or behind a trusted proxy the client it names).
    std::string ClientOf(const httplib::Request& req) const;

    AccountServiceSettings m_settings;
    std::shared_ptr<AccountStore> m_store;
    std::string m_tokenKey;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<ConnectionPool> m_pool;
    std::unique_ptr<RateLimiter> m_limiter;
    AddressRanges m_trustedProxies;
    std::uint16_t m_port = 0;

    std::string m_backendName;  // "sqlite" or "postgresql", a label of the metrics
    std::atomic<bool> m_databaseUp{true};
    std::atomic<std::int64_t> m_lastLimitLog{0};
    std::array<std::atomic<std::uint64_t>, 7> m_signIns{};   // by outcome, see SignInOutcomes
    std::array<std::atomic<std::uint64_t>, 5> m_refusals{};  // by reason, see RefusalReasons
    base::metrics::Histogram m_requestSeconds{
        {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5}};
};

}  // namespace accounts
