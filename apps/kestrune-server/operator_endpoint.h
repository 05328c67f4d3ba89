// operator_endpoint.h -- the operator port: /healthz, /readyz and /metrics over HTTP, served from a thread of
// its own that reads what the room server's thread last published and never waits on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/metrics/metrics.h"

namespace httplib {
class Server;
}
namespace net::cluster {
class RedisRegistry;
}
namespace net::server {
class RoomServerHost;
}

namespace kestrune_server {

class AccountBackend;

/// What one process shows its operator. Every callback runs on the endpoint's thread.
struct OperatorSources {
    /// Each appends its samples to a scrape of /metrics.
    std::vector<std::function<void(base::metrics::PrometheusText&)>> metrics;
    /// Each says why the process cannot take players now, empty when it can (/readyz).
    std::vector<std::function<std::string()>> readiness;
};

class OperatorEndpoint {
public:
    OperatorEndpoint();
    ~OperatorEndpoint();
    OperatorEndpoint(const OperatorEndpoint&) = delete;
    OperatorEndpoint& operator=(const OperatorEndpoint&) = delete;

    /// Binds address:port (0 picks a free port) and serves on a thread; the text says why it could not.
    std::string Start(const std::string& address, std::uint16_t port, OperatorSources sources);
    /// Stops serving and joins the thread; safe to call twice.
    void Stop();
    std::uint16_t Port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
};

/// The sources of the server program: its room server (players, rooms, traffic, refusals, held places,
/// CPU; not ready when it holds maxPeers connections), its cluster registry and its account backend when it
/// has them. stopping turns /readyz away while the program shuts down. Everything passed outlives the
/// endpoint.
OperatorSources ProgramSources(const net::server::RoomServerHost& host, std::size_t maxPeers,
                               const net::cluster::RedisRegistry* registry, AccountBackend* accounts,
                               const std::atomic<bool>& stopping);

}  // namespace kestrune_server
