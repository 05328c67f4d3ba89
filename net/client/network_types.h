// network_types.h -- what the engine layer tells game code about players, rooms, lobbies and messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/protocol/messages.h"
#include "net/protocol/value.h"

namespace net {

class NetworkView;

/// One player of the current room as this client last heard of him.
struct RoomPlayer {
    std::int32_t actorNumber = 0;
    std::string nickname;
    std::string userId;
    std::int32_t score = 0;
    TextTable customProperties;
    bool isLocal = false;
    /// His connection dropped and the server holds his place: his objects stay, frozen, until he is back
    /// or the grace period ends (then he leaves as usual).
    bool isAway = false;
};

/// The room this client is in.
struct CurrentRoom {
    std::string name;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool hasPassword = false;
    TextTable customProperties;
    std::vector<std::string> lobbyListedKeys;
    /// The level the master loaded; -1 none yet.
    std::int32_t level = -1;
    std::size_t playerCount = 0;
};

enum class LobbyType : std::uint8_t { Default };

struct TypedLobby {
    std::string name;  ///< "" is the server's default lobby
    LobbyType type = LobbyType::Default;
    bool operator==(const TypedLobby&) const = default;
};

/// Who sent an RPC or a state stream, stamped by the server; valid only during the call.
struct MessageInfo {
    std::int32_t senderActor = 0;
    /// Null when the sender is no longer (or not yet) in this client's player list.
    const RoomPlayer* sender = nullptr;
    std::uint32_t serverTimeMs = 0;
    NetworkView* view = nullptr;
};

/// The connection as game code sees it.
enum class ClientState : std::uint8_t {
    Disconnected,
    Connecting,
    Authenticating,
    ConnectedToMaster,
    InLobby,
    Joining,
    Joined,
    Leaving,
    /// The connection dropped in a room; the room and scene are kept while the client takes its place back.
    Reconnecting,
};

const char* ToString(ClientState state);

enum class AuthType : std::uint8_t { Custom };

/// Authentication parameters handed to the server on connecting; "username" and "token" for custom auth.
struct AuthenticationValues {
    AuthType type = AuthType::Custom;
    std::vector<std::pair<std::string, std::string>> parameters;

    /// Replaces a parameter of the same key.
    void AddParameter(std::string key, std::string value);
    /// Empty when the key is missing.
    std::string Parameter(std::string_view key) const;
};

}  // namespace net
