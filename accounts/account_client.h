// account_client.h -- the game's side of the account backend: blocking calls and a polled async wrapper.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_types.h"

namespace httplib {
class Client;
}

namespace accounts {

struct AccountClientSettings {
    std::string baseUrl;  ///< e.g. "http://127.0.0.1:8080"
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 10;
};

/// Blocking calls; each opens its own connection, so one client may be used from any single thread.
class AccountClient {
public:
    explicit AccountClient(AccountClientSettings settings);
    AccountClient(const AccountClient&) = delete;
    AccountClient& operator=(const AccountClient&) = delete;

    /// True once a sign-in through this client has succeeded.
    bool IsSignedIn() const { return m_signedIn.load(); }

    Result<LoginResult> LoginWithDevice(const DeviceLoginRequest& request) const;
    Result<MultiplayerToken> GetMultiplayerToken(const std::string& sessionTicket,
                                                 const std::string& appId) const;
    Result<TitleData> GetTitleData(const std::string& sessionTicket,
                                   const std::vector<std::string>& keys) const;
    /// The stored (trimmed) name on success.
    Result<std::string> UpdateDisplayName(const std::string& sessionTicket,
                                          const std::string& displayName) const;

    /// Sends a raw body to a path; for callers that need to probe the service's limits.
    Result<std::string> PostRaw(const std::string& path, const std::string& body) const;

    /// From any thread: ends the call in flight at once and fails every later one (ServiceUnavailable).
    void Cancel();

private:
    AccountClientSettings m_settings;
    mutable std::atomic<bool> m_signedIn{false};
    mutable std::mutex m_inflightMutex;
    mutable httplib::Client* m_inflight = nullptr;
    bool m_cancelled = false;
};

/// Runs calls on one worker thread; Poll() runs the callbacks of finished calls on the caller's thread.
/// No callback ever runs on the worker. Calls still queued or unpolled at destruction are dropped, and a
/// call in flight is cut off, so destroying the client (quitting the game) never waits for the network.
class AsyncAccountClient {
public:
    explicit AsyncAccountClient(AccountClientSettings settings);
    ~AsyncAccountClient();
    AsyncAccountClient(const AsyncAccountClient&) = delete;
    AsyncAccountClient& operator=(const AsyncAccountClient&) = delete;

    template <class T>
    using Callback = std::function<void(const Result<T>&)>;

    void LoginWithDevice(DeviceLoginRequest request, Callback<LoginResult> done);
    void GetMultiplayerToken(std::string sessionTicket, std::string appId, Callback<MultiplayerToken> done);
    void GetTitleData(std::string sessionTicket, std::vector<std::string> keys, Callback<TitleData> done);
    void UpdateDisplayName(std::string sessionTicket, std::string displayName, Callback<std::string> done);

    /// Invokes the callbacks of every call finished so far; returns how many ran. Call once a frame.
    std::size_t Poll();
    /// Calls submitted and not yet polled.
    std::size_t Pending() const;
    /// True once a sign-in's callback has been run by Poll() (so it never runs ahead of the game's view).
    bool IsSignedIn() const { return m_signedIn; }

private:
    using Completion = std::function<void()>;
    using Job = std::function<Completion(const AccountClient&)>;

    template <class T>
    void Submit(std::function<Result<T>(const AccountClient&)> call, Callback<T> done);
    void Run();

    AccountClient m_client;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::deque<Completion> m_completed;
    std::size_t m_pending = 0;
    bool m_stopping = false;
    bool m_signedIn = false;  ///< Caller's thread only.
    std::atomic<bool> m_finished{false};
    std::thread m_worker;
};

}  // namespace accounts
