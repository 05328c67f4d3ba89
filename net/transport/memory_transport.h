// memory_transport.h -- an in-process network for repeatable tests: stepped time, latency, loss, duplicates.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>

#include "net/transport/transport.h"

namespace net {

/// Conditions applied to every packet. Loss, duplication and jitter touch the unreliable channels; reliable
/// packets always arrive, once, in order, after the base latency, unless lossyReliable is set: then each
/// is lost and duplicated as the others are, and arrives as a reliable transport makes it arrive, resent
/// after resendMs for every loss, the copies discarded, in order (a late one holds back those behind it).
struct LinkConditions {
    std::uint32_t latencyMs = 0;
    std::uint32_t jitterMs = 0;
    double loss = 0.0;
    double duplicate = 0.0;
    bool lossyReliable = false;
    std::uint32_t resendMs = 0;  ///< 0: twice the worst one-way delay
};

class MemoryTransport;

/// The medium that memory transports meet on. Its clock is stepped by the test; nothing reads the wall clock.
class MemoryNetwork {
public:
    explicit MemoryNetwork(std::uint64_t seed = 1) : m_random(seed) {}
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    void SetConditions(const LinkConditions& conditions) { m_conditions = conditions; }
    /// Packets over this are refused by Send, as ENet refuses them.
    void SetMaxPacketBytes(std::size_t bytes) { m_maxPacketBytes = bytes; }
    std::size_t MaxPacketBytes() const { return m_maxPacketBytes; }
    void SetTime(std::uint64_t nowMs) { m_now = nowMs; }
    void Advance(std::uint64_t ms) { m_now += ms; }
    std::uint64_t Now() const { return m_now; }
    /// Reliable packets resent after a loss, and reliable copies discarded (lossyReliable only).
    std::uint64_t ReliableResends() const { return m_reliableResends; }
    std::uint64_t ReliableCopiesDiscarded() const { return m_reliableCopies; }

private:
    friend class MemoryTransport;

    struct Delivery {
        MemoryTransport* to = nullptr;
        std::uint64_t sendOrder = 0;
        TransportEvent event;
    };

    void Register(MemoryTransport* endpoint);
    void Unregister(MemoryTransport* endpoint);
    MemoryTransport* FindListener(std::uint16_t port) const;
    void Schedule(MemoryTransport* to, TransportEvent event, bool unreliable);
    /// Hands the due deliveries of one endpoint to it, in delivery order.
    void DeliverDue(MemoryTransport* to);
    std::size_t InFlightBytes(const MemoryTransport* to, PeerId peer) const;
    std::uint16_t AllocatePort() { return m_nextPort++; }
    std::uint32_t AllocateAddress() { return m_nextAddress++; }

    LinkConditions m_conditions;
    std::size_t m_maxPacketBytes = net::MaxPacketBytes;
    std::uint64_t m_now = 0;
    std::uint64_t m_sequence = 0;
    std::uint16_t m_nextPort = 40000;
    std::uint32_t m_nextAddress = 1;
    std::mt19937_64 m_random;
    std::vector<MemoryTransport*> m_endpoints;
    // Keyed by (delivery time, sequence) so ties keep sending order.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Delivery> m_inFlight;
    // Per receiving link: when its last reliable packet arrives, which the next may not overtake.
    std::map<std::pair<const MemoryTransport*, PeerId>, std::uint64_t> m_reliableDue;
    std::uint64_t m_reliableResends = 0;
    std::uint64_t m_reliableCopies = 0;
};

class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(MemoryNetwork& network);
    ~MemoryTransport() override;

    bool Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) override;
    PeerId Connect(std::string_view host, std::uint16_t port) override;
    void Disconnect(PeerId peer, std::uint32_t reason) override;
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Service(std::uint32_t waitMs = 0) override;
    bool Poll(TransportEvent& event) override;
    std::uint16_t LocalPort() const override { return m_port; }
    std::size_t MaxPacketBytes() const override { return m_network.MaxPacketBytes(); }
    /// Each endpoint has an address of its own unless given one (several endpoints may share one).
    void SetAddress(std::string address) { m_address = std::move(address); }
    const std::string& Address() const { return m_address; }
    std::string RemoteAddress(PeerId peer) const override;
    /// Bytes sent to peer and not yet taken in by its side's Service.
    std::size_t QueuedBytes(PeerId peer) const override;

private:
    friend class MemoryNetwork;

    struct Link {
        MemoryTransport* remote = nullptr;
        PeerId remotePeer = 0;
        std::uint64_t lastSequenced = 0;  // newest sequenced packet handed out, for dropping older ones
    };

    /// Called by the network when a packet reaches this endpoint; sequenced packets carry their send order.
    void Accept(TransportEvent& event, std::uint64_t sendOrder);
    PeerId AddLink(MemoryTransport* remote, PeerId remotePeer);

    MemoryNetwork& m_network;
    std::string m_address;
    std::uint16_t m_port = 0;
    bool m_listening = false;
    std::size_t m_maxPeers = 0;
    PeerId m_nextPeer = 1;
    std::unordered_map<PeerId, Link> m_links;
    std::deque<TransportEvent> m_ready;
};

}  // namespace net
