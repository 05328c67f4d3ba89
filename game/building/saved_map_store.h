// saved_map_store.h -- the saved-map store of a map scene: saving, overwriting and removing the room's
// arrangement of placed objects on this device, and recreating a chosen one when the room starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/building/saved_map_format.h"
#include "kits/anticheat/protected_value.h"

namespace anticheat {
class ProtectedPrefs;
}

namespace game {

class ItemDatabase;
class SaveManager;

/// One row of the in-room list of saved maps.
class SavedMapEntry : public engine::Component {
public:
    engine::Ref<engine::ui::Text> title;
    engine::Ref<engine::ui::Image> image;
    engine::Ref<engine::ui::Text> date;
    std::string mapName;
    engine::Ref<SaveManager> saveManager;

    void Populate(SaveManager& manager, const std::string& name, const std::string& dateText,
                  const std::string& icon);
    /// The row's overwrite button.
    void SaveMap();
    /// The row's remove button.
    void RemoveMap();
};

/// Lives in every map scene. Only the client that was master when its scene started (the room's creator)
/// is the owner: it alone saves, and it alone recreates the map chosen in the lobby ("LoadMap").
class SaveManager : public engine::Component {
public:
    static constexpr std::size_t MaxNameLength = 32;  // characters (code points)
    static constexpr float RowHeight = 37.0f;

    std::shared_ptr<const ItemDatabase> database;
    /// Icon sprite of each map catalogue element, by element index.
    std::vector<std::string> mapIcons;
    engine::Ref<engine::ui::RectTransform> savedMapsParent;
    /// Builds one list row (with a SavedMapEntry) under its parent.
    std::function<engine::Object&(engine::Object& parent)> savedMapEntry;
    engine::Ref<engine::ui::InputField> mapTitleField;
    engine::ObjectRef saveNewMapWindow;
    engine::ObjectRef overwriteWindow;
    engine::ObjectRef removeWindow;
    engine::Ref<engine::ui::Button> saveMapButton;
    /// The questions of the overwrite and remove windows; they name the map asked about.
    engine::Ref<engine::ui::Text> overwriteQuestion;
    engine::Ref<engine::ui::Text> removeQuestion;
    std::optional<std::string> mapRequest;
    bool inputAnimated = false;
    anticheat::ProtectedBool owner{false};
    /// Locale of the date texts; empty: the device's.
    std::string locale;
    /// Milliseconds since the epoch, for the date texts; empty: the system's calendar clock.
    std::function<double()> clock;
    /// At most this many saved objects are handed to the network per frame while a map loads, and none
    /// while the network still holds that many unsent; the network's own pacing spreads the bytes.
    int objectsPerFrame = 2;
    /// Tells the player a sentence (the map scene wires it to the room log). Used when a saved map loads
    /// with entries that had to be left out.
    std::function<void(const std::string&)> notice;

    void UpdateMapsList();
    void DrawMapListEntry(const std::string& mapID, const std::string& mapDate, const std::string& icon);
    /// Writes the placed objects under mapID and saves the store; false when nothing was written.
    bool SaveMap(const std::string& mapID);
    /// The save window's confirm button; false when the name was refused (the field flashes).
    bool SaveNewMap();
    void OverwriteMapRequest(const std::string& mapID);
    void RemoveMapRequest(const std::string& mapID);
    void OverwriteMap();
    void RemoveMap();
    void RemoveMap(const std::string& mapID);
    /// Starts recreating mapID's objects as room objects over the next frames; false when it has none.
    bool LoadMap(const std::string& mapID);

    /// The saved names, in the order they were first saved.
    std::vector<std::string> SavedNames() const;
    /// Saved objects still waiting to be created.
    std::size_t PendingObjects() const { return m_pending.size() - m_nextPending; }
    /// The objects of the scene a save would write now, in the order it writes them.
    std::vector<SavedObject> CollectObjects() const;
    std::string DateText() const;

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    enum class ListsWrite { Nothing, Written, Refused };
    ListsWrite WriteLists(const std::string& mapID);
    anticheat::ProtectedPrefs& Store() const;
    void Flash();

    std::vector<SavedObject> m_pending;
    std::size_t m_nextPending = 0;
    std::string m_pendingNotice;  ///< told on the next frame, once the room log has started
};

/// Adds the saved-map button, the save window with its list of saved maps, and the overwrite and remove
/// windows to the room canvas "RoomCanvas", wired to a new SaveManager.
SaveManager& BuildSavedMapWindows(engine::World& world, std::vector<std::string> mapIcons);

}  // namespace game
