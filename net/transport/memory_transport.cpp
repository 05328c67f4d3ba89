// memory_transport.cpp -- the in-process network: scheduled deliveries on a stepped clock.
#include "net/transport/memory_transport.h"

#include <string>

#include <algorithm>

namespace net {

void MemoryNetwork::Register(MemoryTransport* endpoint) {
    m_endpoints.push_back(endpoint);
}

// The in-flight map holds raw endpoint pointers, so deliveries addressed to the departing endpoint
// must go with it. What it sent itself stays queued and still arrives, including the disconnect
// notices its destructor schedules just before this call.
void MemoryNetwork::Unregister(MemoryTransport* endpoint) {
    m_endpoints.erase(std::remove(m_endpoints.begin(), m_endpoints.end(), endpoint), m_endpoints.end());
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        it = it->second.to == endpoint ? m_inFlight.erase(it) : std::next(it);
    }
    // The key starts with the receiver's address in memory. A later endpoint created at the same
    // address would otherwise inherit these arrival times and have its first packets held back.
    std::erase_if(m_reliableDue, [endpoint](const auto& entry) { return entry.first.first == endpoint; });
}

MemoryTransport* MemoryNetwork::FindListener(std::uint16_t port) const {
    for (auto* e : m_endpoints) {
        if (e->m_listening && e->m_port == port) {
            return e;
        }
    }
    return nullptr;
}

// Works out the arrival time at send, so changed conditions affect only later packets. Connect and
// disconnect notices come through here as reliable traffic. Random draws are taken in a fixed
// order from one seeded generator; adding or reordering a draw changes what a given seed replays.
void MemoryNetwork::Schedule(MemoryTransport* to, TransportEvent event, bool unreliable) {
    std::uint64_t at = m_now + m_conditions.latencyMs;
    int copies = 1;
    if (unreliable) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(m_random) < m_conditions.loss) {
            return;
        }
        if (chance(m_random) < m_conditions.duplicate) {
            copies = 2;
        }
        if (m_conditions.jitterMs > 0) {
            at += std::uniform_int_distribution<std::uint32_t>(0, m_conditions.jitterMs)(m_random);
        }
    }
    if (!unreliable && m_conditions.lossyReliable) {
        // Every loss costs a resend; a copy is recognised and dropped by the receiver; nothing overtakes.
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // With 50 ms latency and 10 ms jitter the default is 2 * (50 + 10) + 1 = 121 ms; the extra
        // 1 keeps the delay above zero when both are zero.
        const std::uint32_t resend = m_conditions.resendMs != 0
                                         ? m_conditions.resendMs
                                         : 2 * (m_conditions.latencyMs + m_conditions.jitterMs) + 1;
        // Draws until one attempt gets through, so it needs a loss below 1 to end. Two losses at
        // 121 ms each add 242 ms.
        while (chance(m_random) < m_conditions.loss) {
            at += resend;
            ++m_reliableResends;
        }
        if (chance(m_random) < m_conditions.duplicate) {
            ++m_reliableCopies;
        }
        if (m_conditions.jitterMs > 0) {
            at += std::uniform_int_distribution<std::uint32_t>(0, m_conditions.jitterMs)(m_random);
        }
        // event.peer is the receiver's id for the link, so each direction of a link keeps its own
        // time. If the last packet is due at 1171 and this one would come at 1050, it waits until
        // 1171, and the sequence in the map key then puts it second.
        std::uint64_t& due = m_reliableDue[{to, event.peer}];
        at = std::max(at, due);
        due = at;
    }
    // Both copies of a duplicated packet share this number, which lets Accept drop the second on
    // the sequenced channel; on the unreliable channel both are delivered. It is at least 1, so a
    // link's initial lastSequenced of 0 rejects nothing.
    const std::uint64_t order = ++m_sequence;
    for (int i = 0; i < copies; ++i) {
        Delivery d{to, order, i + 1 < copies ? event : std::move(event)};
        // The second copy arrives 1 ms after the first.
        m_inFlight.emplace(std::make_pair(at + static_cast<std::uint64_t>(i), ++m_sequence), std::move(d));
    }
}

void MemoryNetwork::DeliverDue(MemoryTransport* to) {
    // The map is sorted by time, so the walk ends at the first delivery still in the future.
    // Accept only touches the endpoint's own links and ready queue, which keeps the iterator
    // valid.
    for (auto it = m_inFlight.begin(); it != m_inFlight.end() && it->first.first <= m_now;) {
        if (it->second.to != to) {
            ++it;
            continue;
        }
        to->Accept(it->second.event, it->second.sendOrder);
        it = m_inFlight.erase(it);
    }
}

std::size_t MemoryNetwork::InFlightBytes(const MemoryTransport* to, PeerId peer) const {
    std::size_t bytes = 0;
    for (const auto& [key, d] : m_inFlight) {
        if (d.to == to && d.event.peer == peer) {
            bytes += d.event.data.size();
        }
    }
    return bytes;
}

std::size_t MemoryTransport::QueuedBytes(PeerId peer) const {
    auto it = m_links.find(peer);
    // Events are stamped with the receiver's id for the link, hence the lookup by remotePeer
    // rather than peer.
    return it == m_links.end() ? 0 : m_network.InFlightBytes(it->second.remote, it->second.remotePeer);
}

MemoryTransport::MemoryTransport(MemoryNetwork& network) : m_network(network) {
    const std::uint32_t n = m_network.AllocateAddress();
    m_address = "10." + std::to_string((n >> 16) & 0xff) + "." + std::to_string((n >> 8) & 0xff) + "." +
                std::to_string(n & 0xff);
    m_network.Register(this);
}

std::string MemoryTransport::RemoteAddress(PeerId peer) const {
    auto it = m_links.find(peer);
    return it == m_links.end() || it->second.remote == nullptr ? std::string() : it->second.remote->Address();
}

MemoryTransport::~MemoryTransport() {
    // The other ends notice a vanished endpoint as a timeout.
    for (auto& [id, link] : m_links) {
        TransportEvent e;
        e.type = TransportEventType::Disconnected;
        e.peer = link.remotePeer;
        e.reason = static_cast<std::uint32_t>(DisconnectReason::Timeout);
        m_network.Schedule(link.remote, std::move(e), false);
    }
    m_network.Unregister(this);
}

bool MemoryTransport::Listen(std::string_view, std::uint16_t port, std::size_t maxPeers) {
    // Port 0 takes the next number from the network's counter, readable afterwards through
    // LocalPort.
    if (port == 0) {
        port = m_network.AllocatePort();
    } else if (m_network.FindListener(port) != nullptr) {
        return false;
    }
    m_port = port;
    m_listening = true;
    m_maxPeers = maxPeers;
    return true;
}

PeerId MemoryTransport::AddLink(MemoryTransport* remote, PeerId remotePeer) {
    const PeerId id = m_nextPeer++;
    m_links[id] = Link{remote, remotePeer, 0};
    return id;
}

PeerId MemoryTransport::Connect(std::string_view, std::uint16_t port) {
    MemoryTransport* server = m_network.FindListener(port);
    const PeerId local = m_nextPeer++;
    // A refused attempt still returns a fresh id. Its failure event goes straight to the ready
    // queue, because Accept would discard an event without a link, so Poll sees it without a
    // Service call.
    if (server == nullptr || server->m_links.size() >= server->m_maxPeers) {
        TransportEvent e;
        e.type = TransportEventType::Disconnected;
        e.peer = local;
        e.reason = static_cast<std::uint32_t>(DisconnectReason::ConnectFailed);
        m_ready.push_back(std::move(e));
        return local;
    }
    // Both links exist before either notice is scheduled, since Accept ignores events for unknown
    // links. The server's slot therefore counts against maxPeers at once.
    const PeerId remote = server->AddLink(this, local);
    m_links[local] = Link{server, remote, 0};
    TransportEvent toServer;
    toServer.type = TransportEventType::Connected;
    toServer.peer = remote;
    m_network.Schedule(server, std::move(toServer), false);
    TransportEvent toClient;
    toClient.type = TransportEventType::Connected;
    toClient.peer = local;
    m_network.Schedule(this, std::move(toClient), false);
    return local;
}

// The local link goes immediately and no local event is raised; packets still on their way here
// are dropped by Accept. The other side keeps its link until the notice arrives.
void MemoryTransport::Disconnect(PeerId peer, std::uint32_t reason) {
    auto it = m_links.find(peer);
    if (it == m_links.end()) {
        return;
    }
    TransportEvent e;
    e.type = TransportEventType::Disconnected;
    e.peer = it->second.remotePeer;
    e.reason = reason;
    m_network.Schedule(it->second.remote, std::move(e), false);
    m_links.erase(it);
}

bool MemoryTransport::Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) {
    auto it = m_links.find(peer);
    if (it == m_links.end() || data.size() > m_network.MaxPacketBytes()) {
        return false;
    }
    TransportEvent e;
    e.type = TransportEventType::Received;
    e.peer = it->second.remotePeer;
    e.channel = channel;
    e.data.assign(data.begin(), data.end());
    m_network.Schedule(it->second.remote, std::move(e), channel != Channel::Reliable);
    return true;
}

void MemoryTransport::Accept(TransportEvent& event, std::uint64_t sendOrder) {
    auto it = m_links.find(event.peer);
    if (it == m_links.end()) {
        return;  // sent before this side dropped the link
    }
    if (event.type == TransportEventType::Disconnected) {
        // The event is still queued below, so the caller learns of the end, while anything
        // arriving later on this link is dropped.
        m_links.erase(it);
    } else if (event.type == TransportEventType::Received && event.channel == Channel::Sequenced) {
        if (sendOrder <= it->second.lastSequenced) {
            return;  // older than one already handed out, or a duplicate
        }
        it->second.lastSequenced = sendOrder;
    }
    m_ready.push_back(std::move(event));
}

// The wait is ignored: network time moves only through SetTime or Advance, so waiting here could
// bring nothing new.
void MemoryTransport::Service(std::uint32_t) {
    m_network.DeliverDue(this);
}

bool MemoryTransport::Poll(TransportEvent& event) {
    if (m_ready.empty()) {
        return false;
    }
    auto& front = m_ready.front();
    event.type = front.type;
    event.peer = front.peer;
    event.reason = front.reason;
    event.channel = front.channel;
    event.data.assign(front.data.begin(), front.data.end());
    m_ready.pop_front();
    return true;
}

}  // namespace net
