// player_list_ui.h -- the room's player list panel, its rows, the player window and the account panel.
#pragma once

namespace engine {
class Object;
}

namespace game {

class GameEngine;
class PlayersList;
class PlayersRules;

/// Builds "PlayersPanel" (list, count, room name, account panel) and "PlayerWindow" under canvas, hidden,
/// wires them to list and rules, and makes the canvas' "PlayerListButton" open the list.
void BuildPlayerList(engine::Object& canvas, GameEngine& engine, PlayersRules& rules, PlayersList& list);

}  // namespace game
