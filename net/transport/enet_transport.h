// enet_transport.h -- the real transport: UDP through ENet, three channels.
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>

#include "net/transport/transport.h"

namespace net {

struct EnetSettings {
    /// Peers silent this long are dropped (ENet's timeout maximum).
    std::uint32_t timeoutMs = 10000;
    /// Kernel send and receive buffers of the socket asked for (0: the system's default). A server needs
    /// megabytes: a burst from thousands of peers must wait there until the next wake drains it. What the
    /// kernel granted is logged and readable from GrantedBufferBytes().
    std::size_t socketBufferBytes = 0;
    /// Largest packet ENet reassembles and the most a peer may leave waiting for delivery, set to the
    /// protocol's bounds (ENet's own defaults are 32 MB each).
    std::size_t maxPacketBytes = net::MaxPacketBytes;
    std::size_t maxWaitingDataBytes = 1024 * 1024;
    /// Connections accepted from one IP address (0: ENet's default, no limit).
    std::size_t maxPeersPerAddress = 0;
    /// After each service, keep reading while the socket has datagrams waiting (a server under load); one
    /// poll per service is wasted on a client with one peer.
    bool drainSocket = false;
};

/// ENet stays inside this class: its header is included only by the .cpp.
class EnetTransport final : public Transport {
public:
    explicit EnetTransport(EnetSettings settings = {});
    ~EnetTransport() override;
    EnetTransport(const EnetTransport&) = delete;
    EnetTransport& operator=(const EnetTransport&) = delete;

    bool Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) override;
    PeerId Connect(std::string_view host, std::uint16_t port) override;
    void Disconnect(PeerId peer, std::uint32_t reason) override;
    void DisconnectNow(PeerId peer, std::uint32_t reason) override;
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Service(std::uint32_t waitMs = 0) override;
    void Flush() override;
    bool Poll(TransportEvent& event) override;
    std::uint16_t LocalPort() const override;
    std::size_t MaxPacketBytes() const override;
    std::string RemoteAddress(PeerId peer) const override;

    std::size_t QueuedBytes(PeerId peer) const override;

    /// Round trip ENet measures to the peer, in ms; 0 for an unknown peer.
    std::uint32_t RoundTripMs(PeerId peer) const;
    /// The receive and send buffer sizes the kernel granted after Listen/Connect (0 before).
    std::pair<int, int> GrantedBufferBytes() const;
    /// Bytes on the wire as ENet counts them (its protocol headers included, UDP/IP not).
    std::uint64_t WireBytesSent() const;
    std::uint64_t WireBytesReceived() const;
    /// The socket's descriptor (-1 before Listen/Connect), for callers that wait on many transports at once.
    int SocketFd() const;
    std::uint64_t DatagramsSent() const;
    std::uint64_t DatagramsReceived() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace net
