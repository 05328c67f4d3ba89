// singleplayer_manager.h -- the single-player panel: takes the client offline and opens a one-player room on
// a catalogue map or on the map of a saved arrangement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/lobby/map_grid.h"
#include "game/maps/map_database.h"
#include "net/client/network_callbacks.h"

namespace game {

// Declares the components behind the single-player panel. Cells and their grid refer to each
// other, as do saved rows and their list, so these forward declarations let either side name the
// other. A click travels from the cell or row to its owner, which passes on or stores the chosen
// map, and PreCreateRoom then opens a room with it. Parents, templates and databases have to be
// set before OnStart, which builds the entries from them.
class SingleMapSelection;
class SingleMapSelectData;
class SingleSavedMaps;

/// Waits 2 seconds, then join-or-creates an unnamed one-player room carrying only "MI" = mapId.
engine::Routine CreateSingleplayerRoom(engine::World& world, std::int32_t mapId);

class SingleplayerManager : public net::NetworkCallbacks {
public:
    // Agrees with the grid, which starts with its first button disabled as the chosen one; change
    // both together.
    std::int32_t selectedMapID = 1;

    void PreCreateRoom();
    /// A grid cell's click.
    void SelectMap(const SingleMapSelectData& cell);
    void OnConnectedToMaster() override;

protected:
    void OnEnable() override;
};

class SingleMapSelectData : public MapCellData {
public:
    engine::Ref<SingleMapSelection> singleMapSelection;
    void SetData(SingleMapSelection& grid, std::int32_t id, const std::string& title, const Sprite& icon);
};

class SingleMapSelection : public engine::Component {
public:
    engine::Ref<SingleplayerManager> singleplayerManager;
    engine::Ref<engine::ui::RectTransform> mapsParent;
    std::string mapTemplate = "Single/MapCell";
    std::shared_ptr<const MapDatabase> mapDatabase;
    // Index i stands for map id i + 1, an order that SelectMap depends on.
    std::vector<engine::Ref<engine::ui::Button>> mapButtons;

    void SelectMap(const SingleMapSelectData& cell);

protected:
    void OnStart() override;
};

class SavedMapSingle : public SavedMapRow {
public:
    engine::Ref<engine::ui::Button> button;
    // The row's index in the list's mapButtons, not a map id.
    std::int32_t id = 0;
    engine::Ref<SingleSavedMaps> savedMapsManager;

    void Populate(std::int32_t position, SingleSavedMaps& list, const std::string& name,
                  const std::string& dateText, const Sprite& icon);
    void SelectSavedMap();
};

class SingleSavedMaps : public engine::Component {
public:
    engine::Ref<engine::ui::RectTransform> savedMapsParent;
    std::string savedMapEntry = "Single/SavedMapEntry";
    std::shared_ptr<const MapDatabase> mapDatabase;
    // Enabled by SelectSavedMap; no method of this class disables it again.
    engine::Ref<engine::ui::Button> loadButton;
    /// Shown over the list while nothing is saved.
    engine::ObjectRef noSavedMaps;
    // One slot per piece of the saved list, so the slot for the empty last piece holds no button.
    std::vector<engine::Ref<engine::ui::Button>> mapButtons;
    // Becomes -1 when nothing is saved or the stored location is outside the catalogue.
    std::int32_t selectedMapID = 1;
    // Index of the last chosen row, kept so that its button can be enabled again when another is
    // picked.
    std::int32_t selButtonID = 0;

    void PreCreateRoom();
    void LoadCancel();
    void SelectSavedMap(std::int32_t position, const std::string& name);
    void DrawMapListEntry(std::int32_t position, const std::string& name, const std::string& dateText,
                          const Sprite& icon);

protected:
    void OnStart() override;

private:
    std::int32_t MapIdOf(const std::string& name) const;
};

}  // namespace game
