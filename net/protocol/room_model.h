// room_model.h -- what a client knows of its room (description, players, views, RPC method table) and the
// rules the server and every client share: how property changes apply and who controls a view.
//
// A ClientSession keeps a RoomModel that the server's messages update. The server keeps its own record of
// each room (with the same RoomInfo) and applies ApplyPropertyChanges and ViewController to it, so both
// sides answer "who controls this view" and "what does this table hold now" with the same code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/protocol/messages.h"

namespace net {

/// Applies changes to table: a null value removes its key, any other sets it. Callers that bound the
/// result (the server) check the merged table before keeping it.
void ApplyPropertyChanges(TextTable& table, const TextTable& changes);

/// Encoded size of a table, as it goes on the wire.
std::size_t EncodedSize(const TextTable& table);
/// Encoded size of an array of values, as it goes on the wire.
std::size_t EncodedSize(const ValueArray& values);

/// Who controls a view (writes its state, answers its ownership requests, sends its owner-only RPCs): its
/// owner while he is in the room, else the master. Owner 0 is the room's.
constexpr std::int32_t ViewController(std::int32_t owner, bool ownerPresent, std::int32_t master) {
    return owner != 0 && ownerPresent ? owner : master;
}

/// A player as every member of his room sees him.
using Player = PlayerInfo;

/// The room's description.
struct RoomInfo {
    std::string name;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool hasPassword = false;
    TextTable properties;
    std::vector<std::string> lobbyListedKeys;
    std::int32_t level = -1;  ///< the level the master loaded; -1 none yet
};

/// One instantiated view.
struct ViewInfo {
    std::uint32_t viewId = 0;
    std::int32_t creator = 0;
    std::int32_t owner = 0;  ///< 0: the room (controlled by the master)
    InstantiateData data;
};

/// The room's RPC method names and their small ids. Ids are handed out by the server from 1 up, in the
/// order methods are first called in the room, and never change while the room lives.
class MethodTable {
public:
    /// The id of a name; 0 when not assigned.
    std::uint32_t Find(std::string_view name) const;
    /// The name of an id; null when not assigned.
    const std::string* Name(std::uint32_t id) const;
    /// Server side: the id of name, assigning the next one when new. 0 when the table holds limit names.
    std::uint32_t Assign(std::string_view name, std::size_t limit);
    /// Client side: records an id the server announced. False for an id or name already bound otherwise.
    bool Record(std::uint32_t id, std::string_view name);
    std::size_t Size() const { return m_names.size(); }
    /// Names in id order (index 0 is id 1).
    const std::vector<std::string>& Names() const { return m_names; }
    void Clear();

private:
    std::vector<std::string> m_names;  // id - 1 -> name
    std::unordered_map<std::string, std::uint32_t> m_ids;
};

/// The model of one room.
struct RoomModel {
    RoomInfo info;
    std::int32_t masterActor = 0;
    std::vector<Player> players;              ///< actor order
    std::map<std::uint32_t, ViewInfo> views;  ///< view ids only grow, so this is creation order
    MethodTable methods;

    const Player* FindPlayer(std::int32_t actor) const;
    Player* FindPlayer(std::int32_t actor);
    /// Inserts in actor order (replacing a player of the same actor).
    void AddPlayer(Player player);
    bool RemovePlayer(std::int32_t actor);
    const ViewInfo* FindView(std::uint32_t viewId) const;
    ViewInfo* FindView(std::uint32_t viewId);
    /// Who writes a view's state and answers for it: its owner while present, else the master. Scene views
    /// (ids below FirstInstantiatedViewId) and unknown views follow the master.
    std::int32_t Controller(std::uint32_t viewId) const;
    void Clear();
};

/// Client text (names, methods, reasons) made safe for one log line: control characters, quotes and
/// backslashes escaped, so nobody can forge a line.
std::string EscapeForLog(std::string_view text);

}  // namespace net
