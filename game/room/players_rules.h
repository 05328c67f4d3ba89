// players_rules.h -- the room's access rights: the local player's own rights and their controls, one record
// for every other player, and the moderation RPCs the master sends to change them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/core/network_helper.h"

namespace game {

class GameEngine;

/// One player's access rights; a player without a record counts as having all of them.
struct Rules {
    std::int32_t ID = 0;
    bool Inventory = true;
    bool Chat = true;
    bool Destroy = true;

    Rules() = default;
    explicit Rules(std::int32_t id) : ID(id) {}
    Rules(std::int32_t id, bool inventory, bool chat, bool destroy)
        : ID(id), Inventory(inventory), Chat(chat), Destroy(destroy) {}
    void SetInventoryAccess(bool state) { Inventory = state; }
    void SetChatAccess(bool state) { Chat = state; }
    void SetDestroyAccess(bool state) { Destroy = state; }
};

/// The room's private building mode: its "PV" property is there and a true bool. Anything else (missing,
/// another type) reads as off.
bool PrivateBuildingRoom(const net::NetworkClient& client);

/// Texts of the moderation lines.
struct ModerationLines {
    static std::string Muted(const std::string& nick);
    static std::string Unmuted(const std::string& nick);
    static std::string Kicked(const std::string& nick);
};

class PlayersRules : public NetworkHelper {
public:
    /// Used for its log.
    engine::Ref<GameEngine> gameEngine;
    engine::Ref<engine::ui::Button> inventoryButton;
    /// The chat input field.
    engine::Ref<engine::ui::InputField> chatButton;
    engine::Ref<engine::ui::Button> destroyButton;

    /// The local player's own rights.
    bool InventoryAccess = true;
    bool ChatAccess = true;
    bool DestroyAccess = true;
    /// Records of the other players in the room; none for the local player.
    std::vector<Rules> rules;

    /// The record for that actor number, or null when there is none.
    const Rules* FindRules(std::int32_t actorNumber) const;

    /// The local player's own right, and whether its control can be used.
    void SetInventoryAccess(bool state);
    void SetChatAccess(bool state);
    void SetDestroyAccess(bool state);
    /// Master only: changes that player's record and tells everyone else.
    void SetInventoryAccess(const net::RoomPlayer& player, bool state);
    void SetChatAccess(const net::RoomPlayer& player, bool state);
    void SetDestroyAccess(const net::RoomPlayer& player, bool state);

    void AddPlayerRPC(bool inventory, bool chat, bool destroy, int playerId, const net::MessageInfo& info);
    void InventoryAccessRPC(bool state, int playerId, const net::MessageInfo& info);
    void ChatAccessRPC(bool state, int playerId, const net::MessageInfo& info);
    void DestroyAccessRPC(bool state, int playerId, const net::MessageInfo& info);

    void OnPlayerEnteredRoom(const net::RoomPlayer& player) override;
    void OnPlayerLeftRoom(const net::RoomPlayer& player) override;

protected:
    void OnCreate() override;

private:
    enum class Right { Inventory, Chat, Destroy };
    static const char* RpcName(Right right);
    void SetOwn(Right right, bool state);
    void SetFor(Right right, const net::RoomPlayer& player, bool state);
    void Access(Right right, bool state, int playerId, const net::MessageInfo& info);
    Rules* Find(std::int32_t actorNumber);
};

}  // namespace game
