// cut_transport.cpp -- cutting and restoring one client's link.
#include "tests/support/cut_transport.h"

#include <algorithm>

namespace net::testing {

CutTransport::CutTransport(std::unique_ptr<Transport> inner, std::shared_ptr<LinkCut> link,
                           std::function<std::uint64_t()> clock)
    : m_inner(std::move(inner)), m_link(std::move(link)), m_clock(std::move(clock)) {}

bool CutTransport::Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) {
    return m_inner->Listen(address, port, maxPeers);
}

PeerId CutTransport::Connect(std::string_view host, std::uint16_t port) {
    if (m_link->cut) {
        ++m_link->refusedConnects;
        return 0;  // no route
    }
    const PeerId peer = m_inner->Connect(host, port);
    if (peer != 0) {
        m_live.push_back(peer);
    }
    return peer;
}

void CutTransport::Disconnect(PeerId peer, std::uint32_t reason) {
    std::erase(m_live, peer);
    m_inner->Disconnect(peer, reason);
}

bool CutTransport::Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) {
    if (m_link->cut) {
        return true;  // gone into the void, as on a dead link
    }
    return m_inner->Send(peer, channel, data);
}

void CutTransport::Service(std::uint32_t waitMs) {
    if (!m_link->cut) {
        m_inner->Service(waitMs);
        return;
    }
    // The inner transport is not serviced: no acknowledgements or pings leave, so ENet's server side times
    // the connection out. Once the client's own timeout is over it gives its connections up.
    if (!m_live.empty() && m_clock() - m_link->since >= m_link->detectMs) {
        for (PeerId peer : m_live) {
            m_inner->Disconnect(peer, static_cast<std::uint32_t>(DisconnectReason::Timeout));
            TransportEvent e;
            e.type = TransportEventType::Disconnected;
            e.peer = peer;
            e.reason = static_cast<std::uint32_t>(DisconnectReason::Timeout);
            m_lost.push_back(std::move(e));
        }
        m_live.clear();
    }
}

void CutTransport::Flush() {
    if (!m_link->cut) {
        m_inner->Flush();
    }
}

bool CutTransport::Poll(TransportEvent& event) {
    if (!m_lost.empty()) {
        event = std::move(m_lost.front());
        m_lost.pop_front();
        return true;
    }
    if (m_link->cut) {
        return false;
    }
    while (m_inner->Poll(event)) {
        // What arrives for a connection the cut ended belongs to nobody now.
        if (std::find(m_live.begin(), m_live.end(), event.peer) != m_live.end()) {
            if (event.type == TransportEventType::Disconnected) {
                std::erase(m_live, event.peer);
            }
            return true;
        }
    }
    return false;
}

}  // namespace net::testing
