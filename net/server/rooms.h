// rooms.h -- the rooms of one server: made, found, listed and closed; who may join; guessed passwords.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/protocol/messages.h"
#include "net/server/peer.h"
#include "net/server/room.h"
#include "net/server/server_settings.h"

namespace net::server {

class Outbox;

class Rooms {
public:
    explicit Rooms(const ServerSettings& settings);

    Room* Find(std::string_view name);
    const Room* Find(std::string_view name) const;
    std::size_t Count() const { return m_rooms.size(); }
    /// Creation order: the order of the room list.
    const std::vector<std::unique_ptr<Room>>& All() const { return m_rooms; }
    /// Makes an empty room for creator (who joins it next); made is set when the code is None.
    ErrorCode Create(const Peer& creator, std::string name, RoomOptions& options, const std::string& digest,
                     Room*& made);
    /// The first listed room of lobby that anyone may join without a password.
    Room* FindRandom(const std::string& lobby);
    /// Everything but a guessed password: open, not full, digest right.
    ErrorCode CheckJoin(const Room& room, const std::string& digest) const;
    /// Forgets an emptied room.
    void Close(Room& room);
    /// What a lobby list shows of one room.
    RoomListEntry ListEntry(const Room& room) const;
    /// Applies changes to a room's or player's table when the result stays within the table bounds.
    bool ApplyChanges(TextTable& table, const TextTable& changes) const;
    void Clear();

private:
    const ServerSettings& m_settings;
    std::uint64_t m_roomCounter = 0;
    std::vector<std::unique_ptr<Room>> m_rooms;
    std::unordered_map<std::string, Room*> m_roomsByName;
};

/// Wrong room passwords counted per guesser (account and address), so guessing costs him and never locks a
/// room for its friends.
class PasswordGuesses {
public:
    PasswordGuesses(const ServerSettings& settings, const ServerClock& clock);
    /// Checks a digest against a protected room's, counting a wrong one.
    ErrorCode Check(const Peer& peer, const Room& room, const std::string& digest);
    /// Whether peer still may guess; then `right` decides and a wrong guess is counted.
    bool Count(const Peer& peer, bool right);

private:
    struct WrongPasswords {
        std::uint64_t window = 0;
        std::uint32_t count = 0;
    };
    WrongPasswords& Entry(std::unordered_map<std::string, WrongPasswords>& map, const std::string& key);

    const ServerSettings& m_settings;
    const ServerClock& m_clock;
    std::unordered_map<std::string, WrongPasswords> m_byAccount;
    std::unordered_map<std::string, WrongPasswords> m_byAddress;
};

/// JoinedRoom and what a member needs to rebuild the room (the table, creations, buffered RPCs unless
/// resumed: his scene has them), in parts that each fit a packet.
void SendRoomState(Outbox& outbox, Peer& peer, Room& room, bool created, bool resumed,
                   std::uint32_t serverTime);

}  // namespace net::server
