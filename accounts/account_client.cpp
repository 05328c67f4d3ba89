// account_client.cpp -- HTTP calls to the account backend and the worker behind the async wrapper.
#include "accounts/account_client.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace accounts {
namespace {

using Json = nlohmann::json;

// For an answer with status 200 whose content can't be used, such as one that isn't a JSON object
// or lacks a required field. It shares ServiceUnavailable with transport failures, so the message
// is what tells them apart.
Error Unreadable() {
    return MakeError(ErrorCode::ServiceUnavailable, "Unexpected answer from the account service");
}

// Absent, null and non-text values all read as nullopt: {"avatarUrl": 5} looks the same as no
// avatar. An empty text is still a value.
std::optional<std::string> OptionalText(const Json& doc, const char* name) {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Successful answers are parsed defensively too: the caller is the game's frame loop.
Result<Json> Call(const AccountClient& client, const std::string& path, const Json& body) {
    auto raw = client.PostRaw(path, body.dump());
    if (!raw) {
        return raw.GetError();
    }
    // With false, a syntax error yields a discarded value instead of an exception. The object
    // check stops replies such as [] before the callers look up fields by name.
    auto doc = Json::parse(raw.Value(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return Unreadable();
    }
    return doc;
}

}  // namespace

AccountClient::AccountClient(AccountClientSettings settings) : m_settings(std::move(settings)) {}

Result<std::string> AccountClient::PostRaw(const std::string& path, const std::string& body) const {
    httplib::Client http(m_settings.baseUrl);
    if (!http.is_valid()) {
        return MakeError(ErrorCode::ServiceUnavailable, "Bad account service address");
    }
    http.set_connection_timeout(m_settings.connectTimeoutSeconds, 0);
    http.set_read_timeout(m_settings.readTimeoutSeconds, 0);
    {
        // The check of m_cancelled and the publishing of the pointer share one lock. If Cancel()
        // gets the lock first, this call gives up before connecting; if it comes later, it finds
        // the pointer. Between two separate locks a cancel could slip through.
        std::lock_guard lock(m_inflightMutex);
        if (m_cancelled) {
            return MakeError(ErrorCode::ServiceUnavailable, "Account service call cancelled");
        }
        m_inflight = &http;
    }
    auto res = http.Post(path, body, "application/json");
    {
        // Withdrawn before http goes out of scope, or Cancel() could call stop() on a destroyed
        // object. Taking the lock also waits for a stop() already under way.
        std::lock_guard lock(m_inflightMutex);
        m_inflight = nullptr;
    }
    if (!res) {
        return MakeError(ErrorCode::ServiceUnavailable,
                         "Could not reach the account service: " + httplib::to_string(res.error()));
    }
    if (res->status != 200) {
        return ErrorFromJson(res->body, res->status);
    }
    return res->body;
}

void AccountClient::Cancel() {
    std::lock_guard lock(m_inflightMutex);
    // The flag is never cleared, so a cancelled client stays unusable. PostRaw() needs the same
    // mutex to withdraw its connection, which keeps that object alive during stop().
    m_cancelled = true;
    if (m_inflight) {
        m_inflight->stop();  // shuts the socket: the blocked read returns now
    }
}

Result<LoginResult> AccountClient::LoginWithDevice(const DeviceLoginRequest& request) const {
    const Json body = {
        {"deviceModel", request.deviceModel},
        {"deviceId", request.deviceId},
        {"os", request.operatingSystem},
        {"createAccount", request.createAccount},
        {"titleId", request.titleId},
        {"profile", {{"displayName", request.wantDisplayName}, {"avatarUrl", request.wantAvatarUrl}}}};
    auto doc = Call(*this, "/v1/login/device", body);
    if (!doc) {
        return doc.GetError();
    }
    const Json& reply = doc.Value();
    LoginResult result;
    auto id = OptionalText(reply, "accountId");
    auto ticket = OptionalText(reply, "sessionTicket");
    // Id and ticket are both required, so a reply without either is refused whole. The expiry and
    // the profile below are optional and keep their defaults when absent or of another type.
    if (!id || !ticket) {
        return Unreadable();
    }
    result.accountId = std::move(*id);
    result.sessionTicket = std::move(*ticket);
    result.newlyCreated = reply.value("newlyCreated", false);
    if (const auto it = reply.find("ticketExpiresAt"); it != reply.end() && it->is_number_integer()) {
        result.ticketExpiresAt = it->get<std::int64_t>();
    }
    if (const auto it = reply.find("profile"); it != reply.end() && it->is_object()) {
        result.hasProfile = true;
        result.displayName = OptionalText(*it, "displayName");
        result.avatarUrl = OptionalText(*it, "avatarUrl");
    }
    // Set last, so a refused reply doesn't count as a sign-in. A later failed sign-in doesn't
    // reset it.
    m_signedIn = true;
    return result;
}

Result<MultiplayerToken> AccountClient::GetMultiplayerToken(const std::string& sessionTicket,
                                                            const std::string& appId) const {
    auto doc = Call(*this, "/v1/multiplayer-token", {{"sessionTicket", sessionTicket}, {"appId", appId}});
    if (!doc) {
        return doc.GetError();
    }
    auto token = OptionalText(doc.Value(), "token");
    if (!token) {
        return Unreadable();
    }
    MultiplayerToken result{std::move(*token), 0};
    if (const auto it = doc.Value().find("expiresAt"); it != doc.Value().end() && it->is_number_integer()) {
        result.expiresAt = it->get<std::int64_t>();
    }
    return result;
}

Result<TitleData> AccountClient::GetTitleData(const std::string& sessionTicket,
                                              const std::vector<std::string>& keys) const {
    auto doc = Call(*this, "/v1/title-data", {{"sessionTicket", sessionTicket}, {"keys", keys}});
    if (!doc) {
        return doc.GetError();
    }
    const auto it = doc.Value().find("data");
    if (it == doc.Value().end() || !it->is_object()) {
        return Unreadable();
    }
    TitleData data;
    for (const auto& [key, value] : it->items()) {
        // Non-text values are skipped and don't fail the call: {"a": "1", "b": 2} yields just a.
        // Callers must cope with a requested key being absent.
        if (value.is_string()) {
            data[key] = value.get<std::string>();
        }
    }
    return data;
}

Result<std::string> AccountClient::UpdateDisplayName(const std::string& sessionTicket,
                                                     const std::string& displayName) const {
    auto doc =
        Call(*this, "/v1/display-name", {{"sessionTicket", sessionTicket}, {"displayName", displayName}});
    if (!doc) {
        return doc.GetError();
    }
    auto name = OptionalText(doc.Value(), "displayName");
    if (!name) {
        return Unreadable();
    }
    return std::move(*name);
}

// m_worker is declared last in the class, so Run() starts once the mutex, queues and flags it uses
// exist. Moving it up would let the thread touch members not yet constructed.
AsyncAccountClient::AsyncAccountClient(AccountClientSettings settings)
    : m_client(std::move(settings)), m_worker([this] { Run(); }) {}

AsyncAccountClient::~AsyncAccountClient() {
    {
        std::lock_guard lock(m_mutex);
        // Set under m_mutex, or the worker could test its wait condition, miss the change and then
        // sleep through the notify.
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    // Cancel again until the worker is out: a call caught while still opening its socket has nothing to
    // shut yet, and one more try reaches it once it has.
    while (!m_finished.load()) {
        m_client.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_worker.join();
}

// Turns a typed call into an untyped Job that gives back an untyped Completion, so one queue
// serves all result types. The worker runs the job, Poll() the completion.
template <class T>
void AsyncAccountClient::Submit(std::function<Result<T>(const AccountClient&)> call, Callback<T> done) {
    Job job = [call = std::move(call), done = std::move(done)](const AccountClient& client) -> Completion {
        // The result is moved into the completion; only Poll() on the caller's thread runs done.
        auto result = std::make_shared<Result<T>>(call(client));
        // std::function needs a copyable target; with the result behind a shared_ptr, copying a
        // completion doesn't copy the result.
        return [done, result] {
            if (done) {
                done(*result);
            }
        };
    };
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Counted under the same lock as the push. Otherwise a quick worker and a Poll() could
        // subtract the call before it was added, and the unsigned counter would wrap.
        ++m_pending;
    }
    m_wake.notify_one();
}

void AsyncAccountClient::Run() {
    struct Finished {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
    } finished{m_finished};
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, since a network call can take seconds and Submit(), Poll() and
        // Pending() would wait for it.
        Completion completion = job(m_client);
        std::lock_guard lock(m_mutex);
        m_completed.push_back(std::move(completion));
    }
}

std::size_t AsyncAccountClient::Poll() {
    std::deque<Completion> ready;
    {
        std::lock_guard lock(m_mutex);
        // The swap takes the finished calls in one step, in order; calls that finish during the
        // callbacks wait for the next Poll(). With 3 submitted and 2 finished, Pending() is
        // already 1 inside the callbacks and Poll() returns 2.
        ready.swap(m_completed);
        m_pending -= ready.size();
    }
    // Callbacks run outside the lock so they may submit further calls.
    for (auto& completion : ready) {
        completion();
    }
    return ready.size();
}

std::size_t AsyncAccountClient::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void AsyncAccountClient::LoginWithDevice(DeviceLoginRequest request, Callback<LoginResult> done) {
    Submit<LoginResult>(
        [request = std::move(request)](const AccountClient& c) { return c.LoginWithDevice(request); },
        [this, done = std::move(done)](const Result<LoginResult>& result) {
            // Runs inside Poll(), on the caller's thread, so a plain bool will do. It is set
            // before done runs, so done already sees IsSignedIn() as true.
            if (result) {
                m_signedIn = true;
            }
            if (done) {
                done(result);
            }
        });
}

// Arguments come by value and move into the job, because the call runs later on the worker, when
// the caller's own strings may be gone.
void AsyncAccountClient::GetMultiplayerToken(std::string sessionTicket, std::string appId,
                                             Callback<MultiplayerToken> done) {
    Submit<MultiplayerToken>(
        [sessionTicket = std::move(sessionTicket), appId = std::move(appId)](const AccountClient& c) {
            return c.GetMultiplayerToken(sessionTicket, appId);
        },
        std::move(done));
}

void AsyncAccountClient::GetTitleData(std::string sessionTicket, std::vector<std::string> keys,
                                      Callback<TitleData> done) {
    Submit<TitleData>([sessionTicket = std::move(sessionTicket), keys = std::move(keys)](
                          const AccountClient& c) { return c.GetTitleData(sessionTicket, keys); },
                      std::move(done));
}

void AsyncAccountClient::UpdateDisplayName(std::string sessionTicket, std::string displayName,
                                           Callback<std::string> done) {
    Submit<std::string>(
        [sessionTicket = std::move(sessionTicket), displayName = std::move(displayName)](
            const AccountClient& c) { return c.UpdateDisplayName(sessionTicket, displayName); },
        std::move(done));
}

}  // namespace accounts
