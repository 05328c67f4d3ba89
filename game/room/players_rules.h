// players_rules.h -- the chat side of the room's access rights: one rights record per other player and the
// local chat mute list, read by the room log and the chat line. The player window that edits them (and the
// moderation RPCs that set them) is still to come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace game {

/// One player's access rights; a player without a record counts as having all of them.
struct Rules {
    std::int32_t ID = 0;
    bool Inventory = true;
    bool Chat = true;
    bool Destroy = true;
};

class PlayersRules : public engine::Component {
public:
    /// Whether the local player may chat.
    bool ChatAccess = true;
    /// Whether the local player may place and remove objects.
    bool InventoryAccess = true;
    bool DestroyAccess = true;
    std::vector<Rules> rules;

    /// The record for that actor number, or null when there is none.
    const Rules* FindRules(std::int32_t actorNumber) const;
};

/// The local chat mute list, by user id.
class PlayersList : public engine::Component {
public:
    std::vector<std::string> chatMuted;
    bool IsChatMuted(const std::string& userId) const;
};

}  // namespace game
