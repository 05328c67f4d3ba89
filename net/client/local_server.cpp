// local_server.cpp -- the offline room server.
#include "net/client/local_server.h"

#include <algorithm>

namespace net {

namespace {

server::ServerSettings LocalSettings() {
    server::ServerSettings s;
    // Nobody but this process can reach the memory network, so no identity needs proving.
    s.auth.mode = server::AuthMode::Open;
    s.auth.allowOpenMode = true;
    s.limits.maxPeers = 8;
    s.limits.roomListIntervalMs = 0;
    return s;
}

}  // namespace

LocalServer::LocalServer() : m_serverTransport(std::make_unique<MemoryTransport>(m_network)) {
    m_serverTransport->Listen("local", 0, LocalSettings().limits.maxPeers);
    m_server = std::make_unique<server::RoomServer>(*m_serverTransport, LocalSettings());
}

LocalServer::~LocalServer() {
    m_server.reset();
    m_serverTransport.reset();
}

std::unique_ptr<Transport> LocalServer::NewClientTransport() {
    return std::make_unique<MemoryTransport>(m_network);
}

void LocalServer::Service(std::uint64_t nowMs) {
    m_network.SetTime(std::max(nowMs, m_network.Now()));
    m_server->Service(m_network.Now());
}

}  // namespace net
