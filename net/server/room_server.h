// room_server.h -- the lobby and room server: authentication, rooms, views, relay. Stepped by the caller.
#pragma once

#include <cstdint>
#include <memory>

#include "net/server/server_settings.h"
#include "net/transport/transport.h"

namespace net::server {

class RoomServer {
public:
    /// The transport must already listen; it outlives the server.
    RoomServer(Transport& transport, ServerSettings settings);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    /// Handles everything that arrived, then sends what is due. nowMs is a monotonic clock in ms; waitMs lets
    /// the transport block for traffic first.
    void Service(std::uint64_t nowMs, std::uint32_t waitMs = 0);
    /// How long the caller may wait for traffic before the server has something due (a held stream batch,
    /// a throttled room list, transport timers); at most 10 ms.
    std::uint32_t IdleWaitMs(std::uint64_t nowMs) const;
    /// Disconnects everyone with ServerShutdown.
    void Shutdown();
    /// Starts a drain: no room is created here any more (in a cluster creates go to other servers), and
    /// every signed-in player, and each who signs in later, is told the server stops in `seconds`. The
    /// caller stops the server when its rooms are empty or the time is up. A second call changes nothing.
    void BeginDrain(std::uint32_t seconds);
    bool Draining() const;

    std::size_t PeerCount() const;
    std::size_t RoomCount() const;
    /// Lobbies with members (the others are freed).
    std::size_t LobbyCount() const;
    /// Places held for members whose connection dropped, not yet taken back or expired.
    std::size_t HeldSeatCount() const;
    const ServerStats& Stats() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace net::server
