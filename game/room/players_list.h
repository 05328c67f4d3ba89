// players_list.h -- the room's player list: one row per player with the host label, the master's rules and
// kick buttons and this client's own chat and voice mutes by user id; the kick itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/selectable.h"
#include "engine/ui/widgets.h"
#include "game/core/network_helper.h"

namespace game {

class GameEngine;
class PlayerListEntry;
class PlayerWindow;
class PlayersRules;

/// Reason the server gives a kicked player, as text.
inline constexpr const char* KickReason = "kicked by the room owner";

class PlayersList : public NetworkHelper {
public:
    /// Height of one row; the rows' container is this times the number of players.
    static constexpr float RowHeight = 37.0f;

    engine::Ref<GameEngine> gameEngine;
    engine::Ref<engine::ui::Text> serverTitle;
    engine::Ref<engine::ui::RectTransform> playersListParent;
    /// Builds one row under the given parent.
    std::function<PlayerListEntry&(engine::Object& parent)> playerListEntry;
    engine::Ref<engine::ui::Text> playersCount;
    engine::Ref<PlayersRules> playersRules;
    engine::Ref<game::PlayerWindow> playerWindow;
    /// Actor number of the player shown in the window; 0 none.
    std::int32_t selectedPlayer = 0;
    /// Local to this client, never sent.
    std::vector<std::string> chatMuted;
    std::vector<std::string> voiceMuted;

    void UpdatePlayersList();
    void DrawPlayerListEntry(const net::RoomPlayer& player);
    void MuteChat(const std::string& playerId, bool mute);
    void MuteVoice(const std::string& playerId, bool mute);
    /// Master only: shows that player in the window.
    void PlayerWindow(const net::RoomPlayer& player);
    /// Master only: the kick line for everyone, KickRPC to the player, and his removal by the server.
    void KickPlayer(const net::RoomPlayer& player);
    bool IsChatMuted(const std::string& userId) const;
    bool IsVoiceMuted(const std::string& userId) const;

    void KickRPC(const net::MessageInfo& info);

    void OnPlayerEnteredRoom(const net::RoomPlayer& player) override;
    void OnPlayerLeftRoom(const net::RoomPlayer& player) override;
    void OnMasterClientSwitched(const net::RoomPlayer& newMaster) override;
    void OnRemovedFromRoom(const std::string& reason) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;

private:
    void CloseWindow();
};

/// One row of the list.
class PlayerListEntry : public engine::Component {
public:
    engine::Ref<engine::ui::Text> nickname;
    engine::ObjectRef hostLabel;
    engine::ObjectRef rulesButton;
    engine::ObjectRef kickButton;
    engine::Ref<engine::ui::Toggle> chatToggle;
    engine::Ref<engine::ui::Toggle> voiceToggle;
    /// The row's player: actor number and user id as the list was drawn.
    std::int32_t player = 0;
    std::string userId;
    engine::Ref<PlayersList> playersList;

    void Populate(PlayersList& pl, const net::RoomPlayer& p);
    void MuteChat(bool mute);
    void MuteVoice(bool mute);
    void PlayerWindow();
    void KickPlayer();
};

}  // namespace game
