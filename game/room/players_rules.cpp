// players_rules.cpp -- own rights, the records of the others, and the moderation RPCs.
#include "game/room/players_rules.h"

#include <algorithm>

#include "engine/core/world.h"
#include "game/core/room_property.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/room_text.h"
#include "net/client/network_view.h"

namespace game {

// Each lookup gives null when the one before it found nothing, so the last line has one pointer to
// test. Outside a room the answer is therefore false.
bool PrivateBuildingRoom(const net::NetworkClient& client) {
    const net::CurrentRoom* room = client.Room();
    const net::Value* v = room != nullptr ? room->customProperties.Find(RoomProperty::Priv) : nullptr;
    const bool* on = v != nullptr ? v->As<bool>() : nullptr;
    return on != nullptr && *on;
}

// The nickname is inserted as it is, here and in the two lines below. Callers pass it through
// StripMarkup first, or tags in a nickname would act inside the line.
std::string ModerationLines::Muted(const std::string& nick) {
    return "<color=cyan>" + nick + "</color> has been <color=#FF4040>muted</color>";
}

std::string ModerationLines::Unmuted(const std::string& nick) {
    return "<color=cyan>" + nick + "</color> has been <color=#57D957>unmuted</color>";
}

std::string ModerationLines::Kicked(const std::string& nick) {
    return "<color=#FF4040>" + nick + "</color> was kicked";
}

void PlayersRules::OnCreate() {
    // The three access names must equal those RpcName returns, and AddPlayerRPC the one
    // OnPlayerEnteredRoom sends.
    if (net::NetworkView* view = View()) {
        view->RegisterRpc("AddPlayerRPC", *this, &PlayersRules::AddPlayerRPC);
        view->RegisterRpc("InventoryAccessRPC", *this, &PlayersRules::InventoryAccessRPC);
        view->RegisterRpc("ChatAccessRPC", *this, &PlayersRules::ChatAccessRPC);
        view->RegisterRpc("DestroyAccessRPC", *this, &PlayersRules::DestroyAccessRPC);
    }
}

// The pointer leads into the rules vector, so it must not be kept across an insertion or removal.
const Rules* PlayersRules::FindRules(std::int32_t actorNumber) const {
    const auto it =
        std::find_if(rules.begin(), rules.end(), [&](const Rules& r) { return r.ID == actorNumber; });
    return it == rules.end() ? nullptr : &*it;
}

Rules* PlayersRules::Find(std::int32_t actorNumber) {
    // Reuses the const search. Casting the const away is valid because this method runs on a
    // non-const object.
    return const_cast<Rules*>(std::as_const(*this).FindRules(actorNumber));
}

const char* PlayersRules::RpcName(Right right) {
    switch (right) {
        case Right::Inventory:
            return "InventoryAccessRPC";
        case Right::Chat:
            return "ChatAccessRPC";
        case Right::Destroy:
            // Destroy leaves the switch for the final return, so every path returns a name.
            break;
    }
    return "DestroyAccessRPC";
}

// Keeps a local right and its control in step. The flag is stored even when the control is
// missing, and nothing is sent.
void PlayersRules::SetOwn(Right right, bool state) {
    switch (right) {
        case Right::Inventory:
            InventoryAccess = state;
            if (engine::ui::Button* b = inventoryButton.Get()) {
                b->SetInteractable(state);
            }
            break;
        case Right::Chat:
            ChatAccess = state;
            if (engine::ui::InputField* f = chatButton.Get()) {
                f->SetInteractable(state);
            }
            break;
        case Right::Destroy:
            DestroyAccess = state;
            if (engine::ui::Button* b = destroyButton.Get()) {
                b->SetInteractable(state);
            }
            break;
    }
}

void PlayersRules::SetInventoryAccess(bool state) {
    SetOwn(Right::Inventory, state);
}
void PlayersRules::SetChatAccess(bool state) {
    SetOwn(Right::Chat, state);
}
void PlayersRules::SetDestroyAccess(bool state) {
    SetOwn(Right::Destroy, state);
}

// The master's path for all three rights: update his own record, announce a chat change, then tell
// the others. The sending client does not get its own RPC back, so the record has to be changed
// here.
void PlayersRules::SetFor(Right right, const net::RoomPlayer& player, bool state) {
    if (!Network().IsMasterClient()) {
        return;
    }
    // Without a record only this update is skipped; the announcement and the RPC still go out.
    if (Rules* r = Find(player.actorNumber)) {
        switch (right) {
            case Right::Inventory:
                r->SetInventoryAccess(state);
                break;
            case Right::Chat:
                r->SetChatAccess(state);
                break;
            case Right::Destroy:
                r->SetDestroyAccess(state);
                break;
        }
    }
    // Only chat changes get a line in the log; the other two rights change without one.
    if (right == Right::Chat) {
        GameEngine* engine = gameEngine.Get();
        if (LogTextManager* log = engine != nullptr ? engine->logManager.Get() : nullptr) {
            const std::string nick = StripMarkup(player.nickname);
            log->DisplayMessage(state ? ModerationLines::Unmuted(nick) : ModerationLines::Muted(nick),
                                RoomLines::ServerTag, "", "", false, true);
        }
    }
    if (net::NetworkView* view = View()) {
        // The state goes before the actor number, as the handlers take them. Others includes the
        // player concerned, whose client applies the change to its own rights in Access.
        view->RPC(RpcName(right), net::RpcTargets::Others, state, player.actorNumber);
    }
}

void PlayersRules::SetInventoryAccess(const net::RoomPlayer& player, bool state) {
    SetFor(Right::Inventory, player, state);
}
void PlayersRules::SetChatAccess(const net::RoomPlayer& player, bool state) {
    SetFor(Right::Chat, player, state);
}
void PlayersRules::SetDestroyAccess(const net::RoomPlayer& player, bool state) {
    SetFor(Right::Destroy, player, state);
}

void PlayersRules::AddPlayerRPC(bool inventory, bool chat, bool destroy, int playerId,
                                const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    // A player reports his own rights only; the master's word, already here, is not overwritten.
    if (info.senderActor == 0 || playerId != info.senderActor) {
        log.Warning("AddPlayerRPC from actor {} about actor {} dropped", info.senderActor, playerId);
        return;
    }
    // The first record stands. If the master has already said that actor 4 has no inventory, the
    // record is {4, false, true, true}, and a later report from 4 with every right true changes
    // nothing.
    if (playerId == Network().LocalActorNumber() || FindRules(playerId) != nullptr) {
        return;
    }
    // A record added after the player has left would stay behind, since OnPlayerLeftRoom has
    // already run for him.
    if (Network().FindPlayer(playerId) == nullptr) {
        log.Warning("AddPlayerRPC from actor {} dropped: not in the room", info.senderActor);
        return;
    }
    rules.emplace_back(playerId, inventory, chat, destroy);
}

// Common handler of the three access RPCs; right tells which one arrived and also gives the name
// for the warnings.
void PlayersRules::Access(Right right, bool state, int playerId, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkClient& network = Network();
    // Compared with the master at the time of arrival, so an order from a former master is dropped
    // after a switch.
    if (info.senderActor == 0 || info.senderActor != network.MasterActorNumber()) {
        log.Warning("{} from actor {} dropped: not the master", RpcName(right), info.senderActor);
        return;
    }
    // The local player has no record in rules; his right goes to SetOwn, which also switches the
    // control.
    if (playerId == network.LocalActorNumber()) {
        SetOwn(right, state);
        return;
    }
    Rules* r = Find(playerId);
    if (r == nullptr) {
        // The master's word about a player whose own report has not come yet: it makes the record, and
        // his report, when it comes, does not replace it.
        if (network.FindPlayer(playerId) == nullptr) {
            log.Warning("{} from the master about actor {} dropped: not in the room", RpcName(right),
                        playerId);
            return;
        }
        // The new record starts with every right and the switch below changes one: chat false for
        // actor 5 gives {5, true, false, true}. The pointer is taken from the inserted element, so
        // it stays valid if the vector has moved.
        r = &rules.emplace_back(playerId);
    }
    switch (right) {
        case Right::Inventory:
            r->SetInventoryAccess(state);
            break;
        case Right::Chat:
            r->SetChatAccess(state);
            break;
        case Right::Destroy:
            r->SetDestroyAccess(state);
            break;
    }
}

void PlayersRules::InventoryAccessRPC(bool state, int playerId, const net::MessageInfo& info) {
    Access(Right::Inventory, state, playerId, info);
}
void PlayersRules::ChatAccessRPC(bool state, int playerId, const net::MessageInfo& info) {
    Access(Right::Chat, state, playerId, info);
}
void PlayersRules::DestroyAccessRPC(bool state, int playerId, const net::MessageInfo& info) {
    Access(Right::Destroy, state, playerId, info);
}

void PlayersRules::OnPlayerEnteredRoom(const net::RoomPlayer& player) {
    // An old record under the same number is removed first. Otherwise there would be two, and
    // FindRules would return the older one.
    std::erase_if(rules, [&](const Rules& r) { return r.ID == player.actorNumber; });
    // Done before the view is checked, so the record exists even when nothing can be sent.
    rules.emplace_back(player.actorNumber);
    net::NetworkView* view = View();
    if (view == nullptr) {
        return;
    }
    // Every client sends the newcomer its own rights. The last argument must be the sender's own
    // number, or AddPlayerRPC drops the report.
    view->RPC("AddPlayerRPC", player, InventoryAccess, ChatAccess, DestroyAccess,
              Network().LocalActorNumber());
    if (!Network().IsMasterClient()) {
        return;
    }
    // Every right the master has taken away, so the newcomer does not rely on the player's own report.
    for (const Rules& r : rules) {
        // Only lost rights are sent, because Access starts a new record with all of them. A record
        // {3, true, false, false} sends the chat and destroy calls for actor 3, and the newcomer's
        // own fresh record sends nothing.
        if (!r.Inventory) {
            view->RPC(RpcName(Right::Inventory), player, false, r.ID);
        }
        if (!r.Chat) {
            view->RPC(RpcName(Right::Chat), player, false, r.ID);
        }
        if (!r.Destroy) {
            view->RPC(RpcName(Right::Destroy), player, false, r.ID);
        }
    }
}

// Runs on every client, not only the master's. The logged count is 0 when the player had no
// record.
void PlayersRules::OnPlayerLeftRoom(const net::RoomPlayer& player) {
    const std::size_t removed =
        std::erase_if(rules, [&](const Rules& r) { return r.ID == player.actorNumber; });
    GetWorld().GetLog().Info("Removed players from playersList: {}. Actual count: {}", removed, rules.size());
}

}  // namespace game
