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
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Service(std::uint32_t waitMs = 0) override;
    void Flush() override;
    bool Poll(TransportEvent& event) override;
    std::uint16_t LocalPort() const override;

    /// Round trip ENet measures to the peer, in ms; 0 for an unknown peer.
    std::uint32_t RoundTripMs(PeerId peer) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace net
