// operator_endpoint.cpp -- the operator routes, and the program's samples named kestrune_*.
#include "apps/kestrune-server/operator_endpoint.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <map>
#include <string_view>

#include "apps/kestrune-server/account_commands.h"
#include "net/cluster/redis_registry.h"
#include "net/server/room_server_host.h"

namespace kestrune_server {

// The constructor and destructor are defined in this file because the header only declares
// httplib::Server, and the unique_ptr member needs the full type to destroy it.
OperatorEndpoint::OperatorEndpoint() = default;

OperatorEndpoint::~OperatorEndpoint() {
    Stop();
}

// Returns an empty text on success. The server is kept in a local until the bind has worked, so
// after a failure the object is still unstarted and Start may be called again.
std::string OperatorEndpoint::Start(const std::string& address, std::uint16_t port, OperatorSources sources) {
    if (m_server) {
        return "the operator endpoint is already running";
    }
    auto server = std::make_unique<httplib::Server>();
    // Scrapers and probes are few; a small pool keeps a misbehaving one from costing threads, and a short
    // keep-alive keeps an idle scraper's connection from holding a worker that a probe needs.
    server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    server->set_keep_alive_timeout(1);
    // The handlers run on the pool's threads and share one read-only copy, which lives as long as
    // a handler holds it. The callbacks may run at the same time and must allow for that.
    auto shared = std::make_shared<const OperatorSources>(std::move(sources));
    // Asks none of the sources: it answers as long as HTTP is served, so a draining or full server
    // still counts as alive.
    server->Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("alive\n", "text/plain");
    });
    // Runs every check and does not stop at the first, so the answer lists all the reasons, one to
    // a line. A draining server whose Redis is also down gives 503 with both lines.
    server->Get("/readyz", [shared](const httplib::Request&, httplib::Response& res) {
        std::string reasons;
        for (const auto& check : shared->readiness) {
            if (std::string why = check(); !why.empty()) {
                reasons += why + "\n";
            }
        }
        res.status = reasons.empty() ? 200 : 503;
        res.set_content(reasons.empty() ? "ready\n" : reasons, "text/plain");
    });
    server->Get("/metrics", [shared](const httplib::Request&, httplib::Response& res) {
        base::metrics::PrometheusText text;
        for (const auto& write : shared->metrics) {
            write(text);
        }
        res.set_content(text.Text(), base::metrics::PrometheusText::ContentType);
    });
    // Stays -1 when a fixed port cannot be bound, so both ways of binding end in the one test
    // below.
    int bound = -1;
    if (port == 0) {
        bound = server->bind_to_any_port(address);
    } else if (server->bind_to_port(address, port)) {
        bound = port;
    }
    if (bound <= 0) {
        return "cannot listen on " + address + ":" + std::to_string(port) + " (operator.bind, operator.port)";
    }
    m_port = static_cast<std::uint16_t>(bound);
    m_server = std::move(server);
    // The thread works on the raw pointer, so m_server must not be reset before the thread is
    // joined; Stop keeps to that order.
    m_thread = std::thread([s = m_server.get()] { s->listen_after_bind(); });
    // Stop() only reaches a server that is already accepting.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    spdlog::info("operator endpoint on http://{}:{} (/healthz /readyz /metrics)", address, m_port);
    return {};
}

void OperatorEndpoint::Stop() {
    if (!m_server) {
        return;
    }
    // The order matters: stop makes listen_after_bind return, the join waits for that, and only
    // then may the server be destroyed. The reset also makes a second call return at once and
    // allows a new Start.
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_server.reset();
}

namespace {

// A Hello's outcome as an operator reads it; refusals a Hello cannot meet share "other".
const char* SignInOutcome(net::DisconnectReason reason) {
    // Reasons without a case of their own share one label, so the caller has to add their counts
    // together.
    switch (reason) {
        case net::DisconnectReason::None:
            return "accepted";
        case net::DisconnectReason::AuthFailed:
            return "bad_credential";
        case net::DisconnectReason::ProtocolMismatch:
            return "version_mismatch";
        case net::DisconnectReason::Banned:
            return "banned";
        case net::DisconnectReason::NameTaken:
            return "name_in_use";
        case net::DisconnectReason::LimitExceeded:
            return "over_bounds";
        default:
            return "other";
    }
}

// Label values of the refusal codes, by ErrorCode.
constexpr const char* RefusalCodes[] = {
    "none",
    "game_full",
    "game_closed",
    "game_does_not_exist",
    "game_name_taken",
    "wrong_password",
    "no_match_found",
    "server_room_limit",
    "invalid_arguments",
    "invalid_state",
    "registry_unavailable",
};
// Checks the number of labels, not their order: a code inserted in the middle needs its label at
// the same place.
static_assert(std::size(RefusalCodes) == static_cast<std::size_t>(net::ErrorCode::Last) + 1,
              "a label for every ErrorCode");

void WriteRoomServer(const net::server::RoomServerHost& host, base::metrics::PrometheusText& out) {
    // One copy of what the server thread published after its last step; its counters only grow.
    const net::server::ServerStats s = host.Stats();
    // Samples are doubles, which hold whole numbers exactly up to 2 to the power 53.
    const auto count = [](std::uint64_t v) { return static_cast<double>(v); };
    out.Gauge("kestrune_players", "connections of this room server", count(host.PeerCount()));
    out.Gauge("kestrune_rooms", "rooms open on this room server", count(host.RoomCount()));
    out.Counter("kestrune_received_bytes_total", "bytes of messages received", count(s.bytesIn));
    out.Counter("kestrune_sent_bytes_total", "bytes of messages sent", count(s.bytesOut));
    out.Counter("kestrune_received_messages_total", "messages received", count(s.messagesIn));
    out.Counter("kestrune_sent_messages_total", "messages sent", count(s.messagesOut));
    out.Counter("kestrune_dropped_connections_total", "connections the server dropped (floods, bounds, bans)",
                count(s.peersDropped));
    // These become one metric with a reason label, so a query can sum them or tell them apart.
    const std::pair<const char*, std::uint64_t> refusals[] = {
        {"rpc_policy", s.rpcsRefused},
        {"stream_not_controlled", s.streamsRefused},
        {"message_bound", s.messagesRefused},
        {"instantiation", s.instantiationsRefused},
    };
    for (const auto& [reason, value] : refusals) {
        out.Counter("kestrune_refusals_total", "messages the room server refused, by reason", count(value),
                    {{"reason", reason}});
    }
    out.Counter("kestrune_held_places_total", "places kept for members whose connection dropped",
                count(s.seatsHeld));
    out.Counter("kestrune_held_places_resumed_total", "held places taken back in time",
                count(s.seatsResumed));
    out.Counter("kestrune_server_cpu_seconds_total", "CPU time of the room server thread", host.CpuSeconds());
    out.Gauge("kestrune_lobbies", "lobbies open on this room server", count(s.lobbies));
    out.Gauge("kestrune_lobby_members", "connections in a lobby of this room server", count(s.lobbyMembers));
    out.Gauge("kestrune_held_places", "places held now for members whose connection dropped",
              count(s.heldPlaces));
    // Summed by label first, because several reasons map to "other" and writing each alone would
    // repeat a series with the same labels in one scrape.
    std::map<std::string, std::uint64_t> signIns;
    for (std::size_t i = 0; i < s.signIns.size(); ++i) {
        // The index in signIns is the numeric DisconnectReason.
        signIns[SignInOutcome(static_cast<net::DisconnectReason>(i))] += s.signIns[i];
    }
    for (const auto& [outcome, value] : signIns) {
        out.Counter("kestrune_sign_ins_total", "Hellos of players, by outcome", count(value),
                    {{"outcome", outcome}});
    }
    for (std::size_t op = 0; op < s.operationsRefused.size(); ++op) {
        const char* operation =
            static_cast<net::RoomOperation>(op) == net::RoomOperation::Create ? "create" : "join";
        // Starts at 1 because code 0 is "none", which is no refusal. The code indexes RefusalCodes
        // directly, so the inner array must not be longer than that table.
        for (std::size_t code = 1; code < s.operationsRefused[op].size(); ++code) {
            out.Counter("kestrune_room_refusals_total", "creates and joins refused, by operation and code",
                        count(s.operationsRefused[op][code]),
                        {{"operation", operation}, {"code", RefusalCodes[code]}});
        }
    }
    out.HistogramSamples("kestrune_tick_seconds", "work of each step of the room server thread",
                         host.StepSeconds().Read());
}

}  // namespace

// The callbacks keep references and pointers, not copies, apart from maxPeers. A null registry or
// account backend adds no samples and no check.
OperatorSources ProgramSources(const net::server::RoomServerHost& host, std::size_t maxPeers,
                               const net::cluster::RedisRegistry* registry, AccountBackend* accounts,
                               const std::atomic<bool>& stopping) {
    OperatorSources sources;
    sources.metrics.push_back([&host](base::metrics::PrometheusText& out) { WriteRoomServer(host, out); });
    // Gives the first reason that applies, the most final first: a server that is shutting down
    // says "stopping" even if it was draining or full.
    sources.readiness.push_back([&host, &stopping, maxPeers]() -> std::string {
        if (stopping.load()) {
            return "stopping";
        }
        if (host.Draining()) {
            return "draining: no new rooms; stops when its rooms are empty or the drain time is over";
        }
        if (!host.Running()) {
            return "the room server is not running";
        }
        // Full: a balancer should send new players elsewhere.
        const std::size_t players = host.PeerCount();
        // With maxPeers 100 the server is ready at 99 connections and full at 100.
        if (players >= maxPeers) {
            return "full: " + std::to_string(players) + " of " + std::to_string(maxPeers) +
                   " connections (limits.maxPeers)";
        }
        return "";
    });
    if (registry != nullptr) {
        sources.metrics.push_back([registry](base::metrics::PrometheusText& out) {
            out.Gauge("kestrune_redis_up", "1 while the cluster's Redis answers",
                      registry->Reachable() ? 1 : 0);
        });
        sources.readiness.push_back([registry]() -> std::string {
            return registry->Reachable() ? "" : "Redis does not answer: no room can be created";
        });
    }
    if (accounts != nullptr) {
        sources.metrics.push_back(
            [accounts](base::metrics::PrometheusText& out) { accounts->WriteMetrics(out); });
        sources.readiness.push_back([accounts] { return accounts->NotReady(); });
    }
    return sources;
}

}  // namespace kestrune_server
