// cluster_link.cpp -- seats, placement, routed joins, name claims and publishing to the directory.
#include "net/server/cluster_link.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include "base/crypto/crypto.h"
#include "net/protocol/room_model.h"
#include "net/server/outbox.h"
#include "net/server/rooms.h"

namespace net::server {

namespace {

// Names the server picks itself: random, so two servers do not pick the same one at once.
std::string RandomRoomName() {
    // Four random bytes give about 4.3 billion names, so a clash is rare but possible; Retry picks
    // another name when the claim is refused.
    unsigned char bytes[4];
    if (!base::crypto::RandomBytes(bytes, sizeof bytes)) {
        // An empty name stands for failure. StartCreate turns it into InvalidState and Retry gives
        // up on it, so no empty name is ever claimed.
        return {};
    }
    return "Room-" + base::crypto::Hex(bytes, sizeof bytes);
}

// The other server with the fewest players that still takes some; null when none.
const cluster::ServerRecord* Lightest(const cluster::ClusterView& view) {
    const cluster::ServerRecord* lightest = nullptr;
    for (const auto& server : view.servers) {
        // Servers at capacity are passed over, and the strict comparison keeps the first of
        // equals: with 5, 3 and 3 players the second server is chosen.
        if (server.players < server.capacity && (lightest == nullptr || server.players < lightest->players)) {
            lightest = &server;
        }
    }
    return lightest;
}

// Bounds m_usedSeats. At this size AuthenticateSeat refuses new seats rather than forget a nonce
// that could still be replayed.
constexpr std::size_t MaxRememberedSeats = 100000;
// Counts the first name too: attempts starts at 0 and Retry needs attempts + 1 < 3, so there are
// at most two further names.
constexpr int MaxAutoNameAttempts = 3;

}  // namespace

ClusterLink::ClusterLink(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox,
                         PasswordGuesses& guesses)
    : m_settings(settings), m_clock(clock), m_outbox(outbox), m_guesses(guesses) {}

std::vector<cluster::ModerationNotice> ClusterLink::TakeNotices() {
    std::vector<cluster::ModerationNotice> out;
    if (!Enabled()) {
        return out;
    }
    cluster::ModerationNotice notice;
    // Drains every notice waiting in the directory. Bans are both stored and returned, lifted bans
    // only change the store, and kicks are only returned, so a kick does not bar a later sign-in.
    while (m_settings.cluster.directory->PollNotice(notice)) {
        switch (notice.kind) {
            case cluster::NoticeKind::Ban:
                // A newer ban replaces the stored one, end time included, even if it ends sooner.
                m_bans[notice.accountId] = notice;
                out.push_back(notice);
                break;
            case cluster::NoticeKind::Unban:
                m_bans.erase(notice.accountId);
                break;
            case cluster::NoticeKind::Kick:
                out.push_back(notice);
                break;
            case cluster::NoticeKind::Session:
                // For a Session notice, reason carries the id of the server that announced it. Our
                // own are skipped, or the player who just signed in here would be reported for
                // dropping.
                if (notice.reason != m_settings.cluster.directory->ServerId()) {
                    out.push_back(notice);
                }
                break;
        }
    }
    return out;
}

bool ClusterLink::OnlineDue() {
    // m_onlineSent makes the first call due at once; m_lastOnline starts at 0, so the time test
    // alone would hold it back while the clock is below 1000.
    if (!Enabled() || (m_onlineSent && m_clock.now - m_lastOnline < 1000)) {
        return false;
    }
    m_onlineSent = true;
    m_lastOnline = m_clock.now;
    return true;
}

void ClusterLink::AnnounceSession(const std::string& userId) {
    if (!Enabled()) {
        return;
    }
    cluster::ModerationNotice notice;
    notice.kind = cluster::NoticeKind::Session;
    notice.accountId = userId;
    // TakeNotices compares this id with its own to tell its own announcements from those of other
    // servers.
    notice.reason = m_settings.cluster.directory->ServerId();
    notice.issuedAtMs = UnixMs();
    m_settings.cluster.directory->Announce(std::move(notice));
}

const cluster::ModerationNotice* ClusterLink::BanOf(const std::string& userId) const {
    const auto it = m_bans.find(userId);
    if (it == m_bans.end()) {
        return nullptr;
    }
    const std::int64_t ends = it->second.endsAtUnix;
    // The end is in seconds and 0 means no end. A ban ending at 1700 holds while the clock is
    // below 1700000 ms and is over at exactly that value. The pointer leads into m_bans, so it
    // must not be kept across TakeNotices, which may erase or overwrite the entry.
    return ends == 0 || ends * 1000 > UnixMs() ? &it->second : nullptr;
}

std::int64_t ClusterLink::UnixMs() const {
    // Redirect stamps a seat's expiry with this clock and the receiving server checks it with its
    // own, so clocks across the cluster must agree to well within seatLifetimeMs.
    if (m_settings.cluster.unixMsClock) {
        return m_settings.cluster.unixMsClock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ClusterLink::AuthenticateSeat(const HelloMessage& hello, Peer& peer, std::string& userId) {
    // Needs a directory: call this only when Enabled() is true.
    cluster::Directory& directory = *m_settings.cluster.directory;
    const std::int64_t now = UnixMs();
    auto seat = cluster::VerifySeat(hello.token, directory.ClusterKey(), now);
    // A valid signature is not enough. The seat must name this server, so it cannot be used on
    // another one, and the user in the hello, so it cannot sign in someone else.
    if (!seat || seat->serverId != directory.ServerId() || seat->userId != hello.username) {
        spdlog::info("seat refused for user \"{}\": forged, expired or for another server",
                     EscapeForLog(hello.username));
        return false;
    }
    // Expired nonces are swept only from 1024 entries on, which spares small maps the scan. They
    // can be forgotten because a seat past its expiry is refused above.
    if (m_usedSeats.size() >= 1024) {
        std::erase_if(m_usedSeats, [now](const auto& e) { return e.second <= now; });
    }
    if (m_usedSeats.size() >= MaxRememberedSeats) {
        spdlog::warn("seat refused for user \"{}\": too many seats in flight", EscapeForLog(hello.username));
        return false;
    }
    const std::string nonce(reinterpret_cast<const char*>(seat->nonce.data()), seat->nonce.size());
    // emplace leaves an existing entry alone and reports false, so this one step both tests for
    // reuse and records the nonce. It comes after the other checks so that refused seats take no
    // space in the map.
    if (!m_usedSeats.emplace(nonce, seat->expiresAtMs).second) {
        spdlog::info("seat refused for user \"{}\": used before", EscapeForLog(hello.username));
        return false;
    }
    userId = seat->userId;
    // Kept for TakeSeat, which decides whether the peer's room operation is the one the seat was
    // signed for.
    peer.seat = std::move(*seat);
    return true;
}

bool ClusterLink::TakeSeat(Peer& peer, cluster::SeatKind kind, std::string_view room) {
    if (!peer.seat) {
        return false;
    }
    const bool covers = peer.seat->kind == kind && peer.seat->IsForRoom(room);
    // Spent even when it does not fit: a seat for one room shown with a join for another returns
    // false, and a second try finds no seat. The comparison has to come before this reset.
    peer.seat.reset();
    return covers;
}

std::vector<ClaimOutcome> ClusterLink::TakeAnswers() {
    std::vector<ClaimOutcome> outcomes;
    cluster::ClaimAnswer answer;
    while (m_settings.cluster.directory->PollClaim(answer)) {
        auto it = m_pendingCreates.find(answer.ticket);
        if (it == m_pendingCreates.end()) {
            // Granted, but no create waits for it any more: without the release the name would
            // stay held in the cluster with no room behind it.
            if (answer.granted) {
                Release(answer.name);
            }
            continue;
        }
        // The pending create moves to the outcome before its map entry is erased, as erasing first
        // would destroy it. The answer is copied because the loop reuses the variable.
        outcomes.push_back({answer.ticket, answer, std::move(it->second)});
        m_pendingCreates.erase(it);
    }
    return outcomes;
}

bool ClusterLink::Retry(Peer& peer, std::unique_ptr<PendingCreate>& pending,
                        const cluster::ClaimAnswer& answer) {
    // Only a refused automatic name is worth another try. A name the player chose is not swapped
    // for a different one, and an unreachable registry would not answer for a new name either.
    if (!answer.unavailable && pending->autoName && pending->attempts + 1 < MaxAutoNameAttempts) {
        const std::string name = RandomRoomName();
        if (!name.empty()) {
            pending->name = name;
            ++pending->attempts;
            // pending is empty after this, so the caller may use it only when Retry returns false.
            Claim(peer, std::move(pending));
            return true;
        }
    }
    if (answer.unavailable) {
        spdlog::warn("room \"{}\" not created: the registry is unreachable", EscapeForLog(answer.name));
    }
    return false;
}

void ClusterLink::Claim(Peer& peer, std::unique_ptr<PendingCreate> pending) {
    // Tickets start at 1, which leaves 0 free to mean that a peer has no create waiting.
    const std::uint64_t ticket = m_nextTicket++;
    // StartCreate refuses another create while this is non-zero, so whoever settles the outcome
    // has to clear it. A retry overwrites it with the new ticket.
    peer.pendingCreate = ticket;
    // Copied first, because pending is moved into the map before the name is passed on.
    const std::string name = pending->name;
    // Stored before the directory is asked, so TakeAnswers finds the entry whenever the answer
    // comes.
    m_pendingCreates[ticket] = std::move(pending);
    m_settings.cluster.directory->Claim(ticket, name);
}

void ClusterLink::Release(const std::string& name) {
    m_settings.cluster.directory->Release(name);
}

bool ClusterLink::Service(Rooms& rooms, std::size_t peerCount) {
    bool changed = false;
    const std::uint64_t now = m_clock.now;
    // The first call reads the view at once; later ones look at most every 50 ms.
    if (m_view == nullptr || now - m_lastViewCheck >= 50) {
        m_lastViewCheck = now;
        auto view = m_settings.cluster.directory->View();
        // Compares the pointers, not the contents: a different snapshot object counts as a change
        // even if its rooms are the same.
        if (view != m_view) {
            m_view = std::move(view);
            changed = true;
        }
    }
    // Player counts change without a room list change; publish them once a second anyway.
    const std::uint64_t since = now - m_lastPublish;
    // A marked change waits only for publishIntervalMs: at 200, a change 50 ms after the last
    // publish goes out 150 ms later. Without a change the wait is 1000 ms, which also caps a
    // longer interval setting.
    if ((m_publishDue && since >= m_settings.cluster.publishIntervalMs) || since >= 1000) {
        Publish(rooms, peerCount);
    }
    return changed;
}

void ClusterLink::Publish(Rooms& rooms, std::size_t peerCount) {
    m_lastPublish = m_clock.now;
    m_publishDue = false;
    const std::string& key = m_settings.cluster.directory->ClusterKey();
    std::vector<cluster::RoomRecord> records;
    records.reserve(rooms.Count());
    for (const auto& room : rooms.All()) {
        cluster::RoomRecord r;
        r.lobby = room->lobby;
        r.entry = rooms.ListEntry(*room);
        if (!room->passwordDigest.empty()) {
            // Computed once and kept on the room. Code that changes the room's password digest
            // must also empty this field, or the old check goes on being published.
            if (room->clusterPasswordCheck.empty()) {
                room->clusterPasswordCheck =
                    cluster::PasswordCheck(key, room->info.name, room->passwordDigest);
            }
            // Other servers get this keyed check instead of the digest itself; RouteJoin there
            // computes the same function from the player's digest and compares.
            r.passwordCheck = room->clusterPasswordCheck;
        }
        records.push_back(std::move(r));
    }
    m_settings.cluster.directory->Publish(static_cast<std::uint32_t>(peerCount), std::move(records));
}

void ClusterLink::AppendRemoteRooms(const std::string& lobby, const Rooms& rooms,
                                    RoomListMessage& list) const {
    // No view has been read before the first Service call, so the list stays as the caller filled
    // it.
    if (m_view == nullptr) {
        return;
    }
    for (const auto& server : m_view->servers) {
        for (const auto& room : server.rooms) {
            // The limit counts the entries already in the list, so local rooms, which SendList
            // adds first, take precedence over remote ones.
            if (list.rooms.size() >= MaxRoomListEntries) {
                return;
            }
            // A name held here wins over a stale entry elsewhere.
            if (room.lobby == lobby && room.entry.isVisible && rooms.Find(room.entry.name) == nullptr) {
                list.rooms.push_back(room.entry);
            }
        }
    }
}

void ClusterLink::Redirect(Peer& peer, const cluster::ServerRecord& server, cluster::SeatKind kind,
                           RoomOperation op, const std::string& room) {
    const auto& c = m_settings.cluster;
    RedirectMessage msg;
    msg.host = server.host;
    msg.port = server.port;
    msg.operation = op;
    msg.room = room;
    // The seat ties together the operation, target server, user, room and expiry, the same things
    // AuthenticateSeat and TakeSeat check on arrival. For a create without a name the room is
    // empty.
    msg.seat =
        cluster::SignSeat(kind, server.id, peer.userId, room,
                          UnixMs() + static_cast<std::int64_t>(c.seatLifetimeMs), c.directory->ClusterKey());
    // No seat could be signed, and without one the target would not take the player, so he gets an
    // error instead of a redirect.
    if (msg.seat.empty()) {
        m_outbox.Fail(peer, op, ErrorCode::InvalidState);
        return;
    }
    // The allowance limits only the log line; the redirect below is sent either way.
    if (std::uint64_t held = 0; peer.roomLines.Take(m_clock.Seconds(), held)) {
        spdlog::info("{}: sent to server {} ({}:{}) for room \"{}\"{}", Who(peer), EscapeForLog(server.id),
                     EscapeForLog(server.host), server.port, EscapeForLog(room), HeldBack(held));
    }
    m_outbox.Queue(peer, Channel::Reliable, msg);
}

bool ClusterLink::RouteJoin(Peer& peer, JoinRoomMessage& msg) {
    if (m_view == nullptr) {
        return false;
    }
    const bool random = msg.mode == JoinMode::Random || msg.mode == JoinMode::RandomOrCreate;
    const cluster::ServerRecord* holder = nullptr;
    const cluster::RoomRecord* found = nullptr;
    for (const auto& server : m_view->servers) {
        for (const auto& room : server.rooms) {
            const auto& e = room.entry;
            // A random join takes the first fitting room in view order within the peer's lobby. A
            // join by name ignores the lobby, since names are held for the whole cluster.
            const bool match = random ? room.lobby == peer.lobbyName && e.isVisible && e.isOpen &&
                                            !e.hasPassword && e.playerCount < e.maxPlayers
                                      : e.name == msg.name;
            if (match) {
                holder = &server;
                found = &room;
                break;
            }
        }
        if (found != nullptr) {
            break;
        }
    }
    if (found == nullptr) {
        // False means only that no room matched. A refusal below returns true, because the peer
        // has then had his answer.
        return false;
    }
    // What the entry shows is refused here; the holder checks again when the player arrives.
    ErrorCode code = ErrorCode::None;
    // The password comes last, so a closed or full room costs the player no guess. Rooms found by
    // a random join already meet all three conditions.
    if (!found->entry.isOpen) {
        code = ErrorCode::GameClosed;
    } else if (found->entry.playerCount >= found->entry.maxPlayers) {
        code = ErrorCode::GameFull;
    } else if (found->entry.hasPassword) {
        // Must take the same key, room name and digest as the check made in Publish, or a correct
        // password would never match.
        const std::string check = cluster::PasswordCheck(m_settings.cluster.directory->ClusterKey(),
                                                         found->entry.name, msg.passwordDigest);
        // The constant-time comparison does not reveal through its duration how much of the check
        // matched. The result passes through m_guesses, whose verdict decides, not the comparison
        // alone.
        if (!m_guesses.Count(peer, base::crypto::ConstantTimeEqual(check, found->passwordCheck))) {
            code = ErrorCode::WrongPassword;
        }
    }
    if (code != ErrorCode::None) {
        m_outbox.Fail(peer, RoomOperation::Join, code);
        return true;
    }
    Redirect(peer, *holder, cluster::SeatKind::Join, RoomOperation::Join, found->entry.name);
    return true;
}

ErrorCode ClusterLink::StartCreate(Peer& peer, std::string name, RoomOptions options, std::string digest,
                                   bool placed, const Rooms& rooms, std::size_t peerCount) {
    const auto& limits = m_settings.limits;
    // One create at a time for each peer, as pendingCreate has room for a single ticket.
    if (peer.pendingCreate != 0) {
        return ErrorCode::InvalidState;
    }
    if (name.size() > limits.maxRoomNameBytes || options.lobbyListedKeys.size() > limits.maxProperties) {
        return ErrorCode::InvalidArguments;
    }
    // Placed on the directory's latest view, not the one this step's lists were made from: a server that
    // just began draining is no place for a room.
    const std::shared_ptr<const cluster::ClusterView> view = m_settings.cluster.directory->View();
    if (m_draining) {
        // Tested ahead of placed, so a create that another server sent here is also passed on
        // while this one drains.
        const cluster::ServerRecord* lightest = Lightest(*view);
        if (lightest == nullptr) {
            return ErrorCode::InvalidState;
        }
        Redirect(peer, *lightest, cluster::SeatKind::Create, RoomOperation::Create, name);
        // Also returned when Redirect could not sign a seat: it has told the peer itself, and an
        // error code here would tell him twice.
        return ErrorCode::None;
    }
    // Placement: here unless another server is lighter by more than the margin, or this one is full.
    if (!placed) {
        const cluster::ServerRecord* lightest = Lightest(*view);
        const bool full = rooms.Count() >= limits.maxRooms;
        // With a margin of 20 and 100 players there, 120 peers here keep the room and 121 send it
        // away. When this server is full the margin does not count. A create already placed skips
        // this, so two servers with differing counts cannot pass it back and forth.
        if (lightest != nullptr &&
            (full || peerCount > lightest->players + std::size_t{m_settings.cluster.placementMargin})) {
            Redirect(peer, *lightest, cluster::SeatKind::Create, RoomOperation::Create, name);
            return ErrorCode::None;
        }
    }
    // Reached when full by creates placed here, or when no other server has space.
    if (rooms.Count() >= limits.maxRooms) {
        return ErrorCode::ServerRoomLimit;
    }
    auto pending = std::make_unique<PendingCreate>();
    // Recorded before the name is filled in, because Retry needs to know later who chose it.
    pending->autoName = name.empty();
    if (pending->autoName) {
        name = RandomRoomName();
    }
    const auto takenInView = [&view](const std::string& n) {
        for (const auto& server : view->servers) {
            for (const auto& room : server.rooms) {
                if (room.entry.name == n) {
                    return true;
                }
            }
        }
        return false;
    };
    // The name is empty here only when the random source failed. Lookups give an early refusal for
    // chosen names; the view can lag, so the directory's answer to the claim is what counts.
    // Automatic names skip them and rely on Retry.
    if (name.empty() || (!pending->autoName && (rooms.Find(name) != nullptr || takenInView(name)))) {
        return name.empty() ? ErrorCode::InvalidState : ErrorCode::GameNameTaken;
    }
    // The id rather than a pointer, since the peer may be gone by the time the claim is answered.
    pending->peer = peer.id;
    pending->name = name;
    pending->options = std::move(options);
    pending->digest = std::move(digest);
    Claim(peer, std::move(pending));
    return ErrorCode::None;
}

}  // namespace net::server
