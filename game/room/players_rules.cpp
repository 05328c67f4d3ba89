// players_rules.cpp -- look-ups over the rights records and the mute list.
#include "game/room/players_rules.h"

#include <algorithm>

namespace game {

const Rules* PlayersRules::FindRules(std::int32_t actorNumber) const {
    const auto it =
        std::find_if(rules.begin(), rules.end(), [&](const Rules& r) { return r.ID == actorNumber; });
    return it == rules.end() ? nullptr : &*it;
}

bool PlayersList::IsChatMuted(const std::string& userId) const {
    return std::find(chatMuted.begin(), chatMuted.end(), userId) != chatMuted.end();
}

}  // namespace game
