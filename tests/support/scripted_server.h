// scripted_server.h -- a "server" that is only a memory transport: the test sends the client session
// whatever frames it likes, one packet at a time, and steps both sides.
#pragma once

#include <string>
#include <vector>

#include "net/client/session/client_session.h"
#include "net/transport/memory_transport.h"

namespace net::testing {

class ScriptedServer {
public:
    ScriptedServer() {
        m_server.Listen("127.0.0.1", 0, 4);
        client::ReconnectPolicy noResume;
        noResume.enabled = false;
        session.SetReconnectPolicy(noResume);
    }

    /// Connects the session and answers its Hello with a Welcome; true when it reads as signed in.
    bool SignIn() {
        session.Connect("127.0.0.1", m_server.LocalPort(), {"player", "token"}, "nick");
        Step();
        WelcomeMessage welcome;
        welcome.userId = "player";
        if (m_peer == 0 || !SendFrame(welcome)) {
            return false;
        }
        TakeEvents();
        return session.State() == client::SessionState::Connected;
    }

    /// One message as its own packet on the reliable channel, then a step. False when it cannot be encoded
    /// or is over the packet size (nothing was sent then).
    template <typename Message>
    bool SendFrame(const Message& message) {
        std::vector<std::uint8_t> packet;
        return AppendMessage(packet, message) && SendPacket(packet);
    }

    bool SendPacket(std::span<const std::uint8_t> packet) {
        if (packet.size() > m_network.MaxPacketBytes() || !m_server.Send(m_peer, Channel::Reliable, packet)) {
            return false;
        }
        Step();
        return true;
    }

    /// Moves time on and lets both sides take what reached them; what the session sends lands in received.
    void Step() {
        for (int i = 0; i < 2; ++i) {
            m_network.Advance(1);
            m_server.Service();
            TransportEvent e;
            while (m_server.Poll(e)) {
                if (e.type == TransportEventType::Connected) {
                    m_peer = e.peer;
                } else if (e.type == TransportEventType::Received) {
                    received.push_back(e.data);
                }
            }
            session.Service(m_network.Now());
        }
    }

    std::uint16_t Port() const { return m_server.LocalPort(); }

    std::vector<client::SessionEvent> TakeEvents() {
        std::vector<client::SessionEvent> events;
        client::SessionEvent e;
        while (session.PollEvent(e)) {
            events.push_back(std::move(e));
        }
        return events;
    }

private:
    MemoryNetwork m_network;
    MemoryTransport m_server{m_network};
    MemoryTransport m_client{m_network};
    PeerId m_peer = 0;

public:
    client::ClientSession session{m_client};
    std::vector<std::vector<std::uint8_t>> received;  ///< the session's packets, in arrival order
};

}  // namespace net::testing
