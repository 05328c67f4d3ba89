// lobby_create_room.h -- the room creation window: name, player limit, password, a catalogue or saved map,
// combat and private building switches; and its map grid and saved-map rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/lobby/map_grid.h"
#include "game/maps/map_database.h"

namespace game {

class LobbyManager;
class LobbyCreateRoom;
class LobbyMapSelection;

/// One cell of the map grid.
class MapSelectData : public MapCellData {
public:
    engine::Ref<LobbyMapSelection> lobbyMapSelection;

    /// Fills the cell (title upper-cased) and makes its click select it in the grid.
    void SetData(LobbyMapSelection& grid, std::int32_t id, const std::string& title, const Sprite& icon);
    void SelectMapAction();
};

/// The map grid of the creation window: one cell per catalogue map.
class LobbyMapSelection : public engine::Component {
public:
    engine::Ref<LobbyCreateRoom> lobbyCreateRoom;
    engine::Ref<engine::ui::RectTransform> mapsParent;
    std::string mapTemplate = "Lobby/MapCell";
    std::shared_ptr<const MapDatabase> mapDatabase;
    std::vector<engine::Ref<engine::ui::Button>> mapButtons;

    void SelectMap(MapSelectData& cell);
    void DeselectAllMaps();

protected:
    void OnStart() override;
};

/// One row of the saved-map list.
class SavedMapSelect : public SavedMapRow {
public:
    engine::Ref<LobbyCreateRoom> lobbyCreateRoom;

    void Populate(LobbyCreateRoom& window, const std::string& name, const std::string& dateText,
                  const Sprite& icon);
    void SelectSavedMap();
};

class LobbyCreateRoom : public engine::Component {
public:
    /// The server's bound on a room name, in bytes of UTF-8.
    static constexpr std::size_t MaxRoomNameBytes = 64;
    static constexpr const char* RoomNameTooLongText = "The room name is too long.";

    // Scene references.
    engine::Ref<LobbyManager> lobbyManager;
    engine::Ref<engine::ui::InputField> serverName;
    engine::Ref<engine::ui::Slider> maxPlayersSlider;
    engine::Ref<engine::ui::Text> maxPlayersValue;
    engine::Ref<engine::ui::Toggle> passwordToggle;
    engine::Ref<engine::ui::InputField> passwordField;
    engine::Ref<engine::ui::Image> selectedMapImage;
    engine::Ref<engine::ui::Text> selectedMapText;
    engine::ObjectRef savedMapsWindow;
    engine::Ref<engine::ui::RectTransform> savedMapsParent;
    /// Shown over the saved-map list while it is empty.
    engine::ObjectRef noSavedMaps;
    /// The window's map grid; choosing a saved map leaves none of its cells chosen.
    engine::Ref<LobbyMapSelection> mapSelection;
    std::string savedMapEntry = "Lobby/SavedMapEntry";
    engine::ObjectRef loadingUI;
    engine::Ref<engine::ui::Toggle> pvpToggle;
    engine::Ref<engine::ui::Toggle> privToggle;
    std::shared_ptr<const MapDatabase> mapDatabase;
    /// Asks for an interstitial advert before creating; none wired while adverts are not in the game.
    std::function<void()> requestInterstitial;

    // State.
    std::uint8_t maxPlayers = 8;
    std::int32_t selectedMapID = 1;
    bool inputAnimated = false;

    void OpenCreateWindow();
    void OpenLoadWindow();
    /// The window's own saved-map button: lists the saved maps and shows the list; the choice is the row's.
    void ShowSavedMaps();
    void SelectMap(const MapSelectData& mapData);
    void SelectSavedMap(const std::string& mapID);
    void ChangeMaxPlayers();
    void StartServer();
    /// password: the digest, or none for a room without password.
    void CreateRoom(const std::string& name, const std::optional<std::string>& password);
    static std::optional<std::string> Md5Sum(std::string_view strToEncrypt);
    void FieldError();
    void DrawMapListEntry(const std::string& mapID, const std::string& mapDate, const Sprite& icon);

private:
    /// Redraws the saved-map list from the pieces of "SAVEDMAPS".
    void FillSavedMapList(const std::vector<std::string>& pieces);
    void ShowMap(const MapData& map, std::string text);
    /// Takes the saved map's catalogue map into the selection, showing the saved name as stored.
    void SelectSavedMapData(const std::string& name);
    engine::Routine CreateAfterDelay(std::string name, std::optional<std::string> password);
};

}  // namespace game
