// lobby_create_room.cpp -- choosing a map (catalogue or saved), the player limit, and creating the room.
#include "game/lobby/lobby_create_room.h"

#include <algorithm>

#include "engine/core/world.h"
#include "game/core/md5.h"
#include "game/core/red_flash.h"
#include "game/core/room_property.h"
#include "game/core/safe_name.h"
#include "game/core/ui_kit.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/map_grid.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/lobby/saved_maps.h"

namespace game {

namespace {

// Turns a map choice and the window's fields into a request for a room. A click on a grid cell or
// a saved-map row ends in selectedMapID, where -1 means there is no map to create on and
// StartServer goes no further. A saved choice also leaves its name under LoadMapKey in the
// protected store, and OpenCreateWindow deletes that key. StartServer checks the name and the
// connection, waits two seconds in CreateAfterDelay, and CreateRoom then reads the map, player
// limit and switches and sends the request.
constexpr float SavedRowHeight = 37.0f;
constexpr engine::Color Gray{0.5f, 0.5f, 0.5f, 1.0f};
constexpr engine::Color White{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

// ---- MapSelectData ----

void MapSelectData::SetData(LobbyMapSelection& grid, std::int32_t id, const std::string& title,
                            const Sprite& icon) {
    // The grid is kept as a reference and looked up again at click time, so a click with no grid
    // behind it does nothing.
    lobbyMapSelection = &grid;
    Fill(id, title, icon, [this] { SelectMapAction(); });
}

void MapSelectData::SelectMapAction() {
    if (LobbyMapSelection* grid = lobbyMapSelection.Get()) {
        grid->SelectMap(*this);
    }
}

// ---- LobbyMapSelection ----

void LobbyMapSelection::OnStart() {
    engine::ui::RectTransform* parent = mapsParent.Get();
    if (!mapDatabase || parent == nullptr) {
        return;
    }
    // SelectMap relies on the order of these buttons: button 0 must belong to id 1, button 1 to id
    // 2, and so on.
    mapButtons = BuildMapGrid<MapSelectData>(*this, *mapDatabase, mapTemplate, *parent);
}

void LobbyMapSelection::SelectMap(MapSelectData& cell) {
    if (LobbyCreateRoom* window = lobbyCreateRoom.Get()) {
        window->SelectMap(cell);
    }
    engine::ui::RectTransform* parent = mapsParent.Get();
    const std::size_t children = parent != nullptr ? parent->GetTransform().ChildCount() : 0;
    // The chosen cell is marked by being disabled. Ids start at 1, so choosing id 3 disables
    // button 2 and enables the others. Both bounds matter: without a parent the child count is 0
    // and no button is touched.
    for (std::size_t i = 0; i < children && i < mapButtons.size(); ++i) {
        if (engine::ui::Button* b = mapButtons[i].Get()) {
            b->SetInteractable(static_cast<std::int32_t>(i) + 1 != cell.Id());
        }
    }
}

void LobbyMapSelection::DeselectAllMaps() {
    // With every button enabled no cell looks chosen. The click handler that DrawMapListEntry adds
    // to saved-map rows calls this.
    for (const auto& button : mapButtons) {
        if (engine::ui::Button* b = button.Get()) {
            b->SetInteractable(true);
        }
    }
}

// ---- SavedMapSelect ----

void SavedMapSelect::Populate(LobbyCreateRoom& window, const std::string& name, const std::string& dateText,
                              const Sprite& icon) {
    lobbyCreateRoom = &window;
    Show(name, dateText, icon);
}

void SavedMapSelect::SelectSavedMap() {
    if (LobbyCreateRoom* window = lobbyCreateRoom.Get()) {
        window->SelectSavedMap(mapName);
    }
}

// ---- LobbyCreateRoom ----

void LobbyCreateRoom::ShowMap(const MapData& map, std::string text) {
    // CreateRoom looks the map up at selectedMapID - 1, so m_Id must be the catalogue position
    // plus one: the map at position 0 needs id 1.
    selectedMapID = map.m_Id;
    if (engine::ui::Image* image = selectedMapImage.Get()) {
        image->SetSprite(map.m_MapIcon.name);
        // Takes off the gray tint that OpenLoadWindow puts on the picture when there are no saved
        // maps.
        image->SetColor(White);
    }
    if (engine::ui::Text* label = selectedMapText.Get()) {
        label->SetText(std::move(text));
    }
}

void LobbyCreateRoom::OpenCreateWindow() {
    engine::World& world = GetWorld();
    if (mapDatabase) {
        // An empty catalogue gives null here, and the earlier selection then stays.
        if (const MapData* first = mapDatabase->At(0)) {
            ShowMap(*first, UpperCase(first->m_MapTitle));
        }
    }
    if (engine::ui::InputField* name = serverName.Get()) {
        name->SetText("Room " + std::to_string(world.Rng().Range(100, 999)));
    }
    // Drops the name an earlier OpenLoadWindow or SelectSavedMap stored, so this window starts
    // without a saved map.
    ProtectedStore(world).DeleteKey(LoadMapKey);
}

void LobbyCreateRoom::OpenLoadWindow() {
    engine::World& world = GetWorld();
    anticheat::ProtectedPrefs& store = ProtectedStore(world);
    const std::vector<std::string> pieces = SavedMapPieces(store);
    FillSavedMapList(pieces);
    if (pieces.empty()) {
        // StartServer refuses to run on -1. The early return is also needed because front() below
        // requires a non-empty vector.
        selectedMapID = -1;
        if (engine::ui::Image* image = selectedMapImage.Get()) {
            image->SetColor(Gray);
        }
        if (engine::ui::Text* label = selectedMapText.Get()) {
            label->SetText("NO SAVED MAPS");
        }
        return;
    }
    const std::string& first = pieces.front();
    SelectSavedMapData(first);
    if (engine::ui::InputField* name = serverName.Get()) {
        name->SetText("Room " + std::to_string(world.Rng().Range(100, 999)));
    }
    // The first saved map counts as chosen on opening, so its name is stored just as a click on
    // its row would store it.
    store.SetString(LoadMapKey, first);
}

void LobbyCreateRoom::ShowSavedMaps() {
    FillSavedMapList(SavedMapPieces(ProtectedStore(GetWorld())));
    if (engine::Object* window = savedMapsWindow.Get()) {
        window->SetActive(true);
    }
}

void LobbyCreateRoom::FillSavedMapList(const std::vector<std::string>& pieces) {
    engine::World& world = GetWorld();
    const anticheat::ProtectedPrefs& store = ProtectedStore(world);
    // The old rows go first, otherwise each opening would add another set below them.
    RemoveRows(savedMapsParent.Get());
    // The last piece gets no row: 3 pieces draw 2 rows. Written as i + 1 < size, the test also
    // holds for an empty vector, where size - 1 would wrap round to a huge number.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string& name = pieces[i];
        // The row borrows the icon of the catalogue map it was saved on; when that map is not
        // found the row is still drawn, with an empty sprite.
        const MapData* map = mapDatabase ? mapDatabase->At(SavedMapLocation(store, name)) : nullptr;
        DrawMapListEntry(name, SavedMapDate(store, name), map != nullptr ? map->m_MapIcon : Sprite{});
    }
    if (engine::ui::RectTransform* parent = savedMapsParent.Get()) {
        parent->SetHeight(SavedRowHeight * static_cast<float>(pieces.size()));
    }
    if (engine::Object* note = noSavedMaps.Get()) {
        note->SetActive(pieces.empty());
    }
}

void LobbyCreateRoom::SelectSavedMapData(const std::string& name) {
    anticheat::ProtectedPrefs& store = ProtectedStore(GetWorld());
    // The saved location is used as a position counted from 0, while selectedMapID counts from 1;
    // ShowMap makes the change by taking the map's m_Id.
    const MapData* map = mapDatabase ? mapDatabase->At(SavedMapLocation(store, name)) : nullptr;
    if (map == nullptr) {
        // A location outside the catalogue (a damaged or foreign store): nothing to create on.
        selectedMapID = -1;
        if (engine::ui::Text* label = selectedMapText.Get()) {
            label->SetText(name);
        }
        return;
    }
    ShowMap(*map, name);
}

void LobbyCreateRoom::SelectMap(const MapSelectData& mapData) {
    // The cell carries id, icon and title itself, so the catalogue is not consulted until
    // CreateRoom.
    selectedMapID = mapData.Id();
    if (engine::ui::Image* image = selectedMapImage.Get()) {
        image->SetSprite(mapData.Icon());
        image->SetColor(White);
    }
    if (engine::ui::Text* label = selectedMapText.Get()) {
        label->SetText(UpperCase(mapData.Title()));
    }
}

void LobbyCreateRoom::SelectSavedMap(const std::string& mapID) {
    ProtectedStore(GetWorld()).SetString(LoadMapKey, mapID);
    SelectSavedMapData(mapID);
    if (engine::Object* window = savedMapsWindow.Get()) {
        window->SetActive(false);
    }
}

void LobbyCreateRoom::DrawMapListEntry(const std::string& mapID, const std::string& mapDate,
                                       const Sprite& icon) {
    engine::ui::RectTransform* parent = savedMapsParent.Get();
    engine::Object* row = GetWorld().Instantiate(savedMapEntry);
    if (row == nullptr) {
        return;
    }
    if (SavedMapSelect* entry = row->GetComponent<SavedMapSelect>()) {
        entry->Populate(*this, mapID, mapDate, icon);
    }
    LobbyMapSelection* grid = mapSelection.Get();
    if (engine::ui::Button* button = row->GetComponent<engine::ui::Button>(); button && grid) {
        // A saved map replaces the grid's choice, so a click on the row also clears the mark on
        // the grid's cell.
        ui_kit::OnClick(*button, *grid, [](LobbyMapSelection& g) { g.DeselectAllMaps(); });
    }
    if (parent != nullptr) {
        row->GetTransform().SetParent(&parent->GetTransform(), false);
        // Named after SetParent, so the count already includes this row.
        row->SetName("Saved " + std::to_string(parent->GetTransform().ChildCount()));
    }
}

void LobbyCreateRoom::ChangeMaxPlayers() {
    const engine::ui::Slider* slider = maxPlayersSlider.Get();
    if (slider == nullptr) {
        return;
    }
    // Truncate (7.9 gives 7); the float is bounded first so the cast is defined for any slider range.
    const float value = std::clamp(slider->Value(), 0.0f, 255.0f);
    const auto cut = static_cast<std::uint8_t>(value);
    // The room takes 2 to 16 players whatever the slider's range: 1.6 is cut to 1 and raised to 2,
    // 40 is lowered to 16.
    maxPlayers = std::clamp<std::uint8_t>(cut, 2, 16);
    if (engine::ui::Text* label = maxPlayersValue.Get()) {
        label->SetText(std::to_string(maxPlayers));
    }
}

void LobbyCreateRoom::StartServer() {
    if (selectedMapID == -1) {
        return;
    }
    engine::ui::InputField* name = serverName.Get();
    // The name is listed to everyone: markup and invisible characters go, and what is left must fit.
    const std::string cleaned =
        name != nullptr ? SafeName(name->GetText(), MaxRoomNameBytes + 1) : std::string();
    if (cleaned.empty() || cleaned.size() > MaxRoomNameBytes) {
        if (!cleaned.empty()) {
            if (LobbyManager* lobby = lobbyManager.Get()) {
                lobby->ShowError(RoomNameTooLongText);
            }
        }
        // StartRedFlash is given this same flag, and no second flash is started while it is set.
        if (!inputAnimated) {
            FieldError();
        }
        return;
    }
    if (!net::GetNetwork(GetWorld()).IsConnected()) {
        if (LobbyManager* lobby = lobbyManager.Get()) {
            lobby->ShowError("Connection state: Disconnected");
        }
        return;
    }
    if (engine::Object* loading = loadingUI.Get()) {
        loading->SetActive(true);
    }
    // The advert waits for the room to take the player: a refused name is told at once, without one.
    if (LobbyManager* lobby = lobbyManager.Get()) {
        lobby->AdvertWhenInRoom(requestInterstitial);
    }
    const engine::ui::InputField* password = passwordField.Get();
    // Name and digest are taken now, so editing the fields during the delay does not change them.
    StartRoutine(CreateAfterDelay(cleaned, Md5Sum(password != nullptr ? password->GetText() : "")));
}

// The parameters are taken by value because the routine outlives StartServer's locals; references
// would dangle after the wait.
engine::Routine LobbyCreateRoom::CreateAfterDelay(std::string name, std::optional<std::string> password) {
    co_await engine::WaitSeconds(2.0);
    CreateRoom(name, password);
}

void LobbyCreateRoom::CreateRoom(const std::string& name, const std::optional<std::string>& password) {
    engine::World& world = GetWorld();
    const MapData* map = mapDatabase ? mapDatabase->At(selectedMapID - 1) : nullptr;
    if (map == nullptr) {
        world.GetLog().Error("No map {} in the catalogue; the room is not created.", selectedMapID);
        return;
    }
    net::RoomOptions options;
    options.maxPlayers = maxPlayers;
    options.properties.Set(RoomProperty::MapIndex, std::int32_t{selectedMapID});
    if (password) {
        // The digest goes to the server only; the room lists a marker so the lobby can show the lock.
        options.properties.Set(RoomProperty::Password, std::string(RoomProperty::PasswordMarker));
    }
    options.properties.Set(RoomProperty::Map, map->m_MapTitle);
    // Stored as bool because the room list reads these with As<bool>(); a missing toggle counts as
    // off.
    options.properties.Set(RoomProperty::PVP, pvpToggle ? pvpToggle->IsOn() : false);
    options.properties.Set(RoomProperty::Priv, privToggle ? privToggle->IsOn() : false);
    // These are the keys a lobby row reads. MapIndex is set on the room but is not among the
    // listed ones.
    options.lobbyListedKeys = {RoomProperty::Map, RoomProperty::Password, RoomProperty::PVP,
                               RoomProperty::Priv};
    net::GetNetwork(world).CreateRoom(name, options, MultiplayerConnector::Lobby(world),
                                      password.value_or(std::string()));
}

std::optional<std::string> LobbyCreateRoom::Md5Sum(std::string_view strToEncrypt) {
    // The game:: prefix is needed: without it the member would call itself without end.
    return game::Md5Sum(strToEncrypt);
}

void LobbyCreateRoom::FieldError() {
    StartRedFlash(*this, serverName.Get(), inputAnimated);
}

}  // namespace game
