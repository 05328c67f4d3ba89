// player_window.cpp -- the master's window on one player, and the account panel.
#include "game/room/player_window.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "game/building/item_database.h"
#include "game/room/players_list.h"
#include "game/room/players_rules.h"
#include "game/room/room_text.h"
#include "game/startup/client.h"
#include "net/client/network_view.h"

namespace game {

namespace {

// Lets the master client look at one player, set his rights, remove the objects created for him,
// hand over the room or kick him. OnEnable copies the actor number selected in the list and fills
// the window; each action then looks the player up again through Shown and checks that this client
// is still master, so it does nothing once either has changed. The toggles act only while init is
// set. Objects are matched by the third element of their creation data, which CreatedFor returns
// only when the first three are all 32-bit integers: {7, 0, 3} gives 3. PlayerPanel separately
// shows the local account.
std::optional<std::int32_t> CreatedFor(const net::NetworkView& view) {
    const net::ValueArray& data = view.InstantiationData();
    if (data.size() < 3) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (data[i].As<std::int32_t>() == nullptr) {
            return std::nullopt;
        }
    }
    return *data[2].As<std::int32_t>();
}

void SetText(const engine::Ref<engine::ui::Text>& text, const std::string& value) {
    if (engine::ui::Text* t = text.Get()) {
        t->SetText(value);
    }
}

}  // namespace

// Goes through all of the client's views and keeps those of live, instantiated objects with this
// tag whose creation data name the actor. The pointers belong to the client, so use the result at
// once and do not store it.
std::vector<net::NetworkView*> ObjectsCreatedFor(const net::NetworkClient& client, std::string_view tag,
                                                 std::int32_t actor) {
    std::vector<net::NetworkView*> out;
    for (net::NetworkView* view : client.Views()) {
        if (!view->IsInstantiated() || view->GetObject().IsDestroyed() || view->GetObject().Tag() != tag) {
            continue;
        }
        // Objects without a readable actor number give an empty optional, which equals no actor,
        // so they are left out.
        if (CreatedFor(*view) == actor) {
            out.push_back(view);
        }
    }
    return out;
}

// Offline the window's own privMode decides; online the answer is read from the room on each call.
bool PlayerWindow::PrivateMode() const {
    const net::NetworkClient& network = Network();
    return network.OfflineMode() ? privMode : PrivateBuildingRoom(network);
}

// Null when no player was chosen or the chosen one has left the room. The lookup is repeated on
// each call because a player can leave while the window is open.
const net::RoomPlayer* PlayerWindow::Shown() const {
    return player != 0 ? Network().FindPlayer(player) : nullptr;
}

void PlayerWindow::Colour(const engine::Ref<engine::ui::Image>& icon, bool on) const {
    if (engine::ui::Image* i = icon.Get()) {
        i->SetColor(on ? activeColor : unactiveColor);
    }
}

void PlayerWindow::OnEnable() {
    NetworkHelper::OnEnable();
    // Reset before the early returns, so a window opened by a client that is not master, or with
    // no valid selection, has no target and its controls do nothing.
    init = false;
    player = 0;
    if (!Network().IsMasterClient()) {
        return;
    }
    const PlayersList* list = playersList.Get();
    // selectedPlayer is read only at this point, so the list must set it before it activates the
    // window.
    const net::RoomPlayer* p = list != nullptr ? Network().FindPlayer(list->selectedPlayer) : nullptr;
    if (p == nullptr) {
        return;
    }
    player = p->actorNumber;
    SetText(titleText, StripMarkup(p->nickname));

    const bool priv = PrivateMode();
    for (const engine::ObjectRef& o : rulesToHide) {
        if (engine::Object* obj = o.Get()) {
            obj->SetActive(!priv);
        }
    }
    if (engine::Object* o = privModeProtect.Get()) {
        o->SetActive(priv);
    }
    const PlayersRules* rights = playersRules.Get();
    // If no rules are known for the player, init stays false and the toggles send nothing, but the
    // skin and the object counts are still shown.
    if (const Rules* r = rights != nullptr ? rights->FindRules(player) : nullptr) {
        Colour(inventoryIcon, r->Inventory);
        Colour(chatIcon, r->Chat);
        Colour(destroyIcon, r->Destroy);
        // Without notifying: opening the window sends nothing.
        if (engine::ui::Toggle* t = inventoryToggle.Get()) {
            t->SetIsOnWithoutNotify(r->Inventory);
        }
        if (engine::ui::Toggle* t = chatToggle.Get()) {
            t->SetIsOnWithoutNotify(r->Chat);
        }
        if (engine::ui::Toggle* t = destroyToggle.Get()) {
            t->SetIsOnWithoutNotify(r->Destroy);
        }
        init = true;
    }
    ShowSkin(*p);
    CountObjects();
}

void PlayerWindow::ShowSkin(const net::RoomPlayer& p) {
    // The old model goes first, so the stand carries one at most, and it stays empty if any lookup
    // below fails.
    ClearSkin();
    const net::Value* v = p.customProperties.Find("skin");
    // Has to match the type that PlayerManager publishes. A missing property or one of another
    // type leaves the stand empty.
    const std::int32_t* number = v != nullptr ? v->As<std::int32_t>() : nullptr;
    const ItemData* item = number != nullptr && m_ItemDatabase ? m_ItemDatabase->FindSkin(*number) : nullptr;
    engine::Object* stand = skinStand.Get();
    if (item == nullptr || stand == nullptr) {
        return;
    }
    engine::World& world = GetWorld();
    engine::Object* model = world.Instantiate(item->Shop().m_Object);
    if (model == nullptr) {
        world.GetLog().Warning("PlayerWindow: no display model \"{}\"", item->Shop().m_Object);
        return;
    }
    // At the stand, in the model's own local pose.
    model->GetTransform().SetParent(&stand->GetTransform(), false);
    skin = engine::ObjectRef(*model);
}

void PlayerWindow::ClearSkin() {
    if (engine::Object* s = skin.Get()) {
        GetWorld().Destroy(*s);
    }
    skin = {};
}

void PlayerWindow::CountObjects() {
    const net::NetworkClient& network = Network();
    UpdateObjectsCounter(static_cast<int>(ObjectsCreatedFor(network, "Props", player).size()),
                         static_cast<int>(ObjectsCreatedFor(network, "Vehicle", player).size()));
}

// A negative count leaves its text alone: (3, -1) sets the props to 3 and does not touch the
// vehicles.
void PlayerWindow::UpdateObjectsCounter(int props, int vehicles) {
    if (props >= 0) {
        SetText(propsCountText, std::to_string(props));
    }
    if (vehicles >= 0) {
        SetText(vehiclesCountText, std::to_string(vehicles));
    }
}

void PlayerWindow::OnAfterFrame() {
    if (engine::Object* s = skin.Get()) {
        const float turn = engine::GetInput(GetWorld()).GetAxis("Touch X");
        // The axis value is used as it stands, with the sign reversed: a value of 2 turns the
        // model by -2 about the vertical axis.
        s->GetTransform().Rotate({0.0f, -turn, 0.0f});
    }
}

void PlayerWindow::OnDisable() {
    ClearSkin();
    StopAllRoutines();
    // Toggle events that arrive while the window is closed are ignored from here on, until
    // OnEnable has loaded a player's rights again.
    init = false;
    NetworkHelper::OnDisable();
}

void PlayerWindow::SetInventoryAccess() {
    const engine::ui::Toggle* t = inventoryToggle.Get();
    PlayersRules* rights = playersRules.Get();
    const net::RoomPlayer* p = Shown();
    // init keeps out toggle changes made before the player's rights were loaded. The private mode
    // test stays even though the row is hidden then, because the mode is read afresh on each call.
    if (!init || t == nullptr || rights == nullptr || p == nullptr || !Network().IsMasterClient() ||
        PrivateMode()) {
        return;
    }
    Colour(inventoryIcon, t->IsOn());
    rights->SetInventoryAccess(*p, t->IsOn());
}

void PlayerWindow::SetChatAccess() {
    const engine::ui::Toggle* t = chatToggle.Get();
    PlayersRules* rights = playersRules.Get();
    const net::RoomPlayer* p = Shown();
    // There is no private mode test here: the chat right applies in that mode too, and its row is
    // not among rulesToHide.
    if (!init || t == nullptr || rights == nullptr || p == nullptr || !Network().IsMasterClient()) {
        return;
    }
    Colour(chatIcon, t->IsOn());
    rights->SetChatAccess(*p, t->IsOn());
}

void PlayerWindow::SetDestroyAccess() {
    const engine::ui::Toggle* t = destroyToggle.Get();
    PlayersRules* rights = playersRules.Get();
    const net::RoomPlayer* p = Shown();
    if (!init || t == nullptr || rights == nullptr || p == nullptr || !Network().IsMasterClient() ||
        PrivateMode()) {
        return;
    }
    Colour(destroyIcon, t->IsOn());
    rights->SetDestroyAccess(*p, t->IsOn());
}

std::pair<int, int> PlayerWindow::Remove(std::string_view tag) {
    net::NetworkClient& network = Network();
    // The matches are collected before anything is destroyed, so removing objects cannot disturb
    // the walk through the client's views.
    const std::vector<net::NetworkView*> found = ObjectsCreatedFor(network, tag, player);
    int destroyed = 0;
    for (net::NetworkView* view : found) {
        // A driven vehicle belongs to its driver: it stays, and is still counted.
        if (view->Owner() == nullptr && network.Destroy(*view)) {
            ++destroyed;
        }
    }
    return {static_cast<int>(found.size()), destroyed};
}

void PlayerWindow::RemoveProps() {
    if (Shown() == nullptr || !Network().IsMasterClient() || PrivateMode()) {
        return;
    }
    const auto [found, destroyed] = Remove("Props");
    // Shows what is left without a new search: 5 found and 4 destroyed gives 1. The -1 leaves the
    // vehicle count as it was.
    UpdateObjectsCounter(found - destroyed, -1);
}

void PlayerWindow::RemoveVehicles() {
    if (Shown() == nullptr || !Network().IsMasterClient() || PrivateMode()) {
        return;
    }
    const auto [found, destroyed] = Remove("Vehicle");
    UpdateObjectsCounter(-1, found - destroyed);
}

void PlayerWindow::MakeOwner() {
    const net::RoomPlayer* p = Shown();
    if (p == nullptr || !Network().IsMasterClient()) {
        return;
    }
    // This does not close the window. Once this client is no longer master, the checks in the
    // other actions turn them into no-ops.
    Network().SetMasterClient(*p);
}

void PlayerWindow::Kick() {
    const net::RoomPlayer* p = Shown();
    PlayersList* list = playersList.Get();
    if (p == nullptr || list == nullptr || !Network().IsMasterClient()) {
        return;
    }
    // Copied because p points to a player held by the network client, and closing the window runs
    // other code before the list uses him.
    const net::RoomPlayer kicked = *p;
    GetObject().SetActive(false);
    list->KickPlayer(kicked);
}

// The panel sits inside the player list, so its texts are read again each time the list is shown.
// Without a Client they stay as they were, and an unset nickname shows as empty text.
void PlayerPanel::OnEnable() {
    const Client* client = Client::Instance(GetWorld());
    if (client == nullptr) {
        return;
    }
    if (engine::ui::Text* t = nicknameHolder.Get()) {
        t->SetText(StripMarkup(client->Nickname.value_or("")));
    }
    if (engine::ui::Text* t = identificatorHolder.Get()) {
        t->SetText("ID: " + client->AccountID);
    }
}

}  // namespace game
