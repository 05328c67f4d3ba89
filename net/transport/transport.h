// transport.h -- the one interface the room server and the client session send and receive through.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/protocol/messages.h"

namespace net {

/// A connection as the transport names it; 0 is none. Ids are never reused by one transport.
using PeerId = std::uint32_t;

enum class TransportEventType : std::uint8_t { Connected, Disconnected, Received };

struct TransportEvent {
    TransportEventType type = TransportEventType::Received;
    PeerId peer = 0;
    /// Disconnected only: the code the other side gave (a DisconnectReason), or Timeout/ConnectFailed.
    std::uint32_t reason = 0;
    Channel channel = Channel::Reliable;
    /// Received only. Poll() refills it in place, so a reused event keeps its capacity.
    std::vector<std::uint8_t> data;
};

class Transport {
public:
    virtual ~Transport() = default;

    /// Server side: accept up to maxPeers connections on address:port (port 0 lets the system pick).
    virtual bool Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) = 0;
    /// Client side: starts a connection; a Connected or Disconnected event tells how it went.
    virtual PeerId Connect(std::string_view host, std::uint16_t port) = 0;
    /// Ends a connection, telling the other side reason. Raises no local event; the peer is forgotten.
    virtual void Disconnect(PeerId peer, std::uint32_t reason) = 0;
    /// As Disconnect, for a host that is about to go away: the notice goes at the next Service or Flush
    /// without waiting for what is in flight to be acknowledged (the other side may drop what arrives with
    /// it).
    virtual void DisconnectNow(PeerId peer, std::uint32_t reason) { Disconnect(peer, reason); }
    /// Where a connection comes from (an IP address, no port), for bounds per address; "" when unknown.
    virtual std::string RemoteAddress(PeerId peer) const {
        (void)peer;
        return {};
    }
    /// The largest packet Send takes; larger ones are refused (false), never cut.
    virtual std::size_t MaxPacketBytes() const { return net::MaxPacketBytes; }
    /// Queues one packet; false if the peer is unknown or the packet is over MaxPacketBytes(). Reliable
    /// packets arrive once and in order.
    virtual bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) = 0;
    /// Moves queued packets out and arrived ones in; may block up to waitMs for traffic.
    virtual void Service(std::uint32_t waitMs = 0) = 0;
    /// Pushes packets queued by Send onto the wire now instead of at the next Service.
    virtual void Flush() {}
    /// Takes the next event; false when there is none.
    virtual bool Poll(TransportEvent& event) = 0;
    /// The bound port after Listen (the real one when 0 was asked for).
    virtual std::uint16_t LocalPort() const = 0;
    /// Bytes handed to Send for peer that have not left yet (unsent, or reliable and not yet acknowledged):
    /// how far the peer lags behind what it is sent.
    virtual std::size_t QueuedBytes(PeerId peer) const = 0;
};

}  // namespace net
