// account_service.cpp -- request parsing, limits and the four operations of the account backend.
#include "accounts/account_service.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>

#include "accounts/connection_pool.h"
#include "accounts/crypto_util.h"
#include "accounts/display_name.h"
#include "accounts/postgres_account_store.h"
#include "accounts/rate_limiter.h"
#include "base/token/auth_token.h"

namespace accounts {
namespace {

using Json = nlohmann::json;

// The switch has no default label, so a compiler with switch warnings on can point at a newly
// added code; until that code gets a case here it is answered with 500.
int HttpStatus(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidRequest:
            return 400;
        case ErrorCode::NameInvalid:
            return 400;
        case ErrorCode::InvalidTicket:
        case ErrorCode::InvalidCredentials:
            return 401;
        case ErrorCode::AccountBanned:
            return 403;
        case ErrorCode::NotFound:
            return 404;
        case ErrorCode::NameTaken:
            return 409;
        case ErrorCode::RequestTooLarge:
            return 413;
        case ErrorCode::RateLimited:
            return 429;
        case ErrorCode::Internal:
            return 500;
        case ErrorCode::ServiceUnavailable:
            return 503;
    }
    return 500;
}

// Filling the body also matters to the error handler in Routes(), which leaves an answer alone
// once it has a body. That way the status and document chosen here reach the client.
void WriteError(httplib::Response& res, const Error& error) {
    res.status = HttpStatus(error.code);
    res.set_content(ErrorToJson(error), "application/json");
}

Error BadField(const char* name, const char* problem) {
    return MakeError(ErrorCode::InvalidRequest, std::string("Field \"") + name + "\" " + problem);
}

/// A text field of at most maxLength bytes; an absent optional field reads as empty.
Result<std::string> TextField(const Json& body, const char* name, std::size_t maxLength, bool required) {
    // Null counts as absent, so {"os": null} reads as an empty text while a null deviceId is
    // reported as missing. Length is counted in bytes, so a two-byte UTF-8 letter uses up 2 of
    // maxLength.
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        if (required) {
            return BadField(name, "is missing");
        }
        return std::string();
    }
    if (!it->is_string()) {
        return BadField(name, "must be text");
    }
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > maxLength) {
        return BadField(name, "is too long");
    }
    if (required && text.empty()) {
        return BadField(name, "is empty");
    }
    return text;
}

bool BoolField(const Json& body, const char* name, bool fallback) {
    const auto it = body.find(name);
    // A value of another type isn't an error: the text "true" or the number 1 gives the fallback.
    return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Groups the bans by reason, each with its end times. Two "spam" bans with different ends and one
// endless "cheating" ban give two details: spam with two times, cheating with an empty list.
Error BannedError(const std::vector<BanRecord>& bans) {
    Error error = MakeError(ErrorCode::AccountBanned, "The account making this request is currently banned");
    for (const auto& ban : bans) {
        auto it = std::find_if(error.details.begin(), error.details.end(),
                               [&](const ErrorDetail& d) { return d.key == ban.reason; });
        if (it == error.details.end()) {
            error.details.push_back(ErrorDetail{ban.reason, {}});
            it = std::prev(error.details.end());
        }
        if (ban.endsAt) {
            it->values.push_back(FormatUtc(*ban.endsAt));
        }
    }
    return error;
}

// Labels of the counters, in the order of their arrays.
enum SignInOutcome : std::size_t {
    SignedIn,
    Created,
    Banned,
    UnknownDevice,
    CreationLimited,
    BadRequest,
    Failed
};
constexpr const char* SignInOutcomes[] = {"signed_in",        "created",     "banned", "unknown_device",
                                          "creation_limited", "bad_request", "error"};
enum RefusalReason : std::size_t { RateLimited, TooLarge, NoLength, BadLength, UnknownPath };
constexpr const char* RefusalReasons[] = {"rate_limited", "too_large", "no_content_length",
                                          "bad_content_length", "unknown_path"};

}  // namespace

double SystemClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

AccountService::AccountService(AccountServiceSettings settings)
    : m_settings(std::move(settings)),
      m_limiter(std::make_unique<RateLimiter>(
          RateLimits{m_settings.rateBurst, m_settings.ratePerSecond, m_settings.maxTrackedClients,
                     m_settings.creationBurst, m_settings.creationPerSecond,
                     m_settings.creationPerNetworkBurst, m_settings.creationPerNetworkPerSecond})) {}

// Stop() joins the thread; destroying m_thread while it is still joinable would terminate the
// program.
AccountService::~AccountService() {
    Stop();
}

std::string AccountService::BaseUrl() const {
    return "http://" + m_settings.bindAddress + ":" + std::to_string(m_port);
}

Result<Empty> AccountService::Start() {
    if (m_server) {
        return MakeError(ErrorCode::Internal, "The account service is already running");
    }
    auto proxies = AddressRanges::Parse(m_settings.trustedProxies);
    if (!proxies) {
        return MakeError(ErrorCode::InvalidRequest, "trustedProxies: " + proxies.GetError().message);
    }
    m_trustedProxies = std::move(proxies.Value());
    std::error_code ec;
    if (!std::filesystem::exists(m_settings.dataDirectory, ec)) {
        std::filesystem::create_directories(m_settings.dataDirectory, ec);
        std::filesystem::permissions(m_settings.dataDirectory, std::filesystem::perms::owner_all, ec);
    }
    const auto dbPath =
        m_settings.databasePath.empty() ? m_settings.dataDirectory / "accounts.db" : m_settings.databasePath;
    std::string database;
    if (!m_settings.postgresConnection.empty()) {
        auto store = PostgresAccountStore::Open(m_settings.postgresConnection, m_settings.postgresPassword,
                                                m_settings.postgresConnections);
        if (!store) {
            return store.GetError();
        }
        m_store = std::move(store.Value());
        database = "PostgreSQL";
        m_backendName = "postgresql";
    } else {
        auto store = AccountStore::Open(dbPath);
        if (!store) {
            return store.GetError();
        }
        m_store = std::move(store.Value());
        database = std::filesystem::absolute(dbPath, ec).string();
        m_backendName = "sqlite";
    }

    if (m_settings.tokenKey.empty()) {
        auto key = LoadOrCreateKeyFile(m_settings.dataDirectory / "token.key");
        if (!key) {
            return key.GetError();
        }
        m_tokenKey = std::move(key.Value());
    } else {
        m_tokenKey = m_settings.tokenKey;
    }

    m_server = std::make_unique<HttpServer>();
    m_server->set_payload_max_length(m_settings.maxBodyBytes);
    m_server->set_keep_alive_timeout(m_settings.keepAliveSeconds);
    m_server->set_keep_alive_max_count(std::max<std::size_t>(m_settings.keepAliveRequests, 1));
    Routes();

    ConnectionLimits limits;
    limits.maxThreads = std::max<std::size_t>(m_settings.maxWorkerThreads, 1);
    limits.maxPerAddress = std::max<std::size_t>(m_settings.maxConnectionsPerAddress, 1);
    limits.requestTime =
        std::chrono::milliseconds(static_cast<std::int64_t>(m_settings.requestSeconds * 1000));
    limits.keepAliveTime = std::chrono::seconds(m_settings.keepAliveSeconds);
    limits.keepAliveRequests = m_settings.keepAliveRequests;
    limits.uncounted = [proxies = m_trustedProxies](const std::string& address) {
        return proxies.Contains(address);
    };
    m_pool = std::make_unique<ConnectionPool>(limits, *m_server);
    auto port = m_pool->Listen(m_settings.bindAddress, m_settings.port);
    if (!port) {
        m_pool.reset();
        m_server.reset();
        return port.GetError();
    }
    m_port = port.Value();
    m_pool->Start();
    spdlog::info("account service listening on {}:{}, database {}", m_settings.bindAddress, m_port, database);
    return Empty{};
}

void AccountService::Stop() {
    if (!m_server) {
        return;
    }
    m_pool->Stop();
    m_pool.reset();
    m_server.reset();
}

std::string AccountService::ClientOf(const httplib::Request& req) const {
    std::vector<std::string> forwarded;
    const std::size_t count = m_trustedProxies.Empty() ? 0 : req.get_header_value_count("X-Forwarded-For");
    for (std::size_t i = 0; i < count; ++i) {
        forwarded.push_back(req.get_header_value("X-Forwarded-For", i));
    }
    return ClientAddress(req.remote_addr, forwarded, m_trustedProxies);
}

void AccountService::Routes() {
    auto& server = *m_server;

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Decided on the head alone, before the library reads a body: it would skip an announced
        // terabyte byte by byte, and it buffers chunked bodies without the size bound.
        if (req.has_header("Transfer-Encoding")) {
            CountRefusal(NoLength);
            WriteError(res, MakeError(ErrorCode::InvalidRequest, "A request body needs a Content-Length"));
            res.status = 411;
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            const bool digits = !length.empty() && std::all_of(length.begin(), length.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                CountRefusal(BadLength);
                WriteError(res, MakeError(ErrorCode::InvalidRequest, "Bad Content-Length"));
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (length.size() > 9 || std::stoul(length) > m_settings.maxBodyBytes) {
                CountRefusal(TooLarge);
                WriteError(res, MakeError(ErrorCode::RequestTooLarge, "Request body too large"));
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (m_limiter->Take(ClientOf(req), m_settings.clock())) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        CountRefusal(RateLimited);
        // A flood must not become a flood of log lines: one a second at most, naming the latest address.
        const auto second = static_cast<std::int64_t>(m_settings.clock());
        if (m_lastLimitLog.exchange(second) != second) {
            spdlog::info("account service: rate-limited requests from {} ({} refused so far)", ClientOf(req),
                         m_refusals[RateLimited].load(std::memory_order_relaxed));
        }
        WriteError(res, MakeError(ErrorCode::RateLimited, "Too many requests; try again later"));
        res.set_header("Connection", "close");  // its body is left unread
        return httplib::Server::HandlerResponse::Handled;
    });
    // Failures the library answers itself (too large, unknown path) still get our error document.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const int status = res.status;
            if (status == 413) {
                WriteError(res, MakeError(ErrorCode::RequestTooLarge, "Request body too large"));
            } else if (status == 404) {
                CountRefusal(UnknownPath);
                WriteError(res, MakeError(ErrorCode::NotFound, "No such operation"));
            } else {
                WriteError(res, MakeError(ErrorCode::InvalidRequest, "Bad request"));
            }
            res.status = status;
            // The library refused before reading the body, or could not read it: what follows on the
            // connection is no request of its own.
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        WriteError(res, MakeError(ErrorCode::Internal, "Internal server error"));
    });

    // A handler takes the body and the time, and may take the address the request counts against.
    // One line per request would flood the log; the counters keep the outcomes.
    using Client = const std::string&;
    auto post = [this, &server](const char* path, auto handler) {
        server.Post(path, [this, handler = std::move(handler)](const httplib::Request& req,
                                                               httplib::Response& res) {
            const auto body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                WriteError(res, MakeError(ErrorCode::InvalidRequest, "Request body must be a JSON object"));
                return;
            }
            const auto started = std::chrono::steady_clock::now();
            const auto now = static_cast<std::int64_t>(m_settings.clock());
            const Result<Json> result = [&] {
                if constexpr (std::is_invocable_v<decltype(handler), const Json&, std::int64_t, Client>) {
                    return handler(body, now, ClientOf(req));
                } else {
                    return handler(body, now);
                }
            }();
            m_requestSeconds.Observe(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            // Storage failures are the one source of Internal: they say the database did not answer.
            NoteDatabase(result || result.GetError().code != ErrorCode::Internal);
            if (req.path == "/v1/login/device") {
                CountSignIn(result);
            }
            if (!result) {
                WriteError(res, result.GetError());
                return;
            }
            res.status = 200;
            res.set_content(result.Value().dump(), "application/json");
        });
    };

    // The account behind a session ticket, refused when the ticket is unknown or expired or the account
    // banned.
    auto authenticate = [this](const Json& body, std::int64_t now) -> Result<std::string> {
        auto ticket = TextField(body, "sessionTicket", MaxTicketLength, true);
        if (!ticket) {
            return MakeError(ErrorCode::InvalidTicket, "Invalid or expired session ticket");
        }
        auto session = m_store->FindSession(Sha256Hex(ticket.Value()), now);
        if (!session) {
            return session.GetError();
        }
        if (!session.Value()) {
            return MakeError(ErrorCode::InvalidTicket, "Invalid or expired session ticket");
        }
        auto bans = m_store->ActiveBans(*session.Value(), now);
        if (!bans) {
            return bans.GetError();
        }
        if (!bans.Value().empty()) {
            return BannedError(bans.Value());
        }
        return *session.Value();
    };

    // For a load balancer in front of several services: alive, and able to serve (its database answers).
    // The counters stay on the operator port, off the players' network.
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("alive\n", "text/plain");
    });
    server.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
        const bool ready = DatabaseReachable();
        res.status = ready ? 200 : 503;
        res.set_content(ready ? "ready\n" : "the account database does not answer\n", "text/plain");
    });

    post("/v1/login/device", [this](const Json& body, std::int64_t now, Client client) -> Result<Json> {
        auto deviceId = TextField(body, "deviceId", MaxDeviceFieldLength, true);
        auto model = TextField(body, "deviceModel", MaxDeviceFieldLength, false);
        auto os = TextField(body, "os", MaxDeviceFieldLength, false);
        auto titleId = TextField(body, "titleId", MaxTitleIdLength, false);
        for (const auto* field : {&deviceId, &model, &os, &titleId}) {
            if (!*field) {
                return field->GetError();
            }
        }
        if (!m_settings.titleId.empty() && titleId.Value() != m_settings.titleId) {
            return MakeError(ErrorCode::InvalidRequest, "Unknown title id");
        }
        // The device id acts as the account's credential, so only its hash is kept.
        const std::string ticket = RandomHex(32);
        const std::int64_t expiresAt = now + m_settings.ticketLifetimeSeconds;
        const NewSession session{Sha256Hex(ticket), expiresAt, m_settings.maxSessionsPerAccount};
        auto signIn =
            m_store->SignInDevice(Sha256Hex("device:" + deviceId.Value()), model.Value(), os.Value(),
                                  BoolField(body, "createAccount", false), now, session,
                                  [&] { return m_limiter->TakeCreation(client, m_settings.clock()); });
        if (!signIn) {
            // Saying "no such device" would tell a prober which device ids exist: the id is the credential.
            if (signIn.GetError().code == ErrorCode::NotFound) {
                return MakeError(ErrorCode::InvalidCredentials, "Invalid device credentials");
            }
            return signIn.GetError();
        }
        const auto& account = signIn.Value().account;
        if (!signIn.Value().bans.empty()) {
            spdlog::info("refused sign-in of banned account {}", account.id);
            return BannedError(signIn.Value().bans);
        }
        Json reply = {{"accountId", account.id},
                      {"sessionTicket", ticket},
                      {"newlyCreated", signIn.Value().created},
                      {"ticketExpiresAt", expiresAt}};
        const auto profileIt = body.find("profile");
        if (profileIt != body.end() && profileIt->is_object()) {
            Json profile = Json::object();
            if (BoolField(*profileIt, "displayName", false) && account.displayName) {
                profile["displayName"] = *account.displayName;
            }
            if (BoolField(*profileIt, "avatarUrl", false) && account.avatarUrl) {
                profile["avatarUrl"] = *account.avatarUrl;
            }
            reply["profile"] = profile;
        }
        spdlog::info("account {} signed in{}", account.id, signIn.Value().created ? " (new)" : "");
        return reply;
    });

    post("/v1/multiplayer-token", [this, authenticate](const Json& body, std::int64_t now) -> Result<Json> {
        auto appId = TextField(body, "appId", MaxTitleIdLength, false);
        if (!appId) {
            return appId.GetError();
        }
        auto ticket = TextField(body, "sessionTicket", MaxTicketLength, true);
        if (!ticket) {
            return MakeError(ErrorCode::InvalidTicket, "Invalid or expired session ticket");
        }
        auto issued = m_store->IssueToken(Sha256Hex(ticket.Value()), now, m_settings.maxTokensPerTicket);
        if (!issued) {
            return issued.GetError();
        }
        if (!issued.Value()) {
            return MakeError(ErrorCode::InvalidTicket, "Invalid or expired session ticket");
        }
        auto account = authenticate(body, now);
        if (!account) {
            return account.GetError();
        }
        const std::int64_t expiresAt = now + m_settings.tokenLifetimeSeconds;
        return Json{{"token", base::token::SignToken({account.Value(), expiresAt}, m_tokenKey)},
                    {"expiresAt", expiresAt}};
    });

    post("/v1/title-data", [this, authenticate](const Json& body, std::int64_t now) -> Result<Json> {
        auto account = authenticate(body, now);
        if (!account) {
            return account.GetError();
        }
        const auto keysIt = body.find("keys");
        if (keysIt == body.end() || !keysIt->is_array()) {
            return BadField("keys", "must be a list of texts");
        }
        if (keysIt->size() > MaxTitleKeysPerRequest) {
            return BadField("keys", "has too many entries");
        }
        std::vector<std::string> keys;
        for (const auto& key : *keysIt) {
            if (!key.is_string() || key.get_ref<const std::string&>().size() > MaxTitleKeyLength) {
                return BadField("keys", "must be a list of short texts");
            }
            keys.push_back(key.get<std::string>());
        }
        auto data = m_store->GetTitleData(keys);
        if (!data) {
            return data.GetError();
        }
        return Json{{"data", data.Value()}};
    });

    post("/v1/display-name", [this, authenticate](const Json& body, std::int64_t now) -> Result<Json> {
        auto account = authenticate(body, now);
        if (!account) {
            return account.GetError();
        }
        const auto nameIt = body.find("displayName");
        if (nameIt == body.end() || !nameIt->is_string()) {
            return BadField("displayName", "must be text");
        }
        const auto& raw = nameIt->get_ref<const std::string&>();
        if (raw.size() > MaxDisplayNameInputLength) {
            return MakeError(ErrorCode::NameInvalid, "Name is too long");
        }
        auto name = ValidateDisplayName(raw);
        if (!name) {
            return name.GetError();
        }
        auto stored = m_store->SetDisplayName(account.Value(), name.Value());
        if (!stored) {
            return stored.GetError();
        }
        return Json{{"displayName", name.Value()}};
    });
}

void AccountService::NoteDatabase(bool answered) {
    if (m_databaseUp.exchange(answered) == answered) {
        return;
    }
    if (answered) {
        spdlog::info("account service: the {} database is reachable again", m_backendName);
    } else {
        spdlog::error("account service: the {} database does not answer; requests fail until it does",
                      m_backendName);
    }
}

bool AccountService::DatabaseReachable() {
    if (!m_store) {
        return false;
    }
    const bool answered = static_cast<bool>(m_store->GetTitleData({"version"}));
    NoteDatabase(answered);
    return answered;
}

void AccountService::CountSignIn(const Result<Json>& result) {
    SignInOutcome outcome = Failed;
    if (result) {
        outcome = result.Value().value("newlyCreated", false) ? Created : SignedIn;
    } else {
        switch (result.GetError().code) {
            case ErrorCode::AccountBanned:
                outcome = Banned;
                break;
            case ErrorCode::InvalidCredentials:
                outcome = UnknownDevice;
                break;
            case ErrorCode::RateLimited:
                outcome = CreationLimited;
                break;
            case ErrorCode::InvalidRequest:
                outcome = BadRequest;
                break;
            default:
                break;
        }
    }
    m_signIns[outcome].fetch_add(1, std::memory_order_relaxed);
}

void AccountService::WriteMetrics(base::metrics::PrometheusText& out) const {
    for (std::size_t i = 0; i < m_signIns.size(); ++i) {
        out.Counter("kestrune_account_sign_ins_total", "device sign-ins by outcome",
                    static_cast<double>(m_signIns[i].load(std::memory_order_relaxed)),
                    {{"outcome", SignInOutcomes[i]}});
    }
    for (std::size_t i = 0; i < m_refusals.size(); ++i) {
        out.Counter("kestrune_account_refusals_total", "requests refused before their operation, by reason",
                    static_cast<double>(m_refusals[i].load(std::memory_order_relaxed)),
                    {{"reason", RefusalReasons[i]}});
    }
    out.HistogramSamples("kestrune_account_request_seconds", "time to serve one account request",
                         m_requestSeconds.Read());
    out.Gauge("kestrune_database_up", "1 while the account database answers", m_databaseUp.load() ? 1 : 0,
              {{"backend", m_backendName}});
}

}  // namespace accounts
