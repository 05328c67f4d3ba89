// local_server.h -- the room server of offline mode: the real one, in this process, over a private memory
// network that nothing outside the process can reach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/server/room_server.h"
#include "net/transport/memory_transport.h"

namespace net {

/// Owns a memory network, the server's end of it and a RoomServer in open mode. Stepped by its client with
/// no latency, so an offline operation is answered within the frame that sent it.
class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    /// A client end on the private network; the caller connects it to Port(). Destroy it before the server.
    std::unique_ptr<Transport> NewClientTransport();
    std::uint16_t Port() const { return m_serverTransport->LocalPort(); }
    /// Moves the clock to nowMs (never back) and lets the server handle what arrived and answer it.
    void Service(std::uint64_t nowMs);
    const server::ServerStats& Stats() const { return m_server->Stats(); }

private:
    MemoryNetwork m_network;
    std::unique_ptr<MemoryTransport> m_serverTransport;
    std::unique_ptr<server::RoomServer> m_server;
};

}  // namespace net
