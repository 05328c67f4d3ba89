// room_server.cpp -- connection states, the dispatch table, and the steps that join the server's parts:
// who signs in, who enters and leaves which room, and who is dropped.
#include "net/server/room_server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "net/protocol/room_model.h"
#include "net/server/cluster_link.h"
#include "net/server/held_places.h"
#include "net/server/lobbies.h"
#include "net/server/members.h"
#include "net/server/outbox.h"
#include "net/server/peer.h"
#include "net/server/relay.h"
#include "net/server/room.h"
#include "net/server/rooms.h"
#include "net/server/sign_in.h"
#include "net/server/views.h"

namespace net::server {

namespace {

// Each message costs at least this many bytes of the sender's budget, so floods of tiny messages count.
constexpr double MinMessageCost = 32;

}  // namespace

// The parts each own their state and never call the server; what they find (a peer to drop, a claim
// answered, a place expired) comes back as a result the server acts on here.
class RoomServer::Impl {
public:
    Impl(Transport& transport, ServerSettings settings);

    void Service(std::uint64_t nowMs, std::uint32_t waitMs);
    std::uint32_t IdleWaitMs(std::uint64_t nowMs) const;
    void Shutdown();
    void BeginDrain(std::uint32_t seconds);
    /// The drain notice as of now: seconds left, rounded up.
    ServerNoticeMessage DrainNotice() const;
    /// A create from a peer: placed in the cluster, or made here; refused while draining.
    ErrorCode StartCreate(Peer& peer, std::string name, RoomOptions& options, std::string digest,
                          bool placed);

    Transport& m_transport;
    ServerSettings m_settings;
    ServerClock m_clock;
    bool m_started = false;
    std::uint64_t m_lastFlush = 0;
    std::uint64_t m_lastAuthSweep = 0;
    std::uint64_t m_lastRecheck = 0;
    ServerStats m_stats;
    // Once set, no code here clears it: a drain ends with the server.
    bool m_draining = false;
    std::uint64_t m_drainEndsAt = 0;  // server clock ms

    // Rooms keep raw pointers to their members. Owning each Peer through a unique_ptr lets him
    // move between this map and the held places without his address changing.
    std::unordered_map<PeerId, std::unique_ptr<Peer>> m_peers;
    // Dropped peers stay in m_peers until ForgetDropped runs, so a loop over the map or a handler
    // holding a Peer reference can drop someone without pulling the object from under itself.
    std::vector<PeerId> m_doomed;
    TransportEvent m_event;  // reused on every message
    LineAllowance m_connectionLines = ServerConnectionLines();

    // The order of these members matters: they are constructed as declared, and the parts take
    // references to the ones before them. The outbox needs the settings, clock and stats above,
    // the cluster link needs the guesses, and the lobbies need the rooms and the cluster link.
    Outbox m_outbox;
    Rooms m_rooms;
    PasswordGuesses m_guesses;
    ClusterLink m_cluster;
    Lobbies m_lobbies;
    Views m_views;
    Members m_members;
    Relay m_relay;
    HeldPlaces m_held;

private:
    using Handler = bool (Impl::*)(Peer&, std::span<const std::uint8_t>);
    // states is a mask of the connection states in which the message is accepted; OnPacket tests
    // it before the handler runs, so handlers can rely on it.
    struct DispatchEntry {
        MessageId id;
        std::uint8_t states;
        Handler handler;
    };
    static const DispatchEntry DispatchTable[];

    // Connection.
    /// Whether a line of a connection's life (connect, sign-in, drop, end) may be written now.
    bool ConnectionLine(std::uint64_t& held) { return m_connectionLines.Take(m_clock.Seconds(), held); }
    void OnConnected(PeerId id);
    void OnDisconnected(PeerId id, std::uint32_t reason);
    void OnPacket(Peer& peer, std::span<const std::uint8_t> data);
    void Drop(Peer& peer, DisconnectReason reason);
    /// Tells peer the operator's reason (and a ban's end) first, then drops him.
    void DropWithNotice(Peer& peer, DisconnectReason reason, const cluster::ModerationNotice& notice);
    void SweepUnauthenticated();
    /// Forgets the peers dropped since the last call (the transport raises no event for them).
    void ForgetDropped();
    void RecheckStanding();
    /// Settles the other connections and held places of the account signing in on peer: false when peer
    /// is refused (open mode, name in use). held is set to the place the Hello's resume key takes back.
    bool ClaimIdentity(Peer& peer, const std::string& userId, const std::string& resumeKey, Peer*& held);
    /// Moves a live peer's place to a held one (his connection ended or was taken over).
    void Hold(PeerId id);
    /// Removes a held place as on leave.
    void ReleaseSeat(Peer& held);
    void ExpireHeldSeats();

    // Rooms.
    void AddToRoom(Peer& peer, Room& room, bool created);
    // inactive is passed on to the log and to the other members; membership ends in either case.
    void RemoveFromRoom(Peer& peer, bool inactive);
    ErrorCode CreateRoom(Peer& peer, std::string name, RoomOptions& options, const std::string& digest);
    /// Room list changes reach the lobby and the cluster.
    void ListChanged(const std::string& lobbyName);
    void ServiceCluster();

    /// Does what a member's change calls for; false when the body was malformed.
    bool Act(Peer& peer, Members::Outcome outcome);

    // Handlers: false means the body was malformed and the peer is dropped.
    bool HandleHello(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleJoinLobby(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleLeaveLobby(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleCreateRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleJoinRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleLeaveRoom(Peer& peer, std::span<const std::uint8_t> body);
    bool HandleSetRoomProperties(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.SetRoomProperties(peer, body));
    }
    bool HandleSetPlayerProperties(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.SetPlayerProperties(peer, body));
    }
    bool HandleSetNickname(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.SetNickname(peer, body));
    }
    bool HandleSetScore(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.SetScore(peer, body));
    }
    bool HandleSetMaster(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.SetMaster(peer, body));
    }
    bool HandleInstantiate(Peer& peer, std::span<const std::uint8_t> body) {
        return m_views.Instantiate(peer, body);
    }
    bool HandleDestroy(Peer& peer, std::span<const std::uint8_t> body) { return m_views.Destroy(peer, body); }
    bool HandleRequestOwnership(Peer& peer, std::span<const std::uint8_t> body) {
        return m_views.RequestOwnership(peer, body);
    }
    bool HandleTransferOwnership(Peer& peer, std::span<const std::uint8_t> body) {
        return m_views.TransferOwnership(peer, body);
    }
    bool HandlePing(Peer& peer, std::span<const std::uint8_t> body) { return m_relay.Ping(peer, body); }
    bool HandleRpc(Peer& peer, std::span<const std::uint8_t> body) { return m_relay.Rpc(peer, body); }
    bool HandleStream(Peer& peer, std::span<const std::uint8_t> body) { return m_relay.Stream(peer, body); }
    bool HandleVoice(Peer& peer, std::span<const std::uint8_t> body) { return m_relay.Voice(peer, body); }
    bool HandleLoadLevel(Peer& peer, std::span<const std::uint8_t> body) {
        return Act(peer, m_members.LoadLevel(peer, body));
    }
    bool HandleRemovePlayer(Peer& peer, std::span<const std::uint8_t> body);
};

// Handlers listed as InRoom use *peer.room without a test, so this mask is what protects them from
// null: Admit sets the room and the state together, and Release clears both. A row with a wider
// mask also lets in peers who are in no room. The first row with a matching id is used.
const RoomServer::Impl::DispatchEntry RoomServer::Impl::DispatchTable[] = {
    {MessageId::Hello, Connected, &Impl::HandleHello},
    {MessageId::JoinLobby, OutOfRoom, &Impl::HandleJoinLobby},
    {MessageId::LeaveLobby, InLobby, &Impl::HandleLeaveLobby},
    {MessageId::CreateRoom, OutOfRoom, &Impl::HandleCreateRoom},
    {MessageId::JoinRoom, OutOfRoom, &Impl::HandleJoinRoom},
    {MessageId::LeaveRoom, InRoom, &Impl::HandleLeaveRoom},
    {MessageId::SetRoomProperties, InRoom, &Impl::HandleSetRoomProperties},
    {MessageId::SetPlayerProperties, Signed, &Impl::HandleSetPlayerProperties},
    {MessageId::SetNickname, Signed, &Impl::HandleSetNickname},
    {MessageId::SetScore, Signed, &Impl::HandleSetScore},
    {MessageId::SetMaster, InRoom, &Impl::HandleSetMaster},
    {MessageId::Instantiate, Signed, &Impl::HandleInstantiate},
    {MessageId::Destroy, InRoom, &Impl::HandleDestroy},
    {MessageId::RequestOwnership, InRoom, &Impl::HandleRequestOwnership},
    {MessageId::TransferOwnership, InRoom, &Impl::HandleTransferOwnership},
    {MessageId::Ping, Signed, &Impl::HandlePing},
    {MessageId::Rpc, InRoom, &Impl::HandleRpc},
    {MessageId::Stream, InRoom, &Impl::HandleStream},
    {MessageId::Voice, InRoom, &Impl::HandleVoice},
    {MessageId::LoadLevel, InRoom, &Impl::HandleLoadLevel},
    {MessageId::RemovePlayer, InRoom, &Impl::HandleRemovePlayer},
};

// ---- the public face ----

RoomServer::RoomServer(Transport& transport, ServerSettings settings)
    : m_impl(std::make_unique<Impl>(transport, std::move(settings))) {}
// Defaulted here and not in the header, because destroying a unique_ptr needs Impl to be a
// complete type.
RoomServer::~RoomServer() = default;
void RoomServer::Service(std::uint64_t nowMs, std::uint32_t waitMs) {
    m_impl->Service(nowMs, waitMs);
}
std::uint32_t RoomServer::IdleWaitMs(std::uint64_t nowMs) const {
    return m_impl->IdleWaitMs(nowMs);
}
void RoomServer::Shutdown() {
    m_impl->Shutdown();
}

void RoomServer::BeginDrain(std::uint32_t seconds) {
    m_impl->BeginDrain(seconds);
}

bool RoomServer::Draining() const {
    return m_impl->m_draining;
}
std::size_t RoomServer::PeerCount() const {
    return m_impl->m_peers.size();
}
std::size_t RoomServer::RoomCount() const {
    return m_impl->m_rooms.Count();
}
std::size_t RoomServer::LobbyCount() const {
    return m_impl->m_lobbies.Count();
}
std::size_t RoomServer::HeldSeatCount() const {
    return m_impl->m_held.Count();
}
const ServerStats& RoomServer::Stats() const {
    return m_impl->m_stats;
}

RoomServer::Impl::Impl(Transport& transport, ServerSettings settings)
    : m_transport(transport),
      m_settings(std::move(settings)),
      m_outbox(m_transport, m_settings, m_clock, m_stats),
      m_rooms(m_settings),
      m_guesses(m_settings, m_clock),
      m_cluster(m_settings, m_clock, m_outbox, m_guesses),
      m_lobbies(m_settings, m_clock, m_outbox, m_rooms, m_cluster),
      m_views(m_settings, m_clock, m_outbox, m_stats),
      m_members(m_settings, m_outbox, m_rooms, m_stats),
      m_relay(m_settings, m_clock, m_outbox, m_stats),
      m_held(m_settings, m_clock, m_outbox, m_stats) {}

// ---- stepping ----

void RoomServer::Impl::Service(std::uint64_t nowMs, std::uint32_t waitMs) {
    // The first step sets where server time starts, whatever value the caller's clock has by then.
    if (!m_started) {
        m_clock.start = nowMs;
        m_started = true;
    }
    // Set once for the step, so events, timeouts and flushes below all measure from the same
    // moment, however long the step takes.
    m_clock.now = nowMs;
    const std::uint64_t now = nowMs;
    m_transport.Service(waitMs);
    // Started after the transport's wait, so lastStepSeconds measures work and not idle time.
    const auto workStart = std::chrono::steady_clock::now();
    while (m_transport.Poll(m_event)) {
        switch (m_event.type) {
            case TransportEventType::Connected:
                OnConnected(m_event.peer);
                break;
            case TransportEventType::Disconnected:
                OnDisconnected(m_event.peer, m_event.reason);
                break;
            case TransportEventType::Received: {
                auto it = m_peers.find(m_event.peer);
                // An entry may be missing because the peer was dropped and forgotten while packets
                // of his were still queued; those are ignored.
                if (it != m_peers.end() && !it->second->dropped) {
                    OnPacket(*it->second, m_event.data);
                }
                break;
            }
        }
        // Run after each event, when no handler holds a reference to a peer any more. Waiting
        // longer would keep dropped peers in the map and count them against maxPeers.
        ForgetDropped();
    }

    // Each peer's standing is due at its own phase of the interval, so a large server never asks for
    // every account in one step.
    if (m_settings.auth.standing && now - m_lastRecheck >= 50) {
        // At most one pass in 50 ms, and none when no standing callback is set. The pass itself
        // picks out the peers who are due.
        m_lastRecheck = now;
        RecheckStanding();
        ForgetDropped();
    }

    if (m_held.Count() > 0) {
        ExpireHeldSeats();
    }

    // Connections that never authenticated; a coarse check is enough and keeps steps O(traffic).
    if (now - m_lastAuthSweep >= 100 || now < m_lastAuthSweep) {
        m_lastAuthSweep = now;
        SweepUnauthenticated();
    }

    // Cluster answers can create rooms and change lists, so they are handled before the lobbies
    // and the flush, and their messages can leave in this same step.
    if (m_cluster.Enabled()) {
        ServiceCluster();
    }

    m_lobbies.Service();

    // An interval of 0 flushes on every step. Otherwise messages gather until the interval has
    // passed: with 20 ms and a last flush at 1000, a step at 1015 sends nothing and one at 1020
    // does.
    if (m_settings.sendIntervalMs == 0 || now - m_lastFlush >= m_settings.sendIntervalMs) {
        m_outbox.FlushAll();
        m_lastFlush = now;
    }
    m_transport.Flush();
    // Slow peers are dropped from a list of their own after the flush, because a drop changes
    // rooms and queues messages for the members who stay. Those messages go out with a later
    // flush.
    const std::vector<Peer*> slow = m_outbox.TakeSlow();
    if (!slow.empty()) {
        for (Peer* p : slow) {
            Drop(*p, DisconnectReason::LimitExceeded);  // why was logged where it was found
        }
        ForgetDropped();
    }
    m_stats.lobbies = m_lobbies.Count();
    m_stats.lobbyMembers = m_lobbies.MemberCount();
    m_stats.heldPlaces = m_held.Count();
    m_stats.lastStepSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - workStart).count();
}

std::uint32_t RoomServer::Impl::IdleWaitMs(std::uint64_t nowMs) const {
    std::uint64_t wait = 10;  // ENet's resends and pings want a service this often
    if (m_outbox.HasWaiting()) {
        if (m_settings.sendIntervalMs > 0) {
            // With a last flush at 1000 and an interval of 15, a call at 1012 waits 3 ms. Once the
            // due time has passed the wait is 0; the comparison keeps the unsigned subtraction
            // from wrapping.
            const std::uint64_t due = m_lastFlush + m_settings.sendIntervalMs;
            wait = std::min<std::uint64_t>(wait, due > nowMs ? due - nowMs : 0);
        }
        if (m_settings.streamSendIntervalMs > 0) {
            wait = std::min<std::uint64_t>(wait, 1);  // each peer's streams are due at its own phase
        }
    }
    // The lobbies get the wait by reference and may shorten it for work of their own.
    m_lobbies.LowerWait(nowMs, wait);
    return static_cast<std::uint32_t>(wait);
}

void RoomServer::Impl::SweepUnauthenticated() {
    for (auto& [id, p] : m_peers) {
        // A peer is in state Connected until HandleHello accepts him, so this reaches those who
        // sent nothing. Drop merely marks him and adds him to m_doomed, which keeps the loop's
        // iterator valid.
        if (p->state == Connected && m_clock.now - p->connectedAt >= m_settings.limits.authTimeoutMs) {
            Drop(*p, DisconnectReason::AuthTimeout);
        }
    }
    ForgetDropped();
}

void RoomServer::Impl::ForgetDropped() {
    for (PeerId id : m_doomed) {
        // This destroys the Peer, so call it only where no reference, pointer or iterator to a
        // dropped peer is still in use.
        m_peers.erase(id);
    }
    m_doomed.clear();
}

void RoomServer::Impl::RecheckStanding() {
    // Raised to at least 1, because the interval is the divisor of the modulo below.
    const std::uint32_t interval = std::max<std::uint32_t>(1, m_settings.auth.recheckIntervalMs);
    const std::uint64_t now = m_clock.now;
    for (auto& [id, p] : m_peers) {
        if (p->state == Connected || p->dropped) {
            continue;
        }
        if (p->standingDue == 0) {
            // The first check is spread by peer id: with an interval of 1000 it falls 1 to 1000 ms
            // from now. The added 1 puts it after the current step, and the zero that marks a peer
            // not yet scheduled is not produced again.
            p->standingDue = now + 1 + (id * 2654435761u) % interval;
        }
        if (now < p->standingDue) {
            continue;
        }
        // Counted from now and not from the missed due time, so a server that stalled for several
        // intervals asks once and not several times in a row.
        p->standingDue = now + interval;
        // The callback runs inside the step, so a slow one holds up the whole server.
        if (!m_settings.auth.standing(p->userId)) {
            spdlog::info("peer {} ({}): account banned, dropped", id, EscapeForLog(p->userId));
            Drop(*p, DisconnectReason::Banned);
        }
    }
}

void RoomServer::Impl::Shutdown() {
    for (auto& [id, peer] : m_peers) {
        // What is queued for him is flushed before the disconnect, which would otherwise overtake
        // it. Members are not removed from their rooms one by one, so nobody is told that the
        // others left.
        m_outbox.FlushPeer(*peer, true);
        m_transport.DisconnectNow(id, static_cast<std::uint32_t>(DisconnectReason::ServerShutdown));
    }
    // Peers, held places and rooms point at one another, so they are cleared together, with no use
    // of a room or a peer in between.
    m_peers.clear();
    m_held.Clear();
    m_outbox.Clear();
    m_rooms.Clear();
    m_lobbies.Clear();
    m_transport.Service(0);
}

void RoomServer::Impl::BeginDrain(std::uint32_t seconds) {
    // A second call changes nothing: the first deadline stands.
    if (m_draining) {
        return;
    }
    m_draining = true;
    // Capped first and then multiplied in 64 bits, so a huge number of seconds cannot overflow the
    // end time.
    m_drainEndsAt = m_clock.now + std::uint64_t{std::min(seconds, MaxNoticeSeconds)} * 1000;
    m_cluster.SetDraining();
    const ServerNoticeMessage notice = DrainNotice();
    std::size_t told = 0;
    for (auto& [id, p] : m_peers) {
        // Peers who have not signed in are passed over here; HandleHello gives them the notice
        // once they do.
        if (p->state != Connected && !p->dropped) {
            m_outbox.Queue(*p, Channel::Reliable, notice);
            ++told;
        }
    }
    spdlog::info("draining: {} players told the server stops in {} s", told, notice.secondsLeft);
}

ServerNoticeMessage RoomServer::Impl::DrainNotice() const {
    ServerNoticeMessage notice;
    notice.kind = ServerNoticeKind::Draining;
    // Past the deadline the time left is 0, where a plain subtraction would wrap to a huge value.
    // Below, 1 ms left gives 1 second, 1000 ms give 1, and 1001 ms give 2.
    const std::uint64_t left = m_drainEndsAt > m_clock.now ? m_drainEndsAt - m_clock.now : 0;
    notice.secondsLeft = static_cast<std::uint32_t>((left + 999) / 1000);
    return notice;
}

// ---- connections ----

void RoomServer::Impl::OnConnected(PeerId id) {
    // No Peer is made for a connection over the limit, so OnDisconnected finds no entry for it and
    // returns. Held places are not in m_peers and do not count here.
    if (m_peers.size() >= m_settings.limits.maxPeers) {
        m_transport.Disconnect(id, static_cast<std::uint32_t>(DisconnectReason::ServerFull));
        return;
    }
    auto peer = std::make_unique<Peer>();
    peer->id = id;
    peer->address = m_transport.RemoteAddress(id);
    peer->connectedAt = m_clock.now;
    peer->budget.Start(m_settings.limits.byteBurst, m_clock.Seconds());
    peer->work.Start(m_settings.limits.workBurst, m_clock.Seconds());
    if (m_settings.streamSendIntervalMs > 0) {
        // Each peer starts at a phase derived from his id, from 0 up to one less than the
        // interval, so the streams of many peers do not fall due in the same step.
        peer->streamDue = m_clock.now + (id * 2654435761u) % m_settings.streamSendIntervalMs;
    }
    if (std::uint64_t held = 0; ConnectionLine(held)) {
        spdlog::info("{} connected{}", Who(*peer), HeldBack(held));
    }
    // The move comes after the log line, since peer is empty from here on.
    m_peers[id] = std::move(peer);
    m_cluster.PublishDue();
}

void RoomServer::Impl::OnDisconnected(PeerId id, std::uint32_t reason) {
    auto it = m_peers.find(id);
    // Already forgotten, or never admitted: his room and lobby were dealt with at that time.
    if (it == m_peers.end()) {
        return;
    }
    Peer& peer = *it->second;
    if (std::uint64_t held = 0; ConnectionLine(held)) {
        spdlog::info("{} disconnected: {}{}", Who(peer), ToString(static_cast<DisconnectReason>(reason)),
                     HeldBack(held));
    }
    // A lost connection (not a goodbye) keeps the member's place for a while.
    if (peer.room != nullptr && m_settings.reconnectGraceMs > 0 &&
        reason != static_cast<std::uint32_t>(DisconnectReason::ClientDisconnect)) {
        if (m_held.MayHold(peer)) {
            // Hold erases the map entry, so neither it nor the cleanup below may be used
            // afterwards. The Peer lives on and stays in his room's member list.
            Hold(id);
            return;
        }
        spdlog::info("peer {} ({}): no place held, {} holds its bound", id, EscapeForLog(peer.userId),
                     EscapeForLog(peer.address));
    }
    // Room, lobby and outbox let go of the peer before the erase destroys him; any of them could
    // otherwise keep a pointer to freed memory.
    if (peer.room != nullptr) {
        RemoveFromRoom(peer, false);
    }
    m_lobbies.Exit(peer);
    m_outbox.Forget(peer);
    m_peers.erase(it);
}

void RoomServer::Impl::Drop(Peer& peer, DisconnectReason reason) {
    // Makes a second drop harmless: the first reason is the one logged and sent, and m_doomed
    // holds the peer once.
    if (peer.dropped) {
        return;
    }
    if (std::uint64_t held = 0; ConnectionLine(held)) {
        spdlog::info("dropping {}: {}{}", Who(peer), ToString(reason), HeldBack(held));
    }
    ++m_stats.peersDropped;
    if (peer.room != nullptr) {
        // Done before the outbox forgets him, because leaving a room still needs his data. Only
        // the members who stay are told, as he is out of the list by then.
        RemoveFromRoom(peer, false);
    }
    m_lobbies.Exit(peer);
    m_outbox.Forget(peer);
    m_transport.Disconnect(peer.id, static_cast<std::uint32_t>(reason));
    // The object stays usable until ForgetDropped, so callers that go on working with this peer
    // must look at dropped first.
    peer.dropped = true;
    m_doomed.push_back(peer.id);
}

void RoomServer::Impl::DropWithNotice(Peer& peer, DisconnectReason reason,
                                      const cluster::ModerationNotice& notice) {
    DropNoticeMessage told;
    told.reason = reason;
    // Cut by bytes to the bound of the message; a shorter reason goes out whole. For a kick the
    // end time stays 0.
    told.text = notice.reason.substr(0, MaxDropReasonBytes);
    told.endsAtUnix = notice.kind == cluster::NoticeKind::Ban ? notice.endsAtUnix : 0;
    // Sent now: a drop forgets what is queued, and the transport sends this before the disconnect.
    m_outbox.Queue(peer, Channel::Reliable, told);
    m_outbox.FlushPeer(peer, false);
    Drop(peer, reason);
}

void RoomServer::Impl::OnPacket(Peer& peer, std::span<const std::uint8_t> data) {
    ++m_stats.packetsIn;
    m_stats.bytesIn += data.size();
    // Tested on the whole packet before a single frame is read, so an oversized one costs no
    // decoding.
    if (data.size() > m_settings.limits.maxPacketBytes) {
        Drop(peer, DisconnectReason::MessageTooLarge);
        return;
    }
    const auto& limits = m_settings.limits;
    FrameReader frames(data);
    MessageId id{};
    std::span<const std::uint8_t> body;
    while (frames.Next(id, body)) {
        ++m_stats.messagesIn;
        // The budget is in bytes: what a message costs the server to relay grows with its size.
        const double cost = std::max(MinMessageCost, static_cast<double>(body.size() + 2));
        if (!peer.budget.Take(cost, limits.bytesPerSecond, limits.byteBurst, m_clock.Seconds())) {
            Drop(peer, DisconnectReason::Flood);
            return;
        }
        const DispatchEntry* entry = nullptr;
        for (const auto& e : DispatchTable) {
            if (e.id == id) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) {
            Drop(peer, DisconnectReason::MalformedMessage);  // unknown, or a server-to-client id
            return;
        }
        // Looked at again for each frame, because an earlier one in the same packet may have
        // changed the state: an RPC that follows a leave is skipped here and never reaches a
        // handler that would use the null room.
        if ((entry->states & peer.state) == 0) {
            if (peer.state == Connected) {
                Drop(peer, DisconnectReason::AuthFailed);  // nothing before authentication
                return;
            }
            // Out of step with the connection's state (a late message after leaving): ignored.
            spdlog::debug("peer {}: {} ignored in this state", peer.id, ToString(id));
            continue;
        }
        if (!(this->*entry->handler)(peer, body)) {
            // A handler may have dropped the peer for a more exact reason before it returned
            // false; that reason is kept.
            if (!peer.dropped) {
                Drop(peer, DisconnectReason::MalformedMessage);
            }
            return;
        }
        // A handler that drops the sender returns true, so this test is what stops the remaining
        // frames from being handled for him.
        if (peer.dropped) {
            return;
        }
    }
    // Next returns false both at the end of the packet and at a broken frame; Failed tells the two
    // apart. Messages read before the broken one have already taken effect.
    if (frames.Failed()) {
        Drop(peer, DisconnectReason::MalformedMessage);
    }
}

// ---- authentication ----

bool RoomServer::Impl::HandleHello(Peer& peer, std::span<const std::uint8_t> body) {
    HelloMessage hello;
    if (!DecodeBody(body, hello)) {
        return false;
    }
    std::string userId;
    // userId can be filled in even when the sign-in is refused. That is used below to look up a
    // ban and tell the player its reason and end.
    const DisconnectReason refusal = SignIn(m_settings, m_cluster, hello, peer, userId);
    if (refusal != DisconnectReason::None) {
        ++m_stats.signIns[static_cast<std::size_t>(refusal)];
        const cluster::ModerationNotice* ban =
            refusal == DisconnectReason::AuthFailed && !userId.empty() ? m_cluster.BanOf(userId) : nullptr;
        if (ban != nullptr) {
            DropWithNotice(peer, refusal, *ban);
        } else {
            Drop(peer, refusal);
        }
        // True although he was refused: the body was well formed, and the drop has already been
        // made with its own reason.
        return true;
    }
    Peer* held = nullptr;
    // Runs while the peer is still in state Connected, with no user id set. On false he has been
    // dropped; on true, held is either null or a place whose key fits.
    if (!ClaimIdentity(peer, userId, hello.resumeKey, held)) {
        ++m_stats.signIns[static_cast<std::size_t>(DisconnectReason::NameTaken)];
        return true;
    }
    ++m_stats.signIns[static_cast<std::size_t>(DisconnectReason::None)];
    peer.userId = std::move(userId);
    peer.nickname = std::move(hello.nickname);
    peer.state = Authenticated;
    if (std::uint64_t lines = 0; ConnectionLine(lines)) {
        spdlog::info("{} signed in{}{}", Who(peer), held != nullptr ? ", taking his held place back" : "",
                     HeldBack(lines));
    }
    // One live session per account across the cluster (open mode has no credential to claim one with).
    if (m_cluster.Enabled() && m_settings.auth.mode != AuthMode::Open) {
        // Set before the session is announced, because ServiceCluster compares this time with the
        // session notices of other servers to decide which sign-in is the later one.
        peer.signedInUnixMs = m_cluster.UnixMs();
        m_cluster.AnnounceSession(peer.userId);
    }
    WelcomeMessage welcome;
    welcome.userId = peer.userId;
    welcome.serverTime = m_clock.ServerTime();
    // Read before Resume frees the held peer; only the pointer's being null matters here.
    welcome.resumed = held != nullptr;
    m_outbox.Queue(peer, Channel::Reliable, welcome);
    if (m_draining) {
        m_outbox.Queue(peer, Channel::Reliable, DrainNotice());
    }
    if (held != nullptr) {
        // Gives the peer the room and actor of the held place. It has to follow the welcome, so
        // that the client learns who he is before the room state arrives. The held pointer must
        // not be used after this.
        m_held.Resume(peer, *held);  // frees held
        Room& room = *peer.room;
        SendRoomState(m_outbox, peer, room, false, true, m_clock.ServerTime());
        // The others see the same actor return from away instead of a new player entering; he
        // himself is left out.
        m_outbox.SendToRoom(room, PlayerAwayMessage{peer.actor, false}, Channel::Reliable, &peer);
    }
    return true;
}

// ---- held places ----

bool RoomServer::Impl::ClaimIdentity(Peer& peer, const std::string& userId, const std::string& resumeKey,
                                     Peer*& held) {
    const bool open = m_settings.auth.mode == AuthMode::Open;
    Peer* live = nullptr;
    for (auto& [otherId, other] : m_peers) {
        // The new peer, dropped peers and those not yet signed in do not count as a live session
        // of this account.
        if (other.get() != &peer && !other->dropped && other->state != Connected && other->userId == userId) {
            live = other.get();
        }
    }
    held = m_held.FindByUser(userId);
    if (live != nullptr) {
        if (HeldPlaces::KeyFits(live, resumeKey)) {
            // His old connection hangs (the server has not seen it time out): the place moves over.
            spdlog::info("peer {} ({}): connection taken over by {}", live->id, EscapeForLog(userId),
                         peer.id);
            // Disconnected through the transport and not through Drop, which would take him out of
            // his room and lose the place he is about to get back.
            m_transport.Disconnect(live->id, static_cast<std::uint32_t>(DisconnectReason::Replaced));
            Hold(live->id);
            // Hold moved the ownership but not the object, so the pointer is still good and now
            // names a held place. It replaces whatever FindByUser returned.
            held = live;
        } else if (open) {
            // Open mode has no credential: replacing would let anyone push anyone out by name.
            spdlog::info("peer {}: name \"{}\" is in use by a live connection", peer.id,
                         EscapeForLog(userId));
            Drop(peer, DisconnectReason::NameTaken);
            return false;
        } else {
            // One connection per account: the newer replaces the older (a shared token gives one seat).
            spdlog::info("peer {} ({}): replaced by a newer connection {}", live->id, EscapeForLog(userId),
                         peer.id);
            // The key did not fit, so the old session leaves its room like any other dropped peer,
            // and the new one starts without a room.
            Drop(*live, DisconnectReason::Replaced);
        }
    }
    if (held != nullptr && !HeldPlaces::KeyFits(held, resumeKey)) {
        if (open) {
            spdlog::info("peer {}: name \"{}\" has a held place", peer.id, EscapeForLog(userId));
            Drop(peer, DisconnectReason::NameTaken);
            // Cleared so that the caller is not left with a place that belongs to someone else.
            held = nullptr;
            return false;
        }
        // The same account in a new session: the old place is given up.
        ReleaseSeat(*held);
        // ReleaseSeat has destroyed the held peer; left set, the pointer would have HandleHello
        // resume from freed memory.
        held = nullptr;
    }
    return true;
}

void RoomServer::Impl::Hold(PeerId id) {
    // The id must be in the map, as the result is used without a test. The pointer is moved out
    // before the erase, which would destroy the peer while his room still lists him.
    auto it = m_peers.find(id);
    std::unique_ptr<Peer> owned = std::move(it->second);
    m_peers.erase(it);
    m_held.Hold(std::move(owned));
}

void RoomServer::Impl::ReleaseSeat(Peer& held) {
    spdlog::info("room \"{}\": held place of {} (actor {}) given up", EscapeForLog(held.room->info.name),
                 EscapeForLog(held.userId), held.actor);
    // Keeps the peer alive until this function returns, since RemoveFromRoom still works on him.
    // After that the caller's reference is dead, and so is the room if he was its last member.
    std::unique_ptr<Peer> owned = m_held.Take(held);
    RemoveFromRoom(held, false);
}

void RoomServer::Impl::ExpireHeldSeats() {
    // The expired peers have left the held places and belong to the returned container, which
    // lives as long as the loop. When several of one room expire together, the last removal closes
    // it, and each reads the room before his own removal.
    for (auto& expired : m_held.TakeExpired()) {
        spdlog::info("room \"{}\": held place of {} (actor {}) given up",
                     EscapeForLog(expired->room->info.name), EscapeForLog(expired->userId), expired->actor);
        RemoveFromRoom(*expired, false);
    }
}

// ---- lobbies ----

bool RoomServer::Impl::HandleJoinLobby(Peer& peer, std::span<const std::uint8_t> body) {
    JoinLobbyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Lobby* lobby = m_lobbies.FindOrCreate(peer, msg.lobby);
    if (lobby == nullptr) {
        Drop(peer, DisconnectReason::LimitExceeded);
        return true;
    }
    m_lobbies.Join(peer, *lobby);
    return true;
}

bool RoomServer::Impl::HandleLeaveLobby(Peer& peer, std::span<const std::uint8_t> body) {
    LeaveLobbyMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    m_lobbies.Exit(peer);
    return true;
}

void RoomServer::Impl::ListChanged(const std::string& lobbyName) {
    m_cluster.PublishDue();
    m_lobbies.MarkChanged(lobbyName);
}

// ---- rooms ----

ErrorCode RoomServer::Impl::CreateRoom(Peer& peer, std::string name, RoomOptions& options,
                                       const std::string& digest) {
    Room* room = nullptr;
    const ErrorCode code = m_rooms.Create(peer, std::move(name), options, digest, room);
    if (code == ErrorCode::None) {
        // The peer leaves his lobby only now that the room exists; after a failed create he stays
        // where he was.
        AddToRoom(peer, *room, true);
    }
    return code;
}

void RoomServer::Impl::AddToRoom(Peer& peer, Room& room, bool created) {
    // Comes before Admit, which overwrites the state that says he is in a lobby.
    m_lobbies.Exit(peer);
    room.Admit(peer);
    if (std::uint64_t held = 0; peer.roomLines.Take(m_clock.Seconds(), held)) {
        spdlog::info("room \"{}\": {} {} as actor {}{}", EscapeForLog(room.info.name), Who(peer),
                     created ? "created it" : "joined", peer.actor, HeldBack(held));
    }
    // A new key for each stay, so one from an earlier room does not fit the place he may have to
    // take back in this one.
    peer.resumeKey = NewResumeKey();
    SendRoomState(m_outbox, peer, room, created, false, m_clock.ServerTime());
    // The newcomer is left out: he has just been sent the room's state, with himself in it.
    m_outbox.SendToRoom(room, PlayerEnteredMessage{peer.Info()}, Channel::Reliable, &peer);
    ListChanged(room.lobby);
}

void RoomServer::Impl::RemoveFromRoom(Peer& peer, bool inactive) {
    Room* roomPtr = peer.room;
    if (roomPtr == nullptr) {
        return;
    }
    Room& room = *roomPtr;
    // A held place given up was logged as such.
    if (std::uint64_t held = 0; !peer.away && peer.roomLines.Take(m_clock.Seconds(), held)) {
        spdlog::info("room \"{}\": {} (actor {}) left{}{}", EscapeForLog(room.info.name), Who(peer),
                     peer.actor, inactive ? ", inactive" : "", HeldBack(held));
    }
    // Release sets peer.actor to 0, so the steps below must use the returned number.
    const std::int32_t actor = room.Release(peer);
    // His states mean nothing to those who stay.
    m_outbox.ForgetStatesFrom(room, actor);

    PlayerLeftMessage left;
    left.actor = actor;
    left.inactive = inactive;
    m_outbox.SendToRoom(room, left);

    if (room.master == actor) {
        // Chosen after the release, so the leaver cannot be picked again. If actor 1 leaves while
        // 2 is away and 3 is live, 3 becomes master. An empty room gives 0 and nobody is told.
        room.master = room.PickMaster();
        if (room.master != 0) {
            MasterChangedMessage changed;
            changed.newMaster = room.master;
            changed.previousMaster = actor;
            m_outbox.SendToRoom(room, changed);
        }
    }

    // Follows the choice of a master, so the views left behind are settled in a room that already
    // has its new one.
    m_views.LeaveBehind(room, actor);

    ListChanged(room.lobby);
    if (room.members.empty()) {
        if (m_cluster.Enabled()) {
            // The name is read from the room, so it is given back before Close ends the room.
            // Callers must not touch the room after this function unless they know that a member
            // remains.
            m_cluster.Release(room.info.name);
            m_cluster.PublishDue();
        }
        m_rooms.Close(room);
    }
}

ErrorCode RoomServer::Impl::StartCreate(Peer& peer, std::string name, RoomOptions& options,
                                        std::string digest, bool placed) {
    if (m_cluster.Enabled()) {
        // No error here can also mean that the create is waiting for the cluster: the room is then
        // made later, when ServiceCluster gets the answer. The options are moved from, so the
        // caller cannot use them again.
        return m_cluster.StartCreate(peer, std::move(name), std::move(options), std::move(digest), placed,
                                     m_rooms, m_peers.size());
    }
    // A lone draining server has nowhere to send the room; the notice already told the player why.
    if (m_draining) {
        return ErrorCode::InvalidState;
    }
    return CreateRoom(peer, std::move(name), options, digest);
}

bool RoomServer::Impl::HandleCreateRoom(Peer& peer, std::span<const std::uint8_t> body) {
    CreateRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    // Has to come before msg.name is moved away below.
    const bool placed = ClusterLink::TakeSeat(peer, cluster::SeatKind::Create, msg.name);
    const ErrorCode code =
        StartCreate(peer, std::move(msg.name), msg.options, std::move(msg.passwordDigest), placed);
    if (code != ErrorCode::None) {
        m_outbox.Fail(peer, RoomOperation::Create, code);
    }
    return true;
}

bool RoomServer::Impl::HandleJoinRoom(Peer& peer, std::span<const std::uint8_t> body) {
    JoinRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    // A create still waiting for its answer could put him into a room later, so a join is refused
    // until it is settled.
    if (peer.pendingCreate != 0) {
        m_outbox.Fail(peer, RoomOperation::Join, ErrorCode::InvalidState);
        return true;
    }
    // A player sent here for this room is served here; anyone else may be sent on.
    const bool seated =
        ClusterLink::TakeSeat(peer, cluster::SeatKind::Join, msg.name) && msg.mode == JoinMode::Join;
    // A player who was sent here for this room is not routed again, which keeps two servers from
    // passing him back and forth.
    const bool routable = m_cluster.Enabled() && !seated;
    const bool random = msg.mode == JoinMode::Random || msg.mode == JoinMode::RandomOrCreate;
    Room* room = random ? m_rooms.FindRandom(peer.lobbyName) : m_rooms.Find(msg.name);
    // True means that the cluster link has taken over the request, its answer included. A room
    // found on this server is used without asking.
    if (room == nullptr && routable && m_cluster.RouteJoin(peer, msg)) {
        return true;
    }
    if (room == nullptr) {
        if (msg.mode == JoinMode::Join) {
            m_outbox.Fail(peer, RoomOperation::Join, ErrorCode::GameDoesNotExist);
        } else if (msg.mode == JoinMode::Random) {
            m_outbox.Fail(peer, RoomOperation::Join, ErrorCode::NoMatchFound);
        } else {
            // A random join that found nothing creates a room without a given name; JoinOrCreate
            // style requests keep the name they asked for.
            std::string name = random ? std::string() : std::move(msg.name);
            const ErrorCode code =
                StartCreate(peer, std::move(name), msg.options, std::move(msg.passwordDigest), !routable);
            if (code != ErrorCode::None) {
                m_outbox.Fail(peer, RoomOperation::Create, code);
            }
        }
        return true;
    }
    // The room's own digest is passed, so the password matches and the result shows the other
    // obstacles alone.
    ErrorCode code = m_rooms.CheckJoin(*room, room->passwordDigest);  // everything but the password
    Peer* held = code == ErrorCode::GameFull ? m_held.OldestIn(*room) : nullptr;
    // A held place keeps no one out: a full room gives it up to a live player (never the last member's,
    // so the room stays).
    if (held != nullptr && room->members.size() > 1 &&
        m_guesses.Check(peer, *room, msg.passwordDigest) == ErrorCode::None) {
        // The password was checked first, so a player who does not know it cannot push out a held
        // place. With more than one member the room survives the release, and room stays valid for
        // the second check.
        ReleaseSeat(*held);
        code = m_rooms.CheckJoin(*room, room->passwordDigest);
    }
    if (code == ErrorCode::None) {
        // The player's password is looked at once nothing else stands against the join.
        code = m_guesses.Check(peer, *room, msg.passwordDigest);
    }
    if (code != ErrorCode::None) {
        m_outbox.Fail(peer, RoomOperation::Join, code);
        return true;
    }
    AddToRoom(peer, *room, false);
    return true;
}

bool RoomServer::Impl::HandleLeaveRoom(Peer& peer, std::span<const std::uint8_t> body) {
    LeaveRoomMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    // The room may be closed by this call. He is no longer a member when the others are told, so
    // he gets just the answer queued below.
    RemoveFromRoom(peer, msg.becomeInactive);
    m_outbox.Queue(peer, Channel::Reliable, LeftRoomMessage{});
    return true;
}

bool RoomServer::Impl::Act(Peer& peer, Members::Outcome outcome) {
    switch (outcome) {
        case Members::Outcome::Done:
            break;
        case Members::Outcome::Malformed:
            return false;
        case Members::Outcome::OverBound:
            // Dropped here for going over a bound; returning false would stand for a malformed
            // body instead.
            Drop(peer, DisconnectReason::LimitExceeded);
            break;
        case Members::Outcome::ListChanged:
            ListChanged(peer.room->lobby);
            break;
    }
    return true;
}

bool RoomServer::Impl::HandleRemovePlayer(Peer& peer, std::span<const std::uint8_t> body) {
    RemovePlayerMessage msg;
    if (!DecodeBody(body, msg)) {
        return false;
    }
    Room& room = *peer.room;
    Peer* target = room.Member(msg.actor);
    // The master alone may remove players, and not himself. A refusal is counted but does not cost
    // the connection, as the target may have left while the request was on its way.
    if (peer.actor != room.master || target == nullptr || target == &peer) {
        ++m_stats.messagesRefused;
        spdlog::debug("peer {}: removal of actor {} refused", peer.id, msg.actor);
        return true;
    }
    spdlog::info("room \"{}\": {} removed {} (\"{}\")", EscapeForLog(room.info.name),
                 EscapeForLog(peer.userId), EscapeForLog(target->userId), EscapeForLog(msg.reason));
    const std::int32_t by = peer.actor;
    if (target->away) {
        // This destroys the target, so he must not be used after it.
        ReleaseSeat(*target);  // nobody to tell
        return true;
    }
    RemoveFromRoom(*target, false);  // his objects go as on leave; the room may not close: the master stays
    // Queued after the removal; he is connected still and back in the state Authenticated, free to
    // join another room.
    m_outbox.Queue(*target, Channel::Reliable, RemovedFromRoomMessage{by, std::move(msg.reason)});
    return true;
}

// ---- cluster ----

void RoomServer::Impl::ServiceCluster() {
    for (const cluster::ModerationNotice& notice : m_cluster.TakeNotices()) {
        for (auto& [id, p] : m_peers) {
            if (p->state == Connected || p->dropped || p->userId != notice.accountId) {
                continue;
            }
            if (notice.kind == cluster::NoticeKind::Session) {
                // Only a sign-in elsewhere newer than his replaces him: the later of two crossing ones stays.
                if (p->signedInUnixMs < notice.issuedAtMs) {
                    spdlog::info("peer {} ({}): signed in on another server, replaced", id,
                                 EscapeForLog(p->userId));
                    Drop(*p, DisconnectReason::Replaced);
                }
            } else {
                spdlog::info("peer {} ({}): {} told to the cluster, dropped", id, EscapeForLog(p->userId),
                             notice.kind == cluster::NoticeKind::Ban ? "ban" : "kick");
                DropWithNotice(*p,
                               notice.kind == cluster::NoticeKind::Ban ? DisconnectReason::Banned
                                                                       : DisconnectReason::Kicked,
                               notice);
            }
        }
    }
    // The loops over m_peers are done, so the peers dropped by notices can be erased before the
    // online list is built.
    ForgetDropped();
    if (m_cluster.OnlineDue()) {
        std::vector<cluster::OnlinePlayer> online;
        for (const auto& [id, p] : m_peers) {
            if (p->state != Connected && !p->dropped) {
                online.push_back({p->userId, p->room != nullptr ? p->room->info.name : std::string()});
            }
        }
        m_cluster.PublishOnline(std::move(online));
    }
    for (ClaimOutcome& outcome : m_cluster.TakeAnswers()) {
        const cluster::ClaimAnswer& answer = outcome.answer;
        auto it = m_peers.find(outcome.pending->peer);
        Peer* peer = it == m_peers.end() || it->second->dropped ? nullptr : it->second.get();
        // The answer may come too late: the peer is gone, has another create pending, or is
        // already in a room. A name granted by then is given back, or it would stay claimed
        // without a room.
        if (peer == nullptr || peer->pendingCreate != outcome.ticket || peer->room != nullptr) {
            if (answer.granted) {
                m_cluster.Release(answer.name);
            }
            continue;
        }
        // Cleared before anything else, so that a retry, or a new request after a failure, finds
        // no create pending.
        peer->pendingCreate = 0;
        if (!answer.granted) {
            // True means that another attempt is under way, so the player is told nothing yet.
            if (!m_cluster.Retry(*peer, outcome.pending, answer)) {
                m_outbox.Fail(*peer, RoomOperation::Create,
                              answer.unavailable ? ErrorCode::RegistryUnavailable : ErrorCode::GameNameTaken);
            }
            continue;
        }
        PendingCreate& p = *outcome.pending;
        const ErrorCode code = CreateRoom(*peer, p.name, p.options, p.digest);
        if (code != ErrorCode::None) {
            // The cluster granted the name, but the room could not be made here; the claim is
            // returned so that others can use the name.
            m_cluster.Release(answer.name);
            m_outbox.Fail(*peer, RoomOperation::Create, code);
        }
    }
    if (m_cluster.Service(m_rooms, m_peers.size())) {
        // A change reported by the cluster is not tied to one lobby here, so the lists of all
        // lobbies are marked.
        m_lobbies.MarkAllChanged();
    }
}

}  // namespace net::server
