// players_list.cpp -- the rows of the player list, local mutes and the kick.
#include "game/room/players_list.h"

#include <algorithm>

#include "engine/core/world.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/player_window.h"
#include "game/room/players_rules.h"
#include "game/room/room_text.h"
#include "game/startup/client.h"
#include "net/client/network_view.h"

namespace game {

namespace {

// A reference that resolves to no object is skipped, so a row built without one of its parts is
// still filled.
void SetShown(const engine::ObjectRef& object, bool shown) {
    if (engine::Object* o = object.Get()) {
        o->SetActive(shown);
    }
}

// Adding an id already listed and removing an absent one both change nothing. Additions made here
// never create a duplicate, which is why erasing a single entry is enough to unlist an id.
void SetListed(std::vector<std::string>& list, const std::string& id, bool listed) {
    const auto it = std::find(list.begin(), list.end(), id);
    if (listed && it == list.end()) {
        list.push_back(id);
    } else if (!listed && it != list.end()) {
        list.erase(it);
    }
}

}  // namespace

void PlayersList::OnCreate() {
    if (net::NetworkView* view = View()) {
        // The name must be the one KickPlayer sends.
        view->RegisterRpc("KickRPC", *this, &PlayersList::KickRPC);
    }
}

void PlayersList::OnStart() {
    if (const net::CurrentRoom* room = Network().Room()) {
        if (engine::ui::Text* title = serverTitle.Get()) {
            title->SetText(StripMarkup(room->name));
        }
    }
    UpdatePlayersList();
}

// Rebuilds the list from nothing. Rows can be thrown away because the mutes live in chatMuted and
// voiceMuted, keyed by user id, and Populate reads them back into the new toggles.
void PlayersList::UpdatePlayersList() {
    engine::ui::RectTransform* parent = playersListParent.Get();
    if (parent == nullptr || !playerListEntry) {
        return;
    }
    // Everything under the parent goes, so nothing but rows should be placed there.
    for (engine::Transform* child : parent->GetTransform().Children()) {
        GetWorld().Destroy(child->GetObject());
    }
    const std::vector<net::RoomPlayer>& players = Network().Players();
    for (const net::RoomPlayer& p : players) {
        DrawPlayerListEntry(p);
    }
    // The height comes from the player count, not from the children, so rows just destroyed do not
    // matter: 3 players give 3 * 37 = 111.
    const float n = static_cast<float>(players.size());
    parent->SetSizeDelta({0.0f, RowHeight * n});
    if (engine::ui::Text* count = playersCount.Get()) {
        const net::CurrentRoom* room = Network().Room();
        // With no room the limit reads 0; with 3 players in a room for 8 the text is "3/8".
        const int max = room != nullptr ? room->maxPlayers : 0;
        count->SetText(std::to_string(players.size()) + "/" + std::to_string(max));
    }
}

void PlayersList::DrawPlayerListEntry(const net::RoomPlayer& player) {
    engine::ui::RectTransform* parent = playersListParent.Get();
    if (parent == nullptr || !playerListEntry) {
        return;
    }
    PlayerListEntry& entry = playerListEntry(parent->GetObject());
    // Named by actor so scripts and tests can address a player's row.
    entry.GetObject().SetName("Player " + std::to_string(player.actorNumber));
    entry.Populate(*this, player);
}

bool PlayersList::IsChatMuted(const std::string& userId) const {
    return std::find(chatMuted.begin(), chatMuted.end(), userId) != chatMuted.end();
}

bool PlayersList::IsVoiceMuted(const std::string& userId) const {
    return std::find(voiceMuted.begin(), voiceMuted.end(), userId) != voiceMuted.end();
}

// Only the list changes here. The mute takes effect where IsChatMuted is asked.
void PlayersList::MuteChat(const std::string& playerId, bool mute) {
    SetListed(chatMuted, playerId, mute);
}

// Applies the mute at once when the voice kit knows the player, and records it in either case so
// that OnFrame can apply it later. An empty id names nobody and is refused.
void PlayersList::MuteVoice(const std::string& playerId, bool mute) {
    if (playerId.empty()) {
        return;
    }
    GameEngine* engine = gameEngine.Get();
    if (const kit::voice::VoiceManager* voice = engine != nullptr ? engine->voiceManager.Get() : nullptr) {
        if (kit::voice::VoicePlayer p = voice->FindPlayer(playerId); p && !p.IsLocal()) {
            p.SetLocalMute(mute);
        }
    }
    // Must also run on unmuting: an id left in the list would be muted again by OnFrame.
    SetListed(voiceMuted, playerId, mute);
}

void PlayersList::OnFrame() {
    // The voice kit forgets a player who leaves; one who comes back is muted here again as soon as the kit
    // knows him.
    GameEngine* engine = gameEngine.Get();
    const kit::voice::VoiceManager* voice = engine != nullptr ? engine->voiceManager.Get() : nullptr;
    if (voice == nullptr) {
        return;
    }
    for (const std::string& id : voiceMuted) {
        // The LocalMute test keeps the call from being repeated every frame for a player already
        // muted. This loop only mutes; lifting a mute is left to MuteVoice.
        if (kit::voice::VoicePlayer p = voice->FindPlayer(id); p && !p.IsLocal() && !p.LocalMute()) {
            p.SetLocalMute(true);
        }
    }
}

void PlayersList::PlayerWindow(const net::RoomPlayer& player) {
    if (!Network().IsMasterClient()) {
        return;
    }
    // Set before the window is activated, since the window reads the selection when it is shown.
    selectedPlayer = player.actorNumber;
    // The game:: qualifier is needed: inside this class the plain name PlayerWindow finds the
    // method, not the type.
    if (game::PlayerWindow* window = playerWindow.Get()) {
        // Shown again when open already, so it reads the newly selected player.
        window->GetObject().SetActive(false);
        window->GetObject().SetActive(true);
    }
}

// Leaves selectedPlayer as it is; closing a window that is already inactive does no harm.
void PlayersList::CloseWindow() {
    if (game::PlayerWindow* window = playerWindow.Get()) {
        window->GetObject().SetActive(false);
    }
}

// Works in three steps: the line in the log, the RPC that asks the player to leave, and the
// request to the server. The master cannot kick himself, and a missing log or view skips only its
// own step.
void PlayersList::KickPlayer(const net::RoomPlayer& player) {
    net::NetworkClient& network = Network();
    if (!network.IsMasterClient() || player.actorNumber == network.LocalActorNumber()) {
        return;
    }
    // The master says it, not the kicked player: the server takes him out at once, and a line of his
    // would be filtered like his chat.
    GameEngine* engine = gameEngine.Get();
    if (LogTextManager* log = engine != nullptr ? engine->logManager.Get() : nullptr) {
        log->DisplayMessage(ModerationLines::Kicked(StripMarkup(player.nickname)), RoomLines::ServerTag, "",
                            "", false, true);
    }
    // Sent before the removal, while the player is still in the room to receive it.
    if (net::NetworkView* view = View()) {
        view->RPC("KickRPC", player);
    }
    // A client that ignores KickRPC is out all the same.
    if (!network.RemovePlayer(player, KickReason)) {
        GetWorld().GetLog().Warning("KickPlayer: the server was not asked to remove actor {}",
                                    player.actorNumber);
    }
}

void PlayersList::KickRPC(const net::MessageInfo& info) {
    net::NetworkClient& network = Network();
    // Actor 0 is refused separately, so it cannot pass by equalling a master number of 0. The
    // master himself never obeys this call.
    if (info.senderActor == 0 || info.senderActor != network.MasterActorNumber() ||
        network.IsMasterClient()) {
        GetWorld().GetLog().Warning("KickRPC from actor {} dropped: not the master", info.senderActor);
        return;
    }
    // Set before LeaveRoom, so code that runs on leaving already finds the flag.
    Client::kicked(GetWorld()) = 1;
    network.LeaveRoom();
}

// The second way to the same flag as KickRPC, for a client the server removes before it has left
// by itself. It does not call LeaveRoom, as the player is already out.
void PlayersList::OnRemovedFromRoom(const std::string& /*reason*/) {
    // Only the master can have the server take a player out: that is the owner's kick.
    Client::kicked(GetWorld()) = 1;
}

void PlayersList::OnPlayerEnteredRoom(const net::RoomPlayer& /*player*/) {
    UpdatePlayersList();
}

void PlayersList::OnPlayerLeftRoom(const net::RoomPlayer& player) {
    // Only the departure of the player shown closes the window; when anyone else leaves, it stays
    // open.
    if (Network().IsMasterClient() && player.actorNumber == selectedPlayer) {
        CloseWindow();
    }
    UpdatePlayersList();
}

void PlayersList::OnMasterClientSwitched(const net::RoomPlayer& /*newMaster*/) {
    if (!Network().IsMasterClient()) {
        CloseWindow();  // its controls are the master's
    }
    // Redrawn on every client, because the host label, the master's buttons and the mute toggles
    // all depend on who is master.
    UpdatePlayersList();
}

// ---- PlayerListEntry ----

void PlayerListEntry::Populate(PlayersList& pl, const net::RoomPlayer& p) {
    playersList = engine::Ref<PlayersList>(pl);
    // The row keeps the number rather than a pointer, and its buttons look the player up again
    // when pressed.
    player = p.actorNumber;
    userId = p.userId;
    const net::NetworkClient& network = net::GetNetwork(GetWorld());
    if (engine::ui::Text* t = nickname.Get()) {
        t->SetText(StripMarkup(p.nickname));
    }
    const bool isMaster = p.actorNumber == network.MasterActorNumber();
    SetShown(hostLabel, isMaster);
    // With actor 1 as master, his client shows the buttons on rows 2 and 3 but not on row 1, and
    // the client of actor 2 shows none.
    const bool moderates = !isMaster && network.IsMasterClient();
    SetShown(rulesButton, moderates);
    SetShown(kickButton, moderates);
    // Either match is enough, so a second client with the same user id also counts as own.
    const bool own = p.userId == network.UserId() || p.actorNumber == network.LocalActorNumber();
    const bool toggles = !own && !isMaster;
    if (engine::ui::Toggle* t = chatToggle.Get()) {
        t->GetObject().SetActive(toggles);
        // Set without notifying, so filling the row does not count as a user's change. A hidden
        // toggle reads off, but the stored mute is kept and shows again once the toggle returns.
        t->SetIsOnWithoutNotify(toggles && pl.IsChatMuted(p.userId));
    }
    if (engine::ui::Toggle* t = voiceToggle.Get()) {
        t->GetObject().SetActive(toggles);
        t->SetIsOnWithoutNotify(toggles && pl.IsVoiceMuted(p.userId));
    }
}

void PlayerListEntry::MuteChat(bool mute) {
    if (PlayersList* pl = playersList.Get()) {
        pl->MuteChat(userId, mute);
    }
}

void PlayerListEntry::MuteVoice(bool mute) {
    if (PlayersList* pl = playersList.Get()) {
        pl->MuteVoice(userId, mute);
    }
}

// A player who has left since the row was drawn is not found, and the press does nothing.
void PlayerListEntry::PlayerWindow() {
    PlayersList* pl = playersList.Get();
    const net::RoomPlayer* p = net::GetNetwork(GetWorld()).FindPlayer(player);
    if (pl != nullptr && p != nullptr) {
        pl->PlayerWindow(*p);
    }
}

// The checks for the master and for his own row are made in PlayersList::KickPlayer.
void PlayerListEntry::KickPlayer() {
    PlayersList* pl = playersList.Get();
    const net::RoomPlayer* p = net::GetNetwork(GetWorld()).FindPlayer(player);
    if (pl != nullptr && p != nullptr) {
        pl->KickPlayer(*p);
    }
}

}  // namespace game
