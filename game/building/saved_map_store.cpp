// saved_map_store.cpp -- the saved-map store: its keys in the protected store, its windows, and the paced
// recreation of a saved map at room start.
#include "game/building/saved_map_store.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "game/building/item_database.h"
#include "game/building/object_data.h"
#include "game/core/red_flash.h"
#include "game/core/safe_name.h"
#include "game/core/ui_kit.h"
#include "game/startup/protected_store.h"
#include "kits/anticheat/protected_prefs.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Keeps named arrangements of placed objects in the protected store and rebuilds a chosen one in a
// room. Saving walks from the window buttons through SaveManager to CollectObjects and WriteLists,
// which put five parallel text lists under keys made of a prefix and the map name. Loading runs
// the other way: OnStart passes the stored request to LoadMap, which parses the lists into a
// queue, and OnFrame drains that queue a few objects at a time. Overwriting and removing take two
// steps, with the asked-about name parked in mapRequest until the confirm button is pressed.
constexpr const char* SavedMapsKey = "SAVEDMAPS";
constexpr const char* LoadMapKey = "LoadMap";
constexpr const char* LocationPrefix = "SAVEDMAPLOC";
constexpr const char* DatePrefix = "SAVEDMAPDATE";
constexpr const char* IdsPrefix = "OBJID";
constexpr const char* ItemsPrefix = "OBJITEM";
constexpr const char* CategoriesPrefix = "OBJCAT";
constexpr const char* PositionsPrefix = "OBJPOS";
constexpr const char* RotationsPrefix = "OBJROT";
// The per-map keys that removal and the rollback of a failed save delete. A new per-map key has to
// be added here too, or its value outlives the map and turns up again under a later map of the
// same name.
constexpr const char* AllPrefixes[] = {IdsPrefix,       ItemsPrefix,    CategoriesPrefix, PositionsPrefix,
                                       RotationsPrefix, LocationPrefix, DatePrefix};

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. The two bytes
// C3 A9 (é) count as 1, because A9 & 0xC0 is 0x80, so the name limit treats accented and plain
// letters alike.
std::size_t CodePoints(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(engine::Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace

// ---- SavedMapEntry ----

void SavedMapEntry::Populate(SaveManager& manager, const std::string& name, const std::string& dateText,
                             const std::string& icon) {
    if (engine::ui::Text* t = title.Get()) {
        t->SetText(name);
    }
    if (engine::ui::Text* d = date.Get()) {
        d->SetText(dateText);
    }
    if (engine::ui::Image* i = image.Get()) {
        i->SetSprite(icon);
    }
    // The row keeps the name itself, since it is also the key suffix that the buttons hand back to
    // the manager.
    mapName = name;
    saveManager = engine::Ref<SaveManager>(manager);
}

// Changes nothing yet: it only has the manager open its question window. The manager is looked up
// at click time, so a row whose manager is gone does nothing.
void SavedMapEntry::SaveMap() {
    if (SaveManager* m = saveManager.Get()) {
        m->OverwriteMapRequest(mapName);
    }
}

void SavedMapEntry::RemoveMap() {
    if (SaveManager* m = saveManager.Get()) {
        m->RemoveMapRequest(mapName);
    }
}

// ---- SaveManager ----

anticheat::ProtectedPrefs& SaveManager::Store() const {
    return GetProtectedPrefs(GetWorld());
}

// The master role is read once, at scene start. A client that becomes master later gets neither
// the owner flag nor the load request from here.
void SaveManager::OnStart() {
    engine::World& world = GetWorld();
    net::NetworkClient& network = net::GetNetwork(world);
    anticheat::ProtectedPrefs& store = Store();
    if (network.IsMasterClient()) {
        const std::string request = store.GetString(LoadMapKey);
        if (!request.empty()) {
            // This only fills the queue; the objects are created by OnFrame. An unknown or empty
            // map returns false and the room simply starts without saved objects.
            LoadMap(request);
        }
        owner = true;
        if (engine::ui::Button* b = saveMapButton.Get()) {
            b->SetInteractable(true);
        }
    } else {
        // A client entering someone else's room drops its own pending request. Left in place, it
        // would fill the next room this device starts as master.
        store.DeleteKey(LoadMapKey);
        store.Save();
    }
    UpdateMapsList();
}

// Every stored name ends with a slash, so "A/B/" splits into "A", "B" and an empty last piece,
// which is dropped here. The order of the string is the order of saving.
std::vector<std::string> SaveManager::SavedNames() const {
    std::vector<std::string> names;
    const std::string all = Store().GetString(SavedMapsKey);
    for (std::string_view piece : SplitPieces(all, '/')) {
        if (!piece.empty()) {
            names.emplace_back(piece);
        }
    }
    return names;
}

// Rebuilds the whole list from the store instead of patching rows, so it must be called after any
// change to the names, dates or locations.
void SaveManager::UpdateMapsList() {
    engine::ui::RectTransform* parent = savedMapsParent.Get();
    if (parent == nullptr) {
        return;
    }
    // Detached first: the rows go at the end of the frame, the list is rebuilt now.
    const std::vector<engine::Transform*> rows = parent->GetObject().GetTransform().Children();
    for (engine::Transform* row : rows) {
        row->SetParent(nullptr, false);
        GetWorld().Destroy(row->GetObject());
    }
    const anticheat::ProtectedPrefs& store = Store();
    const std::vector<std::string> names = SavedNames();
    for (const std::string& name : names) {
        const std::int32_t location = store.GetInt(LocationPrefix + name, 0);
        // The stored index is checked against the icon list before use, so a location outside it
        // gives a row with an empty sprite name instead of an out-of-range read.
        const bool known = location >= 0 && static_cast<std::size_t>(location) < mapIcons.size();
        DrawMapListEntry(name, store.GetString(DatePrefix + name),
                         known ? mapIcons[static_cast<std::size_t>(location)] : std::string{});
    }
    // One row more than there are names: 3 maps give 4 * 37 = 148. An empty list collapses to 0.
    parent->SetHeight(names.empty() ? 0.0f : RowHeight * static_cast<float>(names.size() + 1));
}

void SaveManager::DrawMapListEntry(const std::string& mapID, const std::string& mapDate,
                                   const std::string& icon) {
    engine::ui::RectTransform* parent = savedMapsParent.Get();
    if (parent == nullptr || !savedMapEntry) {
        return;
    }
    engine::Object& row = savedMapEntry(parent->GetObject());
    if (SavedMapEntry* entry = row.GetComponent<SavedMapEntry>()) {
        entry->Populate(*this, mapID, mapDate, icon);
    }
}

// Props come first, then vehicles, and this order becomes the element order of the saved lists.
std::vector<SavedObject> SaveManager::CollectObjects() const {
    engine::World& world = GetWorld();
    std::vector<SavedObject> objects;
    for (const char* tag : {"Props", "Vehicle"}) {
        for (engine::Object* object : world.FindAllWithTag(tag)) {
            // Preview copies carry the item's look but no network identity; only placed objects are saved.
            const net::NetworkView* view = object->GetComponent<net::NetworkView>();
            if (view == nullptr || !view->IsInstantiated()) {
                continue;
            }
            const ObjectData* data = object->GetComponent<ObjectData>();
            if (data == nullptr) {
                world.GetLog().Info("Component not found.");
                continue;
            }
            const engine::Transform& t = object->GetTransform();
            const engine::Vec3 position = t.Position();
            const engine::Quat rotation = t.Rotation();
            // Applies the catalogue rule that reading also applies, so an entry is not written
            // only to be rejected on load. Without a database the catalogue test is skipped, but
            // the pose must still be finite.
            if (!Finite(position) || !Finite(rotation) ||
                (database && database->FindPlaceable(data->categoryID, data->itemID) == nullptr)) {
                world.GetLog().Warning(
                    "Saved map: object {} ({}, {}) left out: no placeable item or no finite pose",
                    object->Name(), data->categoryID, data->itemID);
                continue;
            }
            objects.push_back({data->categoryID, data->itemID, position, rotation});
        }
    }
    return objects;
}

// Separates an empty scene from a refusing store, because SaveNewMap accepts the first and rolls
// back on the second.
SaveManager::ListsWrite SaveManager::WriteLists(const std::string& mapID) {
    const std::vector<SavedObject> objects = CollectObjects();
    if (objects.empty()) {
        return ListsWrite::Nothing;  // an overwritten map keeps its earlier objects
    }
    const SavedMapLists lists = WriteSavedObjects(objects);
    anticheat::ProtectedPrefs& store = Store();
    // The chain stops at the first refused key, so Written means that all five lists were
    // accepted. They are useful only together, since element k of each describes the same object.
    if (store.SetString(IdsPrefix + mapID, lists.ids) && store.SetString(ItemsPrefix + mapID, lists.items) &&
        store.SetString(CategoriesPrefix + mapID, lists.categories) &&
        store.SetString(PositionsPrefix + mapID, lists.positions) &&
        store.SetString(RotationsPrefix + mapID, lists.rotations)) {
        return ListsWrite::Written;
    }
    GetWorld().GetLog().Warning("Saved map {}: the store refused its object lists", net::EscapeForLog(mapID));
    return ListsWrite::Refused;
}

// Writes the object lists alone; the name, date and location are the callers' work. False covers
// an empty name, a client that is not the owner, an empty scene and a refused write.
bool SaveManager::SaveMap(const std::string& mapID) {
    if (mapID.empty() || !owner.Get()) {
        return false;
    }
    const bool written = WriteLists(mapID) == ListsWrite::Written;
    Store().Save();
    UpdateMapsList();
    return written;
}

void SaveManager::Flash() {
    StartRedFlash(*this, mapTitleField.Get(), inputAnimated);
}

// Checks the typed name, writes the map's data and then lists the name. A bad name or a refusing
// store flashes the field and leaves the window open with the text still in it.
bool SaveManager::SaveNewMap() {
    engine::ui::InputField* field = mapTitleField.Get();
    if (field == nullptr || !owner.Get()) {
        return false;
    }
    const std::string name = field->GetText();
    const std::vector<std::string> names = SavedNames();
    // A slash would split the name in two when the list is read back. The duplicate test is an
    // exact comparison, so "Base" and "base" are two maps.
    if (name.empty() || name.find('/') != std::string::npos || CodePoints(name) > MaxNameLength ||
        std::find(names.begin(), names.end(), name) != names.end()) {
        Flash();
        return false;
    }
    anticheat::ProtectedPrefs& store = Store();
    // Scene indices run one ahead of the icon list: scene 3 is stored as 2 and later picks
    // mapIcons[2].
    const int location = GetWorld().Scenes().ActiveSceneIndex() - 1;
    // The name joins the list last, so a list entry always has its data behind it; one save writes it all.
    store.SetInt(LocationPrefix + name, location);
    store.SetString(DatePrefix + name, DateText());
    // Only Refused fails the save. With nothing placed, the name is still listed but has no object
    // lists, and a later LoadMap finds nothing to create. The name list is written only if the
    // object lists were not refused: "A/" plus "B" becomes "A/B/".
    if (WriteLists(name) == ListsWrite::Refused ||
        !store.SetString(SavedMapsKey, store.GetString(SavedMapsKey) + name + "/")) {
        // Undoes a partial write. The name was checked above to be absent from the list, so these
        // deletions cannot hit another listed map.
        for (const char* prefix : AllPrefixes) {
            store.DeleteKey(prefix + name);
        }
        store.Save();
        Flash();
        return false;
    }
    store.Save();
    UpdateMapsList();
    if (engine::Object* w = saveNewMapWindow.Get()) {
        w->SetActive(false);
    }
    field->SetText("");
    return true;
}

// Parks the name and shows the question; OverwriteMap does the work on confirmation. A second
// request before that replaces the first, and the question text changes with it.
void SaveManager::OverwriteMapRequest(const std::string& mapID) {
    mapRequest = mapID;
    if (engine::ui::Text* q = overwriteQuestion.Get()) {
        q->SetText("Replace the saved map \"" + mapID + "\"?");
    }
    if (engine::Object* w = overwriteWindow.Get()) {
        w->SetActive(true);
    }
}

void SaveManager::RemoveMapRequest(const std::string& mapID) {
    mapRequest = mapID;
    if (engine::ui::Text* q = removeQuestion.Get()) {
        q->SetText("Remove the saved map \"" + mapID + "\"?");
    }
    if (engine::Object* w = removeWindow.Get()) {
        w->SetActive(true);
    }
}

void SaveManager::OverwriteMap() {
    // Taking the request out empties it, so a second click on the confirm button finds nothing to
    // do.
    const std::optional<std::string> request = std::exchange(mapRequest, std::nullopt);
    if (engine::Object* w = overwriteWindow.Get()) {
        w->SetActive(false);
    }
    if (!request || !owner.Get()) {
        return;
    }
    // The date goes in before SaveMap, which redraws the list and so already shows the new one.
    Store().SetString(DatePrefix + *request, DateText());
    SaveMap(*request);
    Store().Save();
    UpdateMapsList();
}

void SaveManager::RemoveMap() {
    const std::optional<std::string> request = std::exchange(mapRequest, std::nullopt);
    if (engine::Object* w = removeWindow.Get()) {
        w->SetActive(false);
    }
    // Without a parked request the window just closes. With one, the overload that takes a name
    // does the removal.
    if (request) {
        RemoveMap(*request);
    }
}

// Rebuilds the name list without this map, so "A/B/C/" without B becomes "A/C/". A name that is
// not listed leaves the list as it was, and its keys are deleted all the same.
void SaveManager::RemoveMap(const std::string& mapID) {
    if (mapID.empty()) {
        return;
    }
    anticheat::ProtectedPrefs& store = Store();
    std::string kept;
    for (const std::string& name : SavedNames()) {
        if (name != mapID) {
            kept += name + "/";
        }
    }
    // One save writes the shorter list and the deletions together.
    store.SetString(SavedMapsKey, kept);
    for (const char* prefix : AllPrefixes) {
        store.DeleteKey(prefix + mapID);
    }
    store.Save();
    UpdateMapsList();
}

// Parses the lists and replaces the whole queue, dropping whatever an earlier load had not yet
// created. Nothing is sent to the network here.
bool SaveManager::LoadMap(const std::string& mapID) {
    anticheat::ProtectedPrefs& store = Store();
    SavedMapLists lists;
    lists.ids = store.GetString(IdsPrefix + mapID);
    // The id list stands for the whole map: when it is empty there is nothing to restore, and the
    // other four lists are not read.
    if (lists.ids.empty()) {
        return false;
    }
    lists.items = store.GetString(ItemsPrefix + mapID);
    lists.categories = store.GetString(CategoriesPrefix + mapID);
    lists.positions = store.GetString(PositionsPrefix + mapID);
    lists.rotations = store.GetString(RotationsPrefix + mapID);
    engine::Log& log = GetWorld().GetLog();
    SavedMapProblems problems;
    std::shared_ptr<const ItemDatabase> db = database ? database : ItemDatabase::Of(GetWorld());
    m_pending = ReadSavedObjects(lists, *db, problems);
    m_nextPending = 0;
    for (const std::string& problem : problems) {
        log.Warning("Saved map {}: {}", net::EscapeForLog(mapID), problem);
    }
    if (!problems.empty()) {
        // Stored rather than told at once, because LoadMap runs from OnStart, when the room log
        // may not have started. One problem reads "1 part of it", three read "3 parts of it".
        m_pendingNotice = "The saved map \"" + SafeName(mapID, MaxNameLength) +
                          "\" was damaged: " + std::to_string(problems.size()) +
                          (problems.size() == 1 ? " part of it" : " parts of it") +
                          " could not be restored. The rest is being placed.";
    }
    // Consumed once its objects are taken, so a room that fails half-way is not refilled next time.
    store.DeleteKey(LoadMapKey);
    store.Save();
    return true;
}

// Hands over the pending notice, then creates the next few queued objects. Both wait for their
// conditions without losing anything: the notice until a listener is set, the queue until this
// client is master.
void SaveManager::OnFrame() {
    if (!m_pendingNotice.empty() && notice) {
        notice(m_pendingNotice);
        m_pendingNotice.clear();
    }
    if (m_nextPending >= m_pending.size()) {
        return;
    }
    net::NetworkClient& network = net::GetNetwork(GetWorld());
    if (!network.IsMasterClient()) {
        return;  // the room's objects are the master's to create; a lost master role stops the load
    }
    std::shared_ptr<const ItemDatabase> db = database ? database : ItemDatabase::Of(GetWorld());
    // Three limits apply: the per-frame count, the end of the queue and the network's unsent
    // backlog, which is asked again before each object. With the default of 2 and no backlog, 5
    // objects take three frames: 2, 2 and 1.
    for (int n = 0; n < objectsPerFrame && m_nextPending < m_pending.size() &&
                    network.QueuedInstantiations() < static_cast<std::size_t>(objectsPerFrame);
         ++n) {
        // The index moves on before the attempt, so an object that cannot be created is logged and
        // skipped, not retried every frame.
        const SavedObject& o = m_pending[m_nextPending++];
        const ItemData* item = db->FindPlaceable(o.category, o.item);
        // The null test must come first, since the call after it reads the item's resource name.
        // The category and item numbers travel with the object as its creation data.
        if (item == nullptr ||
            network.InstantiateRoomObject(item->ResourceName(), o.position, o.rotation, 0,
                                          {o.category, o.item, std::int32_t{0}}) == nullptr) {
            GetWorld().GetLog().Warning("Saved map: object ({}, {}) could not be created", o.category,
                                        o.item);
        }
    }
    // Both are reset together: PendingObjects subtracts the index from the size, and an index left
    // above an empty queue would wrap round to a huge number.
    if (m_nextPending >= m_pending.size()) {
        m_pending.clear();
        m_nextPending = 0;
    }
}

// Formats the current time as 24-hour time, then day, month and two-digit year; in the pattern mm
// is minutes and MM is months. The result is stored as text, so a later change of locale does not
// alter old entries. If the formatter cannot be built, the date is empty.
std::string SaveManager::DateText() const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale culture = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    icu::SimpleDateFormat format(icu::UnicodeString("HH:mm dd/MM/yy"), culture, status);
    if (U_FAILURE(status)) {
        return {};
    }
    const UDate now = clock ? clock() : icu::Calendar::getNow();
    icu::UnicodeString text;
    format.format(now, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ---- the windows ----

namespace {

using namespace ui_kit;
namespace eui = engine::ui;

// Builds an empty row; DrawMapListEntry fills it through Populate straight afterwards.
// UpdateMapsList finds the SavedMapEntry by type, so the component must sit on the returned object
// itself.
engine::Object& SavedMapRow(engine::Object& parent) {
    // Counted before the new row is added, so the first row is "Saved 1". Old rows are detached
    // before a rebuild, which is why the numbering starts again.
    const std::size_t n = parent.GetTransform().ChildCount();
    // The panel is 34 high (37 - 3), which leaves a gap of 3 within the row height used for the
    // list's total.
    Object& row = Panel(parent, "Saved " + std::to_string(n + 1), TopLeft, {0.0f, 0.0f},
                        {440.0f, SaveManager::RowHeight - 3.0f}, Palette::Row);
    SavedMapEntry& entry = row.AddComponent<SavedMapEntry>();
    Object& icon = Node(row, "Icon", Left, {4.0f, 0.0f}, {30.0f, 30.0f});
    entry.image = engine::Ref<eui::Image>(icon.AddComponent<eui::Image>());
    entry.title = engine::Ref<eui::Text>(Label(row, "Title", "", Left, {40.0f, 0.0f}, {170.0f, 30.0f}));
    entry.date = engine::Ref<eui::Text>(Label(row, "Date", "", Left, {212.0f, 0.0f}, {110.0f, 30.0f}, 13.0f));
    eui::Button& save = Button(row, "SaveButton", Caption("room.map_overwrite", "Save"), Right,
                               {-58.0f, 0.0f}, {54.0f, 30.0f}, {}, 14.0f);
    eui::Button& remove = Button(row, "RemoveButton", Caption("room.map_remove", "Remove"), Right,
                                 {-2.0f, 0.0f}, {54.0f, 30.0f}, {}, 14.0f);
    OnClick(save, entry, [](SavedMapEntry& e) { e.SaveMap(); });
    OnClick(remove, entry, [](SavedMapEntry& e) { e.RemoveMap(); });
    return row;
}

/// A window with a question and a confirm button; returns the window.
Object& ConfirmWindow(Object& canvas, std::string name, Caption title, Caption question,
                      eui::Button** confirm, eui::Text** questionOut) {
    Object& window = Window(canvas, std::move(name), {420.0f, 180.0f}, std::move(title));
    Object& box = WindowBox(window);
    *questionOut = &Label(box, "Question", std::move(question), Centre, {0.0f, 20.0f}, {380.0f, 40.0f}, 17.0f,
                          eui::TextAnchor::MiddleCenter);
    *confirm = &Button(box, "ConfirmButton", Caption("room.map_confirm", "Confirm"), Bottom, {0.0f, 16.0f},
                       {160.0f, 44.0f});
    return window;
}

}  // namespace

// Creates the manager and its three windows and connects them. The manager object stays inactive
// until the end, because its start uses the button, the list and the row builder set here.
SaveManager& BuildSavedMapWindows(engine::World& world, std::vector<std::string> mapIcons) {
    // An existing room canvas is shared; one is created only when the scene has none yet.
    Object* canvas = world.FindByPath("RoomCanvas");
    if (canvas == nullptr) {
        canvas = &world.CreateObject("RoomCanvas");
        canvas->AddComponent<eui::Canvas>().SetSortOrder(10);
    }
    Object& object = world.CreateObject("SaveManager");
    object.SetActive(false);  // the references go in before the store's start runs
    SaveManager& manager = object.AddComponent<SaveManager>();
    manager.database = ItemDatabase::Of(world);
    manager.mapIcons = std::move(mapIcons);

    eui::Button& open = Button(*canvas, "SaveMapButton", Caption("room.maps", "Maps"), TopRight,
                               {-16.0f, -218.0f}, {150.0f, 46.0f}, {}, 18.0f);
    // Stays disabled until OnStart finds that this client is the master, so other players cannot
    // open the save window with it.
    open.SetInteractable(false);
    manager.saveMapButton = engine::Ref<eui::Button>(open);

    Object& saveWindow =
        Window(*canvas, "SaveMapWindow", {480.0f, 420.0f}, Caption("room.maps_title", "Saved maps"));
    Object& box = WindowBox(saveWindow);
    eui::InputField& field = Field(box, "MapTitle", "Map name", TopLeft, {20.0f, -60.0f}, {300.0f, 40.0f});
    manager.mapTitleField = engine::Ref<eui::InputField>(field);
    eui::Button& saveNew = Button(box, "SaveNewButton", Caption("room.map_save", "Save"), TopRight,
                                  {-20.0f, -60.0f}, {120.0f, 40.0f});
    manager.savedMapsParent = engine::Ref<eui::RectTransform>(
        RowList(box, "SavedMaps", TopLeft, {20.0f, -112.0f}, {440.0f, 290.0f}));
    // UpdateMapsList calls this once per saved name. While it is unset, the list draws no rows.
    manager.savedMapEntry = SavedMapRow;
    manager.saveNewMapWindow = engine::ObjectRef(saveWindow);
    open.OnClick().Subscribe(SetShown(saveWindow, true));
    OnClick(saveNew, manager, [](SaveManager& m) { m.SaveNewMap(); });

    eui::Button* overwrite = nullptr;
    eui::Text* overwriteText = nullptr;
    eui::Text* removeText = nullptr;
    // The general question given here is replaced by one naming the map each time
    // OverwriteMapRequest runs.
    Object& overwriteWindow = ConfirmWindow(
        *canvas, "OverwriteMapWindow", Caption("room.map_overwrite_title", "Overwrite"),
        Caption("room.map_overwrite_question", "Replace this saved map?"), &overwrite, &overwriteText);
    eui::Button* remove = nullptr;
    Object& removeWindow =
        ConfirmWindow(*canvas, "RemoveMapWindow", Caption("room.map_remove_title", "Remove"),
                      Caption("room.map_remove_question", "Remove this saved map?"), &remove, &removeText);
    manager.overwriteWindow = engine::ObjectRef(overwriteWindow);
    manager.removeWindow = engine::ObjectRef(removeWindow);
    // ConfirmWindow has filled these pointers by now, so they can be dereferenced without a test.
    manager.overwriteQuestion = engine::Ref<eui::Text>(*overwriteText);
    manager.removeQuestion = engine::Ref<eui::Text>(*removeText);
    OnClick(*overwrite, manager, [](SaveManager& m) { m.OverwriteMap(); });
    OnClick(*remove, manager, [](SaveManager& m) { m.RemoveMap(); });

    // From here on OnStart may run, and it skips unset references silently: a widget wired after
    // this line could miss its first update.
    object.SetActive(true);
    return manager;
}

}  // namespace game
