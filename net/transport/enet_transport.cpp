// enet_transport.cpp -- ENet host wrapper; the only file that includes <enet/enet.h>.
#include "net/transport/enet_transport.h"

#include <enet/enet.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <unordered_set>

namespace net {
namespace {

// enet_initialize is process-wide; count users so several transports can live in one process.
std::mutex g_enetMutex;
// Carries transport events and packets over a single ENet host. Service lets ENet send and
// receive, Take turns what ENet reports into entries of a pending queue, and Poll hands those out
// one at a time. Send and Disconnect go the other way, looking up the ENet peer by its id. That id
// also sits in the peer's data pointer, where null reads as 0 and means a peer no longer, or not
// yet, tracked. Listen or Connect has to create the host before Service does any work.
int g_enetUsers = 0;

void AcquireEnet() {
    std::lock_guard lock(g_enetMutex);
    if (g_enetUsers++ == 0) {
        enet_initialize();
    }
}

void ReleaseEnet() {
    std::lock_guard lock(g_enetMutex);
    if (--g_enetUsers == 0) {
        enet_deinitialize();
    }
}

PeerId IdOf(const ENetPeer* peer) {
    return static_cast<PeerId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

// Bytes of one peer's packets still inside ENet. Packets may outlive the peer's entry in the transport
// (ENet frees them on acknowledgement or at host destruction), so the counter lives until its last packet.
struct QueueCounter {
    std::size_t bytes = 0;
    std::size_t packets = 0;
    // Set once the transport's queues map has let go of the counter; from then on the remaining
    // packets keep it alive.
    bool orphaned = false;
};

// Called from both sides, the map letting go and a packet being freed, and whichever comes last
// deletes. A counter with no packets but still in the map stays for the next Send.
void ReleaseCounter(QueueCounter* c) {
    if (c->orphaned && c->packets == 0) {
        delete c;
    }
}

// ENet calls this from enet_packet_destroy, whether the packet was acknowledged, dropped or
// refused. With two packets of 100 and 40 bytes queued, freeing the first leaves 40 bytes and one
// packet.
void OnPacketFree(ENetPacket* packet) {
    auto* c = static_cast<QueueCounter*>(packet->userData);
    if (c == nullptr) {
        return;
    }
    // The min keeps the unsigned count from wrapping below zero.
    c->bytes -= std::min(c->bytes, packet->dataLength);
    --c->packets;
    packet->userData = nullptr;
    ReleaseCounter(c);
}

void SetBuffers(ENetHost* host, std::size_t bytes) {
    if (bytes > 0) {
        // Capped at 1 GiB so the value fits the int that the socket option takes.
        const int size = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
        // Root may pass the system's maximum (net.core.rmem_max); others get what it allows.
        if (setsockopt(host->socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
            enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, size);
        }
        if (setsockopt(host->socket, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
            enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, size);
        }
    }
}

}  // namespace

struct EnetTransport::Impl {
    EnetSettings settings;
    ENetHost* host = nullptr;
    // Starts at 1 because 0 is what an untracked peer's null data reads as, and what Connect
    // returns on failure.
    PeerId nextPeer = 1;
    std::unordered_map<PeerId, ENetPeer*> peers;
    // Owning pointers: an entry leaves this map by being marked orphaned and passed to
    // ReleaseCounter, since packets inside ENet may still point at the counter.
    std::unordered_map<PeerId, QueueCounter*> queues;
    int grantedReceive = 0;
    int grantedSend = 0;
    // Peers whose handshake has completed. Take uses it to tell a lost connection from a connect
    // attempt that failed.
    std::unordered_set<PeerId> connected;
    struct Pending {
        TransportEventType type;
        PeerId peer;
        std::uint32_t reason;
        Channel channel;
        ENetPacket* packet;  // owned until polled
    };
    std::deque<Pending> pending;

    PeerId Track(ENetPeer* peer) {
        const PeerId id = nextPeer++;
        peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        peers[id] = peer;
        // The 0 keeps ENet's default retry limit. With timeoutMs at 10000, a peer that stops
        // acknowledging can be dropped from 5000 ms on, and at 10000 ms at the latest.
        enet_peer_timeout(peer, 0, settings.timeoutMs / 2, settings.timeoutMs);
        return id;
    }

    // Removes the transport's own records and does not close the connection. Clearing the data
    // pointer makes later events from this peer read as id 0, which Take ignores, and leaves the
    // slot ready for a new incoming connection.
    void Forget(ENetPeer* peer) {
        const PeerId id = IdOf(peer);
        peers.erase(id);
        connected.erase(id);
        if (auto q = queues.find(id); q != queues.end()) {
            q->second->orphaned = true;
            ReleaseCounter(q->second);
            queues.erase(q);
        }
        peer->data = nullptr;
    }

    // Has to follow enet_host_create directly, since the limits and buffer sizes belong to the new
    // host and its socket.
    void Configure() {
        host->maximumPacketSize = settings.maxPacketBytes;
        host->maximumWaitingData = settings.maxWaitingDataBytes;
        if (settings.maxPeersPerAddress > 0) {
            host->duplicatePeers = settings.maxPeersPerAddress;
        }
        SetBuffers(host, settings.socketBufferBytes);
        socklen_t length = sizeof grantedReceive;
        getsockopt(host->socket, SOL_SOCKET, SO_RCVBUF, &grantedReceive, &length);
        // getsockopt overwrites the length, so it is set again before the second call.
        length = sizeof grantedSend;
        getsockopt(host->socket, SOL_SOCKET, SO_SNDBUF, &grantedSend, &length);
        if (settings.socketBufferBytes > 0) {
            // Linux reports twice what it books for the payload.
            spdlog::info("socket buffers: asked {} B, kernel granted {} B receive, {} B send",
                         settings.socketBufferBytes, grantedReceive, grantedSend);
        }
    }

    void Take(const ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                // An outgoing peer already got its id in Connect; an incoming one still reads as 0
                // here.
                PeerId id = IdOf(ev.peer);
                if (id == 0) {
                    id = Track(ev.peer);  // an incoming connection
                }
                connected.insert(id);
                pending.push_back({TransportEventType::Connected, id, 0, Channel::Reliable, nullptr});
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const PeerId id = IdOf(ev.peer);
                if (id == 0) {
                    break;  // we ended it ourselves
                }
                // A dropped connection (no data) reads as a timeout; a connect attempt that never
                // completed as a failed connect.
                std::uint32_t reason = ev.data;
                if (reason == 0) {
                    reason = static_cast<std::uint32_t>(connected.count(id) != 0
                                                            ? DisconnectReason::Timeout
                                                            : DisconnectReason::ConnectFailed);
                }
                // Comes after the reason is chosen, because Forget erases the id from the
                // connected set that the choice depends on.
                Forget(ev.peer);
                pending.push_back({TransportEventType::Disconnected, id, reason, Channel::Reliable, nullptr});
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const PeerId id = IdOf(ev.peer);
                // Data still arriving from a peer we disconnected, or on a channel outside our
                // range, is freed here because nobody will poll it.
                if (id == 0 || ev.channelID >= ChannelCount) {
                    enet_packet_destroy(ev.packet);
                    break;
                }
                // The packet now belongs to the pending entry and is freed by Poll or, if never
                // polled, by the destructor.
                pending.push_back(
                    {TransportEventType::Received, id, 0, static_cast<Channel>(ev.channelID), ev.packet});
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
};

EnetTransport::EnetTransport(EnetSettings settings) : m_impl(std::make_unique<Impl>()) {
    m_impl->settings = settings;
    AcquireEnet();
}

// Unpolled packets go first, then connected peers are told of the shutdown without waiting for
// their answer. disconnect_now raises no local event, so the peers map does not change while it is
// walked.
EnetTransport::~EnetTransport() {
    for (auto& p : m_impl->pending) {
        if (p.packet != nullptr) {
            enet_packet_destroy(p.packet);
        }
    }
    if (m_impl->host != nullptr) {
        for (auto& [id, peer] : m_impl->peers) {
            enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(DisconnectReason::ServerShutdown));
        }
        enet_host_flush(m_impl->host);
        // Counters must be orphaned before the host is destroyed: those without packets are
        // deleted here, the rest by the callback of their last packet.
        for (auto& [id, counter] : m_impl->queues) {
            counter->orphaned = true;
            ReleaseCounter(counter);
        }
        m_impl->queues.clear();
        enet_host_destroy(m_impl->host);  // frees the packets left, and with them the counters
    }
    ReleaseEnet();
}

// Works once per transport: it refuses when a host exists already, including one made by Connect.
// The peer count must lie between 1 and ENet's maximum peer id.
bool EnetTransport::Listen(std::string_view address, std::uint16_t port, std::size_t maxPeers) {
    if (m_impl->host != nullptr) {
        return false;
    }
    ENetAddress addr{};
    const std::string host(address);
    // Tries the text as a numeric address first and falls back to a name lookup.
    if (enet_address_set_host_ip(&addr, host.c_str()) != 0 &&
        enet_address_set_host(&addr, host.c_str()) != 0) {
        return false;
    }
    addr.port = port;
    if (maxPeers == 0 || maxPeers > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        return false;
    }
    m_impl->host = enet_host_create(&addr, maxPeers, ChannelCount, 0, 0);
    if (m_impl->host == nullptr) {
        return false;
    }
    m_impl->Configure();
    return true;
}

// Returns before the handshake has run. The outcome arrives through Poll, as Connected or as
// Disconnected under the same id; 0 means the attempt could not even start and no event follows.
PeerId EnetTransport::Connect(std::string_view hostName, std::uint16_t port) {
    if (m_impl->host == nullptr) {
        // Two peers: a reconnect may start while the previous connection's disconnect handshake finishes.
        m_impl->host = enet_host_create(nullptr, 2, ChannelCount, 0, 0);
        if (m_impl->host == nullptr) {
            return 0;
        }
        m_impl->Configure();
    }
    ENetAddress addr{};
    const std::string host(hostName);
    if (enet_address_set_host(&addr, host.c_str()) != 0) {
        return 0;
    }
    addr.port = port;
    ENetPeer* peer = enet_host_connect(m_impl->host, &addr, ChannelCount, 0);
    if (peer == nullptr) {
        return 0;
    }
    return m_impl->Track(peer);
}

// The caller gets no Disconnected event for a connection it ends itself, and the id is unknown
// from here on. Received events already pending can still be polled.
void EnetTransport::Disconnect(PeerId id, std::uint32_t reason) {
    auto it = m_impl->peers.find(id);
    if (it == m_impl->peers.end()) {
        return;
    }
    ENetPeer* peer = it->second;
    m_impl->Forget(peer);
    // Queued packets go first, then the disconnect carrying the reason.
    enet_peer_disconnect_later(peer, reason);
}

void EnetTransport::DisconnectNow(PeerId id, std::uint32_t reason) {
    auto it = m_impl->peers.find(id);
    if (it == m_impl->peers.end()) {
        return;
    }
    ENetPeer* peer = it->second;
    m_impl->Forget(peer);
    // A later disconnect would wait for the acknowledgements of what is in flight, which a host about to be
    // destroyed never sees, and the other side would take the shutdown for a lost link and try to come back.
    enet_host_flush(m_impl->host);
    enet_peer_disconnect(peer, reason);
}

// True means ENet took the packet, not that it arrived. ENet refuses a peer that is not fully
// connected and a packet above the size limit.
bool EnetTransport::Send(PeerId id, Channel channel, std::span<const std::uint8_t> data) {
    auto it = m_impl->peers.find(id);
    if (it == m_impl->peers.end()) {
        return false;
    }
    enet_uint32 flags = 0;
    switch (channel) {
        case Channel::Reliable:
            flags = ENET_PACKET_FLAG_RELIABLE;
            break;
        case Channel::Sequenced:
            flags = 0;
            break;  // ENet sequences unreliable packets per channel
        case Channel::Unreliable:
            flags = ENET_PACKET_FLAG_UNSEQUENCED;
            break;
    }
    ENetPacket* packet = enet_packet_create(data.data(), data.size(), flags);
    if (packet == nullptr) {
        return false;
    }
    // A reference into the map, so the first packet to a peer creates its counter in place.
    QueueCounter*& counter = m_impl->queues[id];
    if (counter == nullptr) {
        counter = new QueueCounter;
    }
    // Counted before the send, so that the free callback finds matching numbers whichever way the
    // packet ends.
    packet->userData = counter;
    packet->freeCallback = OnPacketFree;
    counter->bytes += data.size();
    ++counter->packets;
    if (enet_peer_send(it->second, static_cast<enet_uint8>(channel), packet) != 0) {
        // A refused packet still belongs to us; destroying it runs OnPacketFree, which takes its
        // bytes back off the counter.
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

// Covers packets ENet has sent but not freed, such as reliable ones awaiting acknowledgement, as
// well as those not sent yet.
std::size_t EnetTransport::QueuedBytes(PeerId id) const {
    auto it = m_impl->queues.find(id);
    return it == m_impl->queues.end() ? 0 : it->second->bytes;
}

void EnetTransport::Service(std::uint32_t waitMs) {
    if (m_impl->host == nullptr) {
        return;
    }
    // One full service (send, receive, timeouts) walks every peer; the rest of what arrived is only
    // dispatched, so a busy server does not walk its peers once per packet.
    ENetEvent ev;
    if (enet_host_service(m_impl->host, &ev, waitMs) > 0) {
        m_impl->Take(ev);
        while (enet_host_check_events(m_impl->host, &ev) > 0) {
            m_impl->Take(ev);
        }
    }
    // ENet reads at most 256 datagrams per service: drain whatever else is waiting in the socket now, so a
    // burst is taken in one wake instead of overflowing the buffer while we sleep.
    for (int round = 0; m_impl->settings.drainSocket && round < 64; ++round) {
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // A timeout of 0 makes this a poll that does not block; waitMs was spent in the first
        // service.
        if (enet_socket_wait(m_impl->host->socket, &condition, 0) != 0 ||
            (condition & ENET_SOCKET_WAIT_RECEIVE) == 0) {
            break;
        }
        if (enet_host_service(m_impl->host, &ev, 0) > 0) {
            m_impl->Take(ev);
        }
        while (enet_host_check_events(m_impl->host, &ev) > 0) {
            m_impl->Take(ev);
        }
    }
}

void EnetTransport::Flush() {
    if (m_impl->host != nullptr) {
        enet_host_flush(m_impl->host);
    }
}

bool EnetTransport::Poll(TransportEvent& event) {
    if (m_impl->pending.empty()) {
        return false;
    }
    auto p = m_impl->pending.front();
    m_impl->pending.pop_front();
    event.type = p.type;
    event.peer = p.peer;
    event.reason = p.reason;
    event.channel = p.channel;
    if (p.packet != nullptr) {
        // Copied into the caller's vector, which lets it reuse its capacity and lets the ENet
        // packet be freed at once.
        event.data.assign(p.packet->data, p.packet->data + p.packet->dataLength);
        enet_packet_destroy(p.packet);
    } else {
        event.data.clear();
    }
    return true;
}

// Asks the socket rather than remembering the request, since a request for port 0 leaves the
// choice to the system.
std::uint16_t EnetTransport::LocalPort() const {
    if (m_impl->host == nullptr) {
        return 0;
    }
    ENetAddress addr{};
    if (enet_socket_get_address(m_impl->host->socket, &addr) != 0) {
        return 0;
    }
    return addr.port;
}

std::string EnetTransport::RemoteAddress(PeerId id) const {
    auto it = m_impl->peers.find(id);
    if (it == m_impl->peers.end()) {
        return {};
    }
    char text[64] = {};
    if (enet_address_get_host_ip(&it->second->address, text, sizeof text) != 0) {
        return {};
    }
    return text;
}

std::size_t EnetTransport::MaxPacketBytes() const {
    return m_impl->settings.maxPacketBytes;
}

std::pair<int, int> EnetTransport::GrantedBufferBytes() const {
    return {m_impl->grantedReceive, m_impl->grantedSend};
}

std::uint64_t EnetTransport::WireBytesSent() const {
    return m_impl->host == nullptr ? 0 : m_impl->host->totalSentData;
}

std::uint64_t EnetTransport::WireBytesReceived() const {
    return m_impl->host == nullptr ? 0 : m_impl->host->totalReceivedData;
}

int EnetTransport::SocketFd() const {
    return m_impl->host == nullptr ? -1 : static_cast<int>(m_impl->host->socket);
}

std::uint64_t EnetTransport::DatagramsSent() const {
    return m_impl->host == nullptr ? 0 : m_impl->host->totalSentPackets;
}

std::uint64_t EnetTransport::DatagramsReceived() const {
    return m_impl->host == nullptr ? 0 : m_impl->host->totalReceivedPackets;
}

std::uint32_t EnetTransport::RoundTripMs(PeerId id) const {
    auto it = m_impl->peers.find(id);
    return it == m_impl->peers.end() ? 0 : it->second->roundTripTime;
}

}  // namespace net
