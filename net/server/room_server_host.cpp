// room_server_host.cpp -- the server thread: steady clock in, ENet waits between steps.
#include "net/server/room_server_host.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "net/transport/enet_transport.h"

namespace net::server {

RoomServerHost::~RoomServerHost() {
    Stop();
}

std::string RoomServerHost::Start(const std::string& address, std::uint16_t port, ServerSettings settings) {
    if (m_running.load()) {
        return "already running";
    }
    if (std::string problem = ValidateSettings(settings); !problem.empty()) {
        return problem;
    }
    auto transport = std::make_unique<EnetTransport>();
    if (!transport->Listen(address, port, settings.limits.maxPeers)) {
        return "cannot listen on " + address + ":" + std::to_string(port);
    }
    m_port = transport->LocalPort();
    m_transport = std::move(transport);
    m_server = std::make_unique<RoomServer>(*m_transport, std::move(settings));
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return {};
}

void RoomServerHost::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    m_stop = true;
    m_thread.join();
    m_server.reset();
    m_transport.reset();
    m_running = false;
}

ServerStats RoomServerHost::Stats() const {
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

double RoomServerHost::CpuSeconds() const {
    if (!m_running.load()) {
        return 0;
    }
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void RoomServerHost::Run() {
    const auto start = std::chrono::steady_clock::now();
    auto now = [start] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
    // A fixed tick rather than a wake per packet: each step walks every peer inside ENet, so stepping on
    // every arrival costs O(peers) per packet. Within a tick arrivals batch up and leave together.
    constexpr auto Tick = std::chrono::microseconds(1000);
    auto next = std::chrono::steady_clock::now();
    while (!m_stop.load(std::memory_order_relaxed)) {
        m_server->Service(now(), 0);
        m_peers = m_server->PeerCount();
        m_rooms = m_server->RoomCount();
        {
            std::lock_guard lock(m_statsMutex);
            m_stats = m_server->Stats();
        }
        next += Tick;
        const auto current = std::chrono::steady_clock::now();
        if (next > current) {
            std::this_thread::sleep_until(next);
        } else {
            next = current;  // fell behind: no catch-up burst
        }
    }
    m_server->Shutdown();
}

}  // namespace net::server
