// lobbies.cpp -- lobby membership and its bounds, and room lists encoded once in parts that fit a packet.
#include "net/server/lobbies.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "net/protocol/room_model.h"
#include "net/server/cluster_link.h"
#include "net/server/outbox.h"
#include "net/server/rooms.h"

namespace net::server {

namespace {

// Room lists go in parts of about this size. Each part holds at least one entry, and the settings bound
// one entry (a listed table) well below a packet, so every part fits.
constexpr std::size_t PartBytes = 32 * 1024;

std::size_t EncodedBytes(RoomListEntry& entry) {
    MeasureStream measure;
    return entry.Serialize(measure) ? measure.Size() : 0;
}

}  // namespace

Lobbies::Lobbies(const ServerSettings& settings, const ServerClock& clock, Outbox& outbox, const Rooms& rooms,
                 const ClusterLink& cluster)
    : m_settings(settings), m_clock(clock), m_outbox(outbox), m_rooms(rooms), m_cluster(cluster) {}

bool Lobbies::IsOpen(std::string_view name) const {
    const auto& open = m_settings.openLobbies;
    return name.empty() || std::find(open.begin(), open.end(), name) != open.end();
}

Lobby* Lobbies::FindOrCreate(Peer& peer, const std::string& name) {
    for (auto& l : m_lobbies) {
        if (l->name == name) {
            return l.get();
        }
    }
    // Only new lobbies other than the open ones are bounded: a junk name never keeps anyone out of a
    // lobby that exists, and the emptied ones are freed, so the bound holds lobbies in use, not names seen.
    if (!IsOpen(name)) {
        const auto& limits = m_settings.limits;
        const auto others = static_cast<std::size_t>(std::count_if(
            m_lobbies.begin(), m_lobbies.end(), [this](const auto& l) { return !IsOpen(l->name); }));
        if (peer.lobbiesOpened >= limits.maxLobbiesPerConnection || others >= limits.maxLobbies) {
            spdlog::info("peer {} ({}): lobby \"{}\" refused: {} lobbies opened by him, {} open", peer.id,
                         EscapeForLog(peer.userId), EscapeForLog(name), peer.lobbiesOpened, others);
            return nullptr;
        }
        ++peer.lobbiesOpened;
    }
    auto lobby = std::make_unique<Lobby>();
    lobby->name = name;
    m_lobbies.push_back(std::move(lobby));
    return m_lobbies.back().get();
}

void Lobbies::Join(Peer& peer, Lobby& lobby) {
    Enter(peer, lobby);
    JoinedLobbyMessage joined;
    joined.lobby = lobby.name;
    m_outbox.Queue(peer, Channel::Reliable, joined);
    // The list is the largest answer the server gives: one per peer per interval, however often he asks.
    if (peer.lastRoomList == 0 || m_clock.now - peer.lastRoomList >= m_settings.limits.roomListIntervalMs) {
        SendList(lobby, &peer);
    } else if (!peer.roomListOwed) {
        peer.roomListOwed = true;
        ++lobby.owed;
    }
}

void Lobbies::Enter(Peer& peer, Lobby& lobby) {
    if (peer.lobby == &lobby) {
        return;  // leaving first would free the lobby he is the last member of
    }
    Exit(peer);
    lobby.members.push_back(&peer);
    peer.lobby = &lobby;
    peer.lobbyName = lobby.name;
    peer.state = InLobby;
}

std::size_t Lobbies::MemberCount() const {
    std::size_t members = 0;
    for (const auto& lobby : m_lobbies) {
        members += lobby->members.size();
    }
    return members;
}

void Lobbies::Exit(Peer& peer) {
    if (peer.lobby == nullptr) {
        return;
    }
    if (peer.roomListOwed) {
        peer.roomListOwed = false;
        --peer.lobby->owed;
    }
    Lobby* lobby = peer.lobby;
    std::erase(lobby->members, &peer);
    peer.lobby = nullptr;
    if (peer.state == InLobby) {
        peer.state = Authenticated;
    }
    if (lobby->members.empty()) {
        // Its rooms keep their lobby's name; joining the name again lists them.
        std::erase_if(m_lobbies, [lobby](const std::unique_ptr<Lobby>& l) { return l.get() == lobby; });
    }
}

void Lobbies::MarkChanged(const std::string& lobbyName) {
    for (auto& l : m_lobbies) {
        if (l->name == lobbyName) {
            l->changed = true;
        }
    }
}

void Lobbies::MarkAllChanged() {
    for (auto& l : m_lobbies) {
        l->changed = true;
    }
}

void Lobbies::Service() {
    const std::uint64_t now = m_clock.now;
    const std::uint32_t interval = m_settings.limits.roomListIntervalMs;
    for (auto& lobby : m_lobbies) {
        if (lobby->changed && now - lobby->lastSent >= interval) {
            SendList(*lobby, nullptr);
        } else if (lobby->owed > 0) {
            for (Peer* p : lobby->members) {
                if (p->roomListOwed && now - p->lastRoomList >= interval) {
                    --lobby->owed;
                    SendList(*lobby, p);
                }
            }
        }
    }
}

void Lobbies::LowerWait(std::uint64_t nowMs, std::uint64_t& wait) const {
    for (const auto& lobby : m_lobbies) {
        if (lobby->changed) {
            const std::uint64_t due = lobby->lastSent + m_settings.limits.roomListIntervalMs;
            wait = std::min<std::uint64_t>(wait, due > nowMs ? due - nowMs : 0);
        }
        if (lobby->owed > 0) {
            wait = std::min<std::uint64_t>(wait, 5);  // a member's own list interval ends soon
        }
    }
}

void Lobbies::SendList(Lobby& lobby, Peer* only) {
    RoomListMessage list;
    list.lobby = lobby.name;
    for (const auto& room : m_rooms.All()) {
        if (room->lobby != lobby.name || !room->info.isVisible) {
            continue;
        }
        list.rooms.push_back(m_rooms.ListEntry(*room));
    }
    m_cluster.AppendRemoteRooms(lobby.name, m_rooms, list);
    // Members who have the list get what changed: one flipped key is one entry, not the whole list.
    // (A member still owed his first list needs the complete one.)
    if (only == nullptr && lobby.synced && lobby.owed == 0 && EncodeChanges(lobby, list)) {
        SendParts(lobby, nullptr);
        return;
    }
    // Everyone gets the complete list below (or the only member does): it is what all members have.
    if (only == nullptr || lobby.members.size() == 1) {
        EncodeChanges(lobby, list);  // for the snapshot only
        lobby.synced = true;
    } else {
        // One member's list may name rooms the others never had: the next changes must take them off
        // his list if they go, so they count as sent (in a form that differs from any entry).
        for (const auto& entry : list.rooms) {
            lobby.sent.try_emplace(entry.name);
        }
    }
    // Encoded once, in parts that each fit a packet; every member gets the same parts.
    m_parts.clear();
    RoomListMessage part;
    part.lobby = lobby.name;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < list.rooms.size(); ++i) {
        const std::size_t size = EncodedBytes(list.rooms[i]);
        if (!part.rooms.empty() && bytes + size > PartBytes) {
            part.more = true;
            AppendPart(part);
            part.rooms.clear();
            bytes = 0;
        }
        bytes += size;
        part.rooms.push_back(std::move(list.rooms[i]));
    }
    part.more = false;
    AppendPart(part);
    SendParts(lobby, only);
}

bool Lobbies::EncodeChanges(Lobby& lobby, const RoomListMessage& list) {
    RoomListChangesMessage changes;
    changes.lobby = lobby.name;
    std::unordered_map<std::string, std::vector<std::uint8_t>> now;
    now.reserve(list.rooms.size());
    std::size_t listBytes = 0;
    for (const auto& entry : list.rooms) {
        std::vector<std::uint8_t> bytes;
        WriteStream w(bytes);
        if (!const_cast<RoomListEntry&>(entry).Serialize(w)) {  // writing only reads
            continue;
        }
        listBytes += bytes.size();
        auto old = lobby.sent.find(entry.name);
        if (old == lobby.sent.end() || old->second != bytes) {
            changes.rooms.push_back(entry);
        }
        now.emplace(entry.name, std::move(bytes));
    }
    for (const auto& [name, bytes] : lobby.sent) {
        if (!now.contains(name)) {
            changes.removed.push_back(name);
        }
    }
    lobby.sent = std::move(now);
    m_parts.clear();
    if (changes.rooms.empty() && changes.removed.empty()) {
        return true;  // nothing any member would see
    }
    std::vector<std::uint8_t> frame;
    if (!AppendMessage(frame, changes) || frame.size() > PartBytes || frame.size() >= listBytes) {
        return false;
    }
    m_parts.push_back(std::move(frame));
    return true;
}

void Lobbies::SendParts(Lobby& lobby, Peer* only) {
    const std::uint64_t now = m_clock.now;
    const auto send = [this, now](Peer& p) {
        for (const auto& frame : m_parts) {
            m_outbox.QueueBytes(p, Channel::Reliable, frame);
        }
        p.lastRoomList = now;
        p.roomListOwed = false;
    };
    if (only != nullptr) {
        send(*only);
        return;
    }
    for (Peer* p : lobby.members) {
        send(*p);
    }
    lobby.changed = false;
    lobby.lastSent = now;
    lobby.owed = 0;
}

void Lobbies::AppendPart(const RoomListMessage& part) {
    m_parts.emplace_back();
    if (!AppendMessage(m_parts.back(), part)) {
        spdlog::error("could not encode a room list part");
        m_parts.pop_back();
    }
}

}  // namespace net::server
