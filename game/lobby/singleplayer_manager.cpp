// singleplayer_manager.cpp -- offline rooms, the single-player map grid and the saved-map list.
#include "game/lobby/singleplayer_manager.h"

#include "engine/core/world.h"
#include "game/core/room_property.h"
#include "game/lobby/map_grid.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/lobby/saved_maps.h"
#include "net/client/network_client.h"

namespace game {

namespace {

// Offers two ways to choose a map, a catalogue grid and a list of saved maps, which end in the
// same coroutine opening a one-player room. Enabling the manager first puts the network into
// offline mode. A grid click goes from the cell to its grid, which passes the choice to the
// manager and updates its buttons. The saved list keeps its own chosen id and also writes the
// chosen name to the protected store under LoadMapKey.
constexpr float SavedRowHeight = 37.0f;

}  // namespace

engine::Routine CreateSingleplayerRoom(engine::World& world, std::int32_t mapId) {
    // mapId was copied into the coroutine when it was started, so a click during the wait no
    // longer changes the room's map. The world is held by reference and must outlive the wait.
    co_await engine::WaitSeconds(2.0);
    net::RoomOptions options;
    options.maxPlayers = 1;
    options.properties.Set(RoomProperty::MapIndex, std::int32_t{mapId});
    net::GetNetwork(world).JoinOrCreateRoom("", options, MultiplayerConnector::Lobby(world));
}

// ---- SingleplayerManager ----

void SingleplayerManager::OnEnable() {
    NetworkCallbacks::OnEnable();
    engine::World& world = GetWorld();
    // Disconnect has to come first: it also ends offline mode, so in the reverse order it would
    // undo the switch below.
    MultiplayerConnector::Instance(world).Disconnect();
    net::GetNetwork(world).SetOfflineMode(true);
}

void SingleplayerManager::OnConnectedToMaster() {
    GetWorld().GetLog().Info("offline enabled");
}

void SingleplayerManager::SelectMap(const SingleMapSelectData& cell) {
    selectedMapID = cell.Id();
}

void SingleplayerManager::PreCreateRoom() {
    StartRoutine(CreateSingleplayerRoom(GetWorld(), selectedMapID));
}

// ---- SingleMapSelectData ----

void SingleMapSelectData::SetData(SingleMapSelection& grid, std::int32_t id, const std::string& title,
                                  const Sprite& icon) {
    // Stored before Fill installs the click handler, which looks the grid up again on each click
    // and does nothing if it gets null.
    singleMapSelection = &grid;
    Fill(id, title, icon, [this] {
        if (SingleMapSelection* g = singleMapSelection.Get()) {
            g->SelectMap(*this);
        }
    });
}

// ---- SingleMapSelection ----

void SingleMapSelection::OnStart() {
    engine::ui::RectTransform* parent = mapsParent.Get();
    // Leaving here keeps mapButtons empty, which the loop in SelectMap tolerates.
    if (!mapDatabase || parent == nullptr) {
        return;
    }
    mapButtons = BuildMapGrid<SingleMapSelectData>(*this, *mapDatabase, mapTemplate, *parent);
    // The default map id is 1: its button starts disabled as the chosen one.
    if (!mapButtons.empty()) {
        if (engine::ui::Button* first = mapButtons.front().Get()) {
            first->SetInteractable(false);
        }
    }
}

void SingleMapSelection::SelectMap(const SingleMapSelectData& cell) {
    if (SingleplayerManager* manager = singleplayerManager.Get()) {
        manager->SelectMap(cell);
    }
    for (std::size_t i = 0; i < mapButtons.size(); ++i) {
        if (engine::ui::Button* b = mapButtons[i].Get()) {
            // Relies on button i showing map id i + 1. For cell id 3, index 2 compares 3 with 3
            // and is disabled, while the others are enabled again.
            b->SetInteractable(static_cast<std::int32_t>(i) + 1 != cell.Id());
        }
    }
}

// ---- SavedMapSingle ----

void SavedMapSingle::Populate(std::int32_t position, SingleSavedMaps& list, const std::string& name,
                              const std::string& dateText, const Sprite& icon) {
    id = position;
    savedMapsManager = &list;
    Show(name, dateText, icon);
}

void SavedMapSingle::SelectSavedMap() {
    if (SingleSavedMaps* list = savedMapsManager.Get()) {
        list->SelectSavedMap(id, mapName);
    }
}

// ---- SingleSavedMaps ----

std::int32_t SingleSavedMaps::MapIdOf(const std::string& name) const {
    // The store holds a catalogue element index and not a map id, hence the lookup. A name without
    // a stored location falls to element 0.
    const MapData* map =
        mapDatabase ? mapDatabase->At(SavedMapLocation(ProtectedStore(GetWorld()), name)) : nullptr;
    // A location outside the catalogue gives -1, which the joined-room check turns back to the menu.
    return map != nullptr ? map->m_Id : -1;
}

void SingleSavedMaps::OnStart() {
    engine::World& world = GetWorld();
    anticheat::ProtectedPrefs& store = ProtectedStore(world);
    const std::vector<std::string> pieces = SavedMapPieces(store);
    if (engine::Object* note = noSavedMaps.Get()) {
        note->SetActive(pieces.empty());
    }
    if (pieces.empty()) {
        // Replaces the field's default of 1, so that with nothing saved a later PreCreateRoom does
        // not ask for map 1.
        selectedMapID = -1;
        return;
    }
    // The first saved map is preselected and its name stored, so PreCreateRoom has a matching pair
    // even before a row is clicked.
    selectedMapID = MapIdOf(pieces.front());
    store.SetString(LoadMapKey, pieces.front());

    // Sized before the rows are drawn, because DrawMapListEntry stores a button only at a position
    // that already exists.
    mapButtons.assign(pieces.size(), {});
    RemoveRows(savedMapsParent.Get());
    // Skips the empty last piece: "A/B/" has three pieces and gives two rows. Adding to p avoids a
    // subtraction that could wrap in unsigned arithmetic.
    for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
        const std::string& name = pieces[p];
        const MapData* map = mapDatabase ? mapDatabase->At(SavedMapLocation(store, name)) : nullptr;
        DrawMapListEntry(static_cast<std::int32_t>(p), name, SavedMapDate(store, name),
                         map != nullptr ? map->m_MapIcon : Sprite{});
    }
    if (engine::ui::RectTransform* parent = savedMapsParent.Get()) {
        // The empty piece counts here too, so two saved maps give 3 * 37 = 111 units, one row more
        // than is drawn.
        parent->SetHeight(SavedRowHeight * static_cast<float>(pieces.size()));
    }
}

void SingleSavedMaps::DrawMapListEntry(std::int32_t position, const std::string& name,
                                       const std::string& dateText, const Sprite& icon) {
    engine::Object* row = GetWorld().Instantiate(savedMapEntry);
    if (row == nullptr) {
        return;
    }
    SavedMapSingle* entry = row->GetComponent<SavedMapSingle>();
    if (entry != nullptr) {
        entry->Populate(position, *this, name, dateText, icon);
    }
    if (engine::ui::RectTransform* parent = savedMapsParent.Get()) {
        row->GetTransform().SetParent(&parent->GetTransform(), false);
        // The count is taken after the row has joined the parent, so in an empty parent the first
        // row is "Saved 1".
        row->SetName("Saved " + std::to_string(parent->GetTransform().ChildCount()));
    }
    // A row that fails this test still shows, but selecting cannot change its button's state.
    if (position >= 0 && static_cast<std::size_t>(position) < mapButtons.size() && entry != nullptr) {
        mapButtons[static_cast<std::size_t>(position)] = entry->button;
    }
}

void SingleSavedMaps::SelectSavedMap(std::int32_t position, const std::string& name) {
    ProtectedStore(GetWorld()).SetString(LoadMapKey, name);
    selectedMapID = MapIdOf(name);
    // Both indices go through this check, since selButtonID is 0 even when the list has no
    // buttons.
    auto button = [&](std::int32_t p) -> engine::ui::Button* {
        if (p < 0 || static_cast<std::size_t>(p) >= mapButtons.size()) {
            return nullptr;
        }
        return mapButtons[static_cast<std::size_t>(p)].Get();
    };
    if (engine::ui::Button* b = button(position)) {
        b->SetInteractable(false);
    }
    // A repeated click on the chosen row must skip this, or it would enable the button that was
    // just disabled.
    if (position != selButtonID) {
        if (engine::ui::Button* b = button(selButtonID)) {
            b->SetInteractable(true);
        }
    }
    selButtonID = position;
    if (engine::ui::Button* load = loadButton.Get()) {
        load->SetInteractable(true);
    }
}

void SingleSavedMaps::LoadCancel() {
    // Only the stored name is removed; selectedMapID and the button states keep the last choice.
    ProtectedStore(GetWorld()).DeleteKey(LoadMapKey);
}

void SingleSavedMaps::PreCreateRoom() {
    StartRoutine(CreateSingleplayerRoom(GetWorld(), selectedMapID));
}

}  // namespace game
