// cut_transport.h -- a client transport whose link a test can cut and restore, as a dropped network does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "net/transport/transport.h"

namespace net::testing {

/// The switch a test holds on one client's link. Cut, nothing passes either way and new connections fail;
/// after detectMs the client sees its connection time out (and on the memory network the server does
/// too, at once; over ENet the server notices by its own timeout).
struct LinkCut {
    bool cut = false;
    std::uint64_t since = 0;
    std::uint32_t detectMs = 1000;
    std::uint32_t refusedConnects = 0;  ///< connection attempts made while cut
};

class CutTransport final : public Transport {
public:
    CutTransport(std::unique_ptr<Transport> inner, std::shared_ptr<LinkCut> link,
                 std::function<std::uint64_t()> clock);

    bool Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) override;
    PeerId Connect(std::string_view host, std::uint16_t port) override;
    void Disconnect(PeerId peer, std::uint32_t reason) override;
    bool Send(PeerId peer, Channel channel, std::span<const std::uint8_t> data) override;
    void Service(std::uint32_t waitMs = 0) override;
    void Flush() override;
    bool Poll(TransportEvent& event) override;
    std::uint16_t LocalPort() const override { return m_inner->LocalPort(); }
    std::size_t QueuedBytes(PeerId peer) const override { return m_inner->QueuedBytes(peer); }

private:
    std::unique_ptr<Transport> m_inner;
    std::shared_ptr<LinkCut> m_link;
    std::function<std::uint64_t()> m_clock;
    std::vector<PeerId> m_live;  // connections the cut has not ended yet
    std::deque<TransportEvent> m_lost;
};

}  // namespace net::testing
