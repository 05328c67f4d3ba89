// rooms.cpp -- room creation and checks, the list entry, password guesses, and the state a joiner gets.
#include "net/server/rooms.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "base/crypto/crypto.h"
#include "net/protocol/room_model.h"
#include "net/server/outbox.h"

namespace net::server {

namespace {

// Room states go in parts of about this size. Each part holds at least one entry, and the settings bound
// one entry (a player's table) well below a packet, so every part fits.
constexpr std::size_t PartBytes = 32 * 1024;

template <typename T>
std::size_t EncodedBytes(const T& value) {
    MeasureStream measure;
    return const_cast<T&>(value).Serialize(measure) ? measure.Size() : 0;  // measuring only reads
}

}  // namespace

Rooms::Rooms(const ServerSettings& settings) : m_settings(settings) {}

Room* Rooms::Find(std::string_view name) {
    auto it = m_roomsByName.find(std::string(name));
    return it == m_roomsByName.end() ? nullptr : it->second;
}

const Room* Rooms::Find(std::string_view name) const {
    auto it = m_roomsByName.find(std::string(name));
    return it == m_roomsByName.end() ? nullptr : it->second;
}

bool Rooms::ApplyChanges(TextTable& table, const TextTable& changes) const {
    // Past this no change can leave the table within its bound (each key is set or removed once).
    if (changes.Size() > table.Size() + m_settings.limits.maxProperties) {
        return false;
    }
    TextTable merged = table;
    ApplyPropertyChanges(merged, changes);  // the same rule every client's model applies
    if (merged.Size() > m_settings.limits.maxProperties ||
        EncodedSize(merged) > m_settings.limits.maxPropertyBytes) {
        return false;
    }
    table = std::move(merged);
    return true;
}

ErrorCode Rooms::Create(const Peer& creator, std::string name, RoomOptions& options,
                        const std::string& digest, Room*& made) {
    const auto& limits = m_settings.limits;
    if (name.size() > limits.maxRoomNameBytes || options.lobbyListedKeys.size() > limits.maxProperties) {
        return ErrorCode::InvalidArguments;
    }
    if (m_rooms.size() >= limits.maxRooms) {
        return ErrorCode::ServerRoomLimit;
    }
    if (name.empty()) {
        do {
            name = fmt::format("Room-{:06x}", ++m_roomCounter);
        } while (Find(name) != nullptr);
    } else if (Find(name) != nullptr) {
        return ErrorCode::GameNameTaken;
    }
    auto room = std::make_unique<Room>();
    if (!ApplyChanges(room->info.properties, options.properties)) {
        return ErrorCode::InvalidArguments;
    }
    room->info.name = std::move(name);
    room->lobby = creator.lobbyName;
    room->info.maxPlayers = options.maxPlayers == 0 ? limits.maxPlayersPerRoom
                                                    : std::min(options.maxPlayers, limits.maxPlayersPerRoom);
    room->info.isOpen = options.isOpen;
    room->info.isVisible = options.isVisible;
    room->passwordDigest = digest;
    room->info.hasPassword = !digest.empty();
    room->info.lobbyListedKeys = std::move(options.lobbyListedKeys);
    for (auto& p : options.rpcPolicies) {
        if (!p.method.empty()) {
            room->declared[p.method] = std::move(p);
        }
    }
    made = room.get();
    m_roomsByName[made->info.name] = made;
    m_rooms.push_back(std::move(room));
    spdlog::info("room \"{}\" created by {}", EscapeForLog(made->info.name), EscapeForLog(creator.userId));
    return ErrorCode::None;
}

Room* Rooms::FindRandom(const std::string& lobby) {
    for (auto& r : m_rooms) {
        if (r->lobby == lobby && r->info.isVisible && r->passwordDigest.empty() &&
            CheckJoin(*r, {}) == ErrorCode::None) {
            return r.get();
        }
    }
    return nullptr;
}

ErrorCode Rooms::CheckJoin(const Room& room, const std::string& digest) const {
    if (!room.info.isOpen) {
        return ErrorCode::GameClosed;
    }
    if (room.members.size() >= room.info.maxPlayers) {
        return ErrorCode::GameFull;
    }
    if (!room.passwordDigest.empty() && !base::crypto::ConstantTimeEqual(room.passwordDigest, digest)) {
        return ErrorCode::WrongPassword;
    }
    return ErrorCode::None;
}

void Rooms::Close(Room& room) {
    spdlog::info("room \"{}\" closed", EscapeForLog(room.info.name));
    m_roomsByName.erase(room.info.name);
    std::erase_if(m_rooms, [&room](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

void Rooms::Clear() {
    m_rooms.clear();
    m_roomsByName.clear();
}

RoomListEntry Rooms::ListEntry(const Room& room) const {
    RoomListEntry e;
    e.name = room.info.name;
    e.playerCount = static_cast<std::uint8_t>(room.members.size());
    e.maxPlayers = room.info.maxPlayers;
    e.isOpen = room.info.isOpen;
    e.isVisible = room.info.isVisible;
    e.hasPassword = !room.passwordDigest.empty();
    // Listed properties are bounded per room: every lobby member gets every room's.
    for (const auto& key : room.info.lobbyListedKeys) {
        if (const Value* v = room.info.properties.Find(key)) {
            e.listedProperties.Set(key, *v);
            if (EncodedSize(e.listedProperties) > m_settings.limits.maxListedPropertyBytes) {
                e.listedProperties.Erase(key);
            }
        }
    }
    return e;
}

// ---- password guesses ----

PasswordGuesses::PasswordGuesses(const ServerSettings& settings, const ServerClock& clock)
    : m_settings(settings), m_clock(clock) {}

ErrorCode PasswordGuesses::Check(const Peer& peer, const Room& room, const std::string& digest) {
    if (room.passwordDigest.empty()) {
        return ErrorCode::None;
    }
    return Count(peer, base::crypto::ConstantTimeEqual(room.passwordDigest, digest))
               ? ErrorCode::None
               : ErrorCode::WrongPassword;
}

PasswordGuesses::WrongPasswords& PasswordGuesses::Entry(std::unordered_map<std::string, WrongPasswords>& map,
                                                        const std::string& key) {
    const auto& limits = m_settings.limits;
    const std::uint64_t now = m_clock.now;
    if (map.size() >= 4 * limits.maxPeers) {
        std::erase_if(map,
                      [&](const auto& e) { return now - e.second.window >= limits.wrongPasswordWindowMs; });
    }
    WrongPasswords& w = map[key];
    if (now - w.window >= limits.wrongPasswordWindowMs) {
        w = {now, 0};
    }
    return w;
}

bool PasswordGuesses::Count(const Peer& peer, bool right) {
    const auto& limits = m_settings.limits;
    WrongPasswords& account = Entry(m_byAccount, peer.userId);
    WrongPasswords* address = peer.address.empty() ? nullptr : &Entry(m_byAddress, peer.address);
    // Past a bound every attempt is refused, the right one too: guessing gets no answer to learn from.
    if (account.count >= limits.maxWrongPasswordsPerAccount ||
        (address != nullptr && address->count >= limits.maxWrongPasswordsPerAddress)) {
        return false;
    }
    if (right) {
        return true;
    }
    ++account.count;
    if (address != nullptr) {
        ++address->count;
    }
    if (account.count == limits.maxWrongPasswordsPerAccount ||
        (address != nullptr && address->count == limits.maxWrongPasswordsPerAddress)) {
        spdlog::warn("peer {} ({}, {}): wrong passwords limit reached", peer.id, EscapeForLog(peer.userId),
                     EscapeForLog(peer.address));
    }
    return false;
}

// ---- the state a joiner gets ----

void SendRoomState(Outbox& outbox, Peer& peer, Room& room, bool created, bool resumed,
                   std::uint32_t serverTime) {
    JoinedRoomMessage joined;
    joined.created = created;
    joined.resumeKey = peer.resumeKey;
    joined.resumed = resumed;
    RoomState& s = joined.room;
    s.name = room.info.name;
    s.maxPlayers = room.info.maxPlayers;
    s.isOpen = room.info.isOpen;
    s.isVisible = room.info.isVisible;
    s.hasPassword = !room.passwordDigest.empty();
    s.properties = room.info.properties;
    s.lobbyListedKeys = room.info.lobbyListedKeys;
    s.localActor = peer.actor;
    s.masterActor = room.master;
    s.level = room.info.level;
    s.serverTime = serverTime;
    // Players and view ids fill the JoinedRoom up to a part's size; the rest follow in RoomStatePart
    // messages of that size, so a room of large tables still reaches its joiner in packets that fit.
    std::vector<RoomStatePartMessage> parts;
    std::size_t bytes = EncodedBytes(joined);
    // True: the item goes in the JoinedRoom itself; false: in parts.back().
    const auto place = [&](std::size_t size) {
        const bool partEmpty = !parts.empty() && parts.back().players.empty() && parts.back().viewIds.empty();
        if (bytes + size > PartBytes && !partEmpty) {
            parts.emplace_back();
            bytes = 0;
        }
        bytes += size;
        return parts.empty();
    };
    for (const Peer* m : room.members) {
        PlayerInfo p = m->Info();
        if (place(EncodedBytes(p))) {
            s.players.push_back(std::move(p));
        } else {
            parts.back().players.push_back(std::move(p));
        }
    }
    if (resumed) {
        constexpr std::size_t MaxViewIdBytes = 5;
        for (const auto& [id, view] : room.views) {
            if (place(MaxViewIdBytes)) {
                joined.viewIds.push_back(id);
            } else {
                parts.back().viewIds.push_back(id);
            }
        }
    }
    joined.parts = static_cast<std::uint32_t>(parts.size());
    outbox.Queue(peer, Channel::Reliable, joined);
    for (const auto& part : parts) {
        outbox.Queue(peer, Channel::Reliable, part);
    }
    // What a late joiner needs to rebuild the room: the method table, creations in order, then buffered RPCs.
    // One who takes his place back has what was buffered before he dropped; creations he has are skipped.
    for (std::size_t i = 0; i < room.methods.Size(); ++i) {
        outbox.Queue(peer, Channel::Reliable,
                     MethodRegisteredMessage{static_cast<std::uint32_t>(i + 1), room.methods.Names()[i]});
    }
    for (auto& [id, view] : room.views) {
        outbox.QueueBytes(peer, Channel::Reliable, view.CreationFrame());
    }
    if (!resumed) {
        for (const auto& rpc : room.bufferedRpcs) {
            outbox.QueueBytes(peer, Channel::Reliable, rpc.frame);
        }
    }
}

}  // namespace net::server
