// room_property.h -- the room custom property keys, the one definition every reader and writer uses.
#pragma once

namespace game {

struct RoomProperty {
    /// 32-bit integer: map id = build index of the map scene; 0 or less is invalid. Not listed in the lobby.
    static constexpr const char* MapIndex = "MI";
    /// Text or absent: present exactly when the room has a password. Lists only PasswordMarker; the digest
    /// itself goes to the room server with the create request and never comes back to any client.
    static constexpr const char* Password = "PW";
    /// Text: title of the room's map, as shown in the room list.
    static constexpr const char* Map = "C0";
    /// Bool: combat enabled.
    static constexpr const char* PVP = "PVP";
    /// Bool: private building mode.
    static constexpr const char* Priv = "PV";

    /// What a protected room lists under Password; deliberately not a digest of anything.
    static constexpr const char* PasswordMarker = "locked";
};

/// The lobby every client joins and every room is created in.
constexpr const char* LobbyName = "KestruneLobby";

}  // namespace game
