// room_server_host.cpp -- the server thread: steady clock in, ENet waits between steps.
#include "net/server/room_server_host.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/transport/enet_transport.h"

namespace net::server {

// Runs a RoomServer on a dedicated thread and lets other threads steer it and watch it. Start
// validates, binds and builds the objects before it launches Run, which then makes the calls into
// the server until Stop raises a flag and joins. Requests reach the loop through atomics, and
// results come back through atomics and a mutex-guarded copy of the counters.
RoomServerHost::~RoomServerHost() {
    Stop();
}

EnetSettings RoomServerHost::ServerTransportSettings() {
    EnetSettings s;
    s.socketBufferBytes = 8 * 1024 * 1024;
    s.maxPeersPerAddress = 64;
    s.drainSocket = true;
    return s;
}

bool RoomServerHost::PinToCpu(int cpu) {
    // CPU_SET has room only for indexes below CPU_SETSIZE, so the range is checked before the mask
    // is built.
    if (!m_thread.joinable() || cpu < 0 || cpu >= CPU_SETSIZE) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(m_thread.native_handle(), sizeof set, &set) == 0;
}

std::string RoomServerHost::Start(const std::string& address, std::uint16_t port, ServerSettings settings,
                                  EnetSettings transportSettings) {
    if (m_running.load()) {
        return "already running";
    }
    if (std::string problem = ValidateSettings(settings); !problem.empty()) {
        return problem;
    }
    transportSettings.maxPacketBytes =
        std::max(transportSettings.maxPacketBytes, settings.limits.maxPacketBytes);
    // The transport stays local until Listen succeeds, so a failed bind leaves the members
    // untouched.
    auto transport = std::make_unique<EnetTransport>(transportSettings);
    if (!transport->Listen(address, port, settings.limits.maxPeers)) {
        return "cannot listen on " + address + ":" + std::to_string(port);
    }
    // Read back from the socket, because a requested port of 0 is replaced by the one the system
    // picked.
    m_port = transport->LocalPort();
    m_enet = transport.get();
    m_transport = std::move(transport);
    m_server = std::make_unique<RoomServer>(*m_transport, std::move(settings));
    // Stop leaves this flag true; without the reset a restarted thread would leave its loop at
    // once.
    m_stop = false;
    m_drainAsked = false;
    m_draining = false;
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
    // The server holds a reference to the transport, so it is destroyed first.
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
    // Wake when the socket is readable or the server has something due, whichever comes first; each wake
    // drains every waiting datagram, answers, and flushes. Under load a wake takes in many datagrams at
    // once, so the per-wake walk over the peers is shared by all of them.
    const auto gap = std::chrono::microseconds(m_minWakeGapUs);
    // Backdated by one gap so that the first pass does not sleep.
    auto lastWake = std::chrono::steady_clock::now() - gap;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const auto since = std::chrono::steady_clock::now() - lastWake;
        // With a gap of 1000 us and 300 us gone since the last step ended, this sleeps 700 us.
        if (since < gap) {
            std::this_thread::sleep_for(gap - since);
        }
        const std::uint64_t t = now();
        // The exchange consumes the request. BeginDrain stores the seconds before this flag, so
        // the value read next is already set.
        if (m_drainAsked.exchange(false)) {
            m_server->BeginDrain(m_drainSeconds.load());
            m_draining = true;
        }
        m_server->Service(t, m_server->IdleWaitMs(t));
        lastWake = std::chrono::steady_clock::now();
        m_peers = m_server->PeerCount();
        m_rooms = m_server->RoomCount();
        {
            std::lock_guard lock(m_statsMutex);
            m_stats = m_server->Stats();
        }
        // Read without the lock because only this thread writes m_stats.
        m_stepSeconds.Observe(m_stats.lastStepSeconds);
    }
    m_server->Shutdown();
}

}  // namespace net::server
