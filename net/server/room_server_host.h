// room_server_host.h -- runs a RoomServer over ENet on its own thread (the server program, the embedded
// default).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/metrics/metrics.h"
#include "net/server/room_server.h"
#include "net/transport/enet_transport.h"

namespace net::server {

class RoomServerHost {
public:
    RoomServerHost() = default;
    ~RoomServerHost();
    RoomServerHost(const RoomServerHost&) = delete;
    RoomServerHost& operator=(const RoomServerHost&) = delete;

    /// Binds address:port (0 picks a free port) and starts the server thread. The text says why it could not
    /// start; empty on success.
    std::string Start(const std::string& address, std::uint16_t port, ServerSettings settings,
                      EnetSettings transport = ServerTransportSettings());
    /// A server's socket: 8 MiB buffers, 64 connections per address.
    static EnetSettings ServerTransportSettings();
    /// Least time between two wakes, in microseconds. A wake after a quiet spell is immediate; under load
    /// arrivals within the gap are taken together, so the walk over all peers inside ENet (and one datagram
    /// per peer out) is shared by more messages. Set before Start.
    void SetMinWakeGapUs(std::uint32_t us) { m_minWakeGapUs = us; }
    /// Pins the server thread to one CPU (call after Start); false if the system refused.
    bool PinToCpu(int cpu);
    /// The transport's wire counters (ENet's bytes and datagrams), for load tests.
    const EnetTransport* Transport() const { return m_enet; }
    /// Starts the server's drain (RoomServer::BeginDrain) on its thread; Draining() turns true once it has.
    void BeginDrain(std::uint32_t seconds) {
        m_drainSeconds = seconds;
        m_drainAsked = true;
    }
    bool Draining() const { return m_draining.load(); }
    /// Disconnects everyone and joins the thread. Safe to call twice.
    void Stop();
    bool Running() const { return m_running.load(); }
    /// The bound port, valid after a successful Start.
    std::uint16_t Port() const { return m_port; }
    /// A copy of the counters, refreshed by the server thread after every step.
    ServerStats Stats() const;
    std::size_t PeerCount() const { return m_peers.load(); }
    /// CPU time the server thread has used, in seconds (0 when not running).
    double CpuSeconds() const;
    std::size_t RoomCount() const { return m_rooms.load(); }
    /// The work of each step of the server thread, in seconds (its wait for the socket left out).
    const base::metrics::Histogram& StepSeconds() const { return m_stepSeconds; }

private:
    void Run();

    std::unique_ptr<net::Transport> m_transport;
    const EnetTransport* m_enet = nullptr;
    std::unique_ptr<RoomServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drainAsked{false};
    std::atomic<std::uint32_t> m_drainSeconds{0};
    std::atomic<bool> m_draining{false};
    std::atomic<std::size_t> m_peers{0};
    std::atomic<std::size_t> m_rooms{0};
    std::uint16_t m_port = 0;
    std::uint32_t m_minWakeGapUs = 1000;
    mutable std::mutex m_statsMutex;
    ServerStats m_stats;
    base::metrics::Histogram m_stepSeconds{
        {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1}};
};

}  // namespace net::server
