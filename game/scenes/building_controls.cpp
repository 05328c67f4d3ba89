// building_controls.cpp -- the items manager and its controls in a map scene.
#include "game/scenes/building_controls.h"

#include <algorithm>
#include <string>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_types.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "game/building/inventory.h"
#include "game/building/item_icons.h"
#include "game/building/item_templates.h"
#include "game/building/items_manager.h"
#include "game/building/placement_preview.h"
#include "game/character/health_manager.h"
#include "game/character/scene_camera.h"
#include "game/core/ui_kit.h"
#include "game/room/character_template.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/players_rules.h"
#include "game/room/spawn_point.h"
#include "game/startup/protected_store.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

namespace {

// Builds the object that places and removes items, together with its buttons on the room canvas.
// BuildBuildingControls runs after the room interface, since it finds the canvas and the game
// controller by lookup. It creates the ItemsManager inactive, fills it with callbacks that answer
// its questions about rights, characters and zones, then adds the controls and activates it last.
// Button handlers reach the manager through handles, and the manager reaches the widgets the same
// way. BuildInventory makes the item window, whose slots come from a function given to the list.
constexpr engine::Color Bar{0.09f, 0.11f, 0.15f, 0.90f};

// Walks the network views on each call and returns the first character owned by the actor, or null
// when he has none. The callers use the pointer at once and do not keep it.
net::NetworkView* CharacterOf(engine::World& world, std::int32_t actor) {
    for (net::NetworkView* view : net::GetNetwork(world).Views()) {
        if (view->ResourceName() == "Character" && view->OwnerActorNr() == actor) {
            return view;
        }
    }
    return nullptr;
}

// Makes one inventory slot, a button with the icon and a lock overlay that starts hidden. Its 72
// by 72 size equals the grid's cell size in BuildInventory; change both together.
ItemSlot& Slot(Object& parent, int index) {
    eui::Button& button = ui_kit::Button(parent, "Slot " + std::to_string(index), Caption(""), TopLeft,
                                         {0.0f, 0.0f}, {72.0f, 72.0f});
    Object& root = button.GetObject();
    auto& slot = root.AddComponent<ItemSlot>();
    Object& icon = Node(root, "Icon", Centre, {0.0f, 0.0f}, {60.0f, 60.0f});
    slot.m_IconHolder = engine::Ref<eui::Image>(&icon.AddComponent<eui::Image>());
    Object& lock = Panel(root, "Locked", Centre, {0.0f, 0.0f}, {72.0f, 72.0f}, Palette::Dim);
    Label(lock, "Text", Caption("room.locked", "Locked"), Centre, {0.0f, 0.0f}, {72.0f, 24.0f}, 14.0f,
          eui::TextAnchor::MiddleCenter);
    lock.SetActive(false);
    slot.iconLocked = engine::ObjectRef(lock);
    slot.m_Button = engine::Ref<eui::Button>(&button);
    // The click handler holds a handle, so a click that arrives after the slot is destroyed does
    // nothing. The other button handlers here follow the same pattern.
    const engine::Ref<ItemSlot> self(&slot);
    button.OnClick().Subscribe([self] {
        if (ItemSlot* s = self.Get()) {
            s->SelectItemAction();
        }
    });
    return slot;
}

void BuildInventory(Object& canvas, ItemsManager& manager, const ItemDatabase& db) {
    int tabs = 0;
    // Counting starts at 1 and the numbers may have gaps, so only those that yield a category
    // count as tabs.
    for (int c = 1; c < db.CategoryCount(); ++c) {
        tabs += db.FindCategory(c) != nullptr ? 1 : 0;
    }
    // Wide enough for a tab per category in one row.
    const float width = std::max(520.0f, 64.0f * static_cast<float>(tabs) + 16.0f);
    // Seven tabs ask for 64 * 7 + 16 = 464, so the minimum width of 520 holds; eight ask for 528
    // and widen the panel.
    Object& panel = Panel(canvas, "Inventory", Centre, {0.0f, 0.0f}, {width, 420.0f}, Palette::Panel);
    auto& list = panel.AddComponent<ItemsList>();
    const engine::Ref<ItemsList> listRef(&list);
    list.itemsManager = engine::Ref<ItemsManager>(&manager);

    Object& categories = Node(panel, "Categories", TopLeft, {8.0f, 0.0f}, {width - 16.0f, 40.0f});
    // One button per category of placeable items, in catalogue order.
    int index = 0;
    for (int c = 1; c < db.CategoryCount(); ++c) {
        const ItemCategory* category = db.FindCategory(c);
        if (category == nullptr) {
            continue;
        }
        // The button's place in the row, which differs from the category number: categories 1, 2
        // and 4 would get the places 0, 1 and 2. DisplayCategory takes the category number and
        // DisablePrevCatButton the place, so the two must not be swapped.
        const int buttonIndex = index++;
        ui_kit::Button(
            categories, "Category " + std::to_string(c),
            Caption(CategoryCaptionKey(*category), CategoryTitle(canvas.GetWorld(), *category)), TopLeft,
            {static_cast<float>(buttonIndex) * 64.0f, 0.0f}, {62.0f, 36.0f},
            [listRef, c, buttonIndex] {
                if (ItemsList* l = listRef.Get()) {
                    l->DisplayCategory(c);
                    l->DisablePrevCatButton(buttonIndex);
                }
            },
            12.0f);
    }
    list.categoriesParent = engine::ObjectRef(categories);
    // The catalogue has no subcategories yet; the bar is there for the first category's.
    Object& subcategories = Node(panel, "Subcategories", TopLeft, {0.0f, -40.0f}, {width, 32.0f});
    list.subcategoriesParent = engine::ObjectRef(subcategories);

    eui::ScrollRect* scroll = nullptr;
    eui::RectTransform& content =
        ScrollList(panel, "Items", TopLeft, {16.0f, -76.0f}, {width - 32.0f, 280.0f}, &scroll);
    // In the narrowest panel the list is 520 - 32 = 488 wide, which holds six cells in a row: 6 *
    // 72 + 5 * 6 = 462, while a seventh would need 540.
    auto& grid = content.GetObject().AddComponent<eui::GridLayoutGroup>();
    grid.SetCellSize({72.0f, 72.0f});
    grid.SetSpacing({6.0f, 6.0f});
    list.slotsParent = engine::Ref<eui::RectTransform>(&content);
    list.itemsScrollRect = engine::Ref<eui::ScrollRect>(scroll);
    const engine::Ref<ItemsManager> managerRef(&manager);
    // The counter lives inside the function object and is not reset here, so successive slots are
    // named Slot 0, Slot 1, Slot 2 and so on.
    list.slotTemplate = [n = 0](Object& parent) mutable -> ItemSlot& { return Slot(parent, n++); };
    ui_kit::Button(panel, "CloseButton", Caption("room.close", "Close"), BottomRight, {-16.0f, 16.0f},
                   {110.0f, 40.0f}, [managerRef] {
                       if (ItemsManager* m = managerRef.Get()) {
                           m->InventoryUI(false);
                       }
                   });
    panel.SetActive(false);
    manager.inventoryUI = engine::ObjectRef(panel);
}

}  // namespace

ItemsManager& BuildBuildingControls(engine::World& world) {
    // Without a room canvas the manager is still wired and activated; it only gets no controls.
    Object* canvas = world.Find("RoomCanvas");
    GameEngine* gameEngine = FindGameEngine(world);
    const std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    // The inventory's slots show them; a world that draws nothing skips the drawing of the pictures.
    if (db && engine::Renderer::Of(world) != nullptr) {
        RegisterItemIcons(world, *db);
    }

    Object& object = world.CreateObject("ItemsManager");
    object.SetActive(false);  // wired before its creation runs
    object.AddComponent<net::NetworkView>().SetViewId(ItemsManager::ViewId);
    auto& manager = object.AddComponent<ItemsManager>();
    const engine::Ref<ItemsManager> self(&manager);
    manager.m_ItemDatabase = db;
    manager.m_Camera = engine::Ref<engine::Camera>(world.FindObjectOfType<engine::Camera>(true));
    auto snapping = std::make_unique<SnappingPreview>(world);
    PlacementPreview& preview = snapping->Engine();
    preview.m_BuildingPieceMask = 1u << 0;  // placed items stay on the default layer
    // The view passes over the player's own head: characters and their hit boxes are no ground to build on,
    // and nothing to remove.
    preview.m_FreePlacementMask = NameTagMask;
    manager.m_RemoveMask = NameTagMask;
    preview.m_BuildRange = 12;

    // The callbacks below keep this plain pointer, so they must not be called after the world is
    // gone. The manager that stores them sits on an object of the same world.
    engine::World* w = &world;
    engine::Ref<GameEngine> engineRef(gameEngine);
    manager.showMessage = [engineRef](const std::string& text) {
        GameEngine* e = engineRef.Get();
        if (LogTextManager* log = e != nullptr ? e->logManager.Get() : nullptr) {
            log->DisplayMessage(text, "[Server]: ", "<color=#FF4040>", "</color>", true, true);
        }
    };
    manager.setGui = [engineRef](bool on) {
        if (GameEngine* e = engineRef.Get()) {
            e->GUI(on);
        }
    };
    // Read afresh on each call, so a right changed during the game is seen by the next call. With
    // no rules at hand the answer is a default BuildRights.
    manager.ownRights = [engineRef] {
        GameEngine* e = engineRef.Get();
        const PlayersRules* rules = e != nullptr ? e->playersRules.Get() : nullptr;
        return rules != nullptr ? BuildRights{rules->InventoryAccess, rules->DestroyAccess} : BuildRights{};
    };
    // An empty result means that no rules are known for the actor, which is not the same as rules
    // that deny him both rights.
    manager.rightsOf = [engineRef](std::int32_t actor) -> std::optional<BuildRights> {
        GameEngine* e = engineRef.Get();
        const PlayersRules* rules = e != nullptr ? e->playersRules.Get() : nullptr;
        const Rules* r = rules != nullptr ? rules->FindRules(actor) : nullptr;
        if (r == nullptr) {
            return std::nullopt;
        }
        return BuildRights{r->Inventory, r->Destroy};
    };
    // A player with no character, or whose character has no health component, counts as not alive.
    manager.isAlive = [w](std::int32_t actor) {
        net::NetworkView* view = CharacterOf(*w, actor);
        const HealthManager* health =
            view != nullptr ? view->GetObject().GetComponentInChildren<HealthManager>(true) : nullptr;
        return health != nullptr && health->IsAlive();
    };
    // Empty when the actor has no character, so a caller cannot mistake the world's origin for his
    // position.
    manager.characterPosition = [w](std::int32_t actor) -> std::optional<engine::Vec3> {
        net::NetworkView* view = CharacterOf(*w, actor);
        if (view == nullptr) {
            return std::nullopt;
        }
        return view->GetObject().GetTransform().Position();
    };
    manager.setShoulderAim = [w](bool on) {
        if (SceneCamera* rig = w->FindObjectOfType<SceneCamera>()) {
            rig->SetAimOffset(on);
        }
    };
    manager.hasMarker = [w](std::string_view marker) { return GetProtectedPrefs(*w).HasKey(marker); };
    // Tests the upright box around the footprint, not the turned footprint itself, so the answer
    // leans to yes near a zone: a 2 by 2 square turned by 45 degrees is tested as about 2.83 by
    // 2.83. Edges that merely touch also count.
    manager.touchesGreenZone = [w](const OrientedBox& footprint) {
        const auto [lo, hi] = footprint.Aabb();
        const GreenZone::Box box{lo, hi};
        for (const auto& zone : GetSpawnRegistry(*w).greenZone) {
            if (const GreenZone* z = zone.Get(); z != nullptr && z->bounds.Intersects(box)) {
                return true;
            }
        }
        return false;
    };
    // Copied after the manager's own callback is set, so the preview and the manager judge zones
    // by the same test.
    preview.m_TouchesGreenZone = manager.touchesGreenZone;
    // Ownership passes to the manager and snapping is empty from here on, so the preview's
    // settings are made above.
    manager.m_PlacementHelpers = std::move(snapping);

    if (canvas != nullptr) {
        if (gameEngine != nullptr) {
            manager.playerUI = gameEngine->playerUI;
        }
        // Above the weapon controls, left of the on-screen hold buttons in the corner.
        Object& interact = Node(*canvas, "InteractUI", BottomRight, {-330.0f, 176.0f}, {150.0f, 46.0f});
        // This button, the placement group and the remove group share one corner position. Only
        // this one starts visible; the others would overlap it.
        eui::Button& removeMode =
            ui_kit::Button(interact, "RemoveModeButton", Caption("room.remove_mode", "Remove"), Centre,
                           {0.0f, 0.0f}, {150.0f, 46.0f}, [self] {
                               if (ItemsManager* m = self.Get()) {
                                   m->SetRemoveMode(true);
                               }
                           });
        if (PlayersRules* rules = gameEngine != nullptr ? gameEngine->playersRules.Get() : nullptr) {
            rules->destroyButton = engine::Ref<eui::Button>(removeMode);
        }
        manager.interactUI = engine::ObjectRef(interact);

        Object& placement = Node(*canvas, "PlacementUI", BottomRight, {-330.0f, 176.0f}, {150.0f, 150.0f});
        eui::Button& place = ui_kit::Button(placement, "PlaceButton", Caption("room.place", "Place"), Top,
                                            {0.0f, 0.0f}, {150.0f, 46.0f}, [self] {
                                                if (ItemsManager* m = self.Get()) {
                                                    m->CreateItem();
                                                }
                                            });
        manager.placeButton = engine::Ref<eui::Button>(&place);
        // Rows step by 54, a button of 46 and a gap of 8, so the spinner comes at -108 and ends at
        // -144, within the group's 150.
        ui_kit::Button(placement, "CancelButton", Caption("room.cancel", "Cancel"), Top, {0.0f, -54.0f},
                       {150.0f, 46.0f}, [self] {
                           if (ItemsManager* m = self.Get()) {
                               m->ClearPreview();
                           }
                       });
        Object& spinner = Panel(placement, "Spinner", Top, {0.0f, -108.0f}, {150.0f, 36.0f}, Bar);
        Label(spinner, "Text", Caption("room.waiting", "Waiting..."), Centre, {0.0f, 0.0f}, {150.0f, 36.0f},
              16.0f, eui::TextAnchor::MiddleCenter);
        spinner.SetActive(false);
        manager.spinner = engine::ObjectRef(spinner);
        placement.SetActive(false);
        manager.placementUI = engine::ObjectRef(placement);

        Object& remove = Node(*canvas, "RemoveUI", BottomRight, {-330.0f, 176.0f}, {150.0f, 100.0f});
        ui_kit::Button(remove, "RemoveButton", Caption("room.remove", "Remove"), Top, {0.0f, 0.0f},
                       {150.0f, 46.0f}, [self] {
                           if (ItemsManager* m = self.Get()) {
                               m->RemoveItem();
                           }
                       });
        ui_kit::Button(remove, "DoneButton", Caption("room.done", "Done"), Top, {0.0f, -54.0f},
                       {150.0f, 46.0f}, [self] {
                           if (ItemsManager* m = self.Get()) {
                               m->SetRemoveMode(false);
                           }
                       });
        remove.SetActive(false);
        manager.removeUI = engine::ObjectRef(remove);
        Object& cross = Panel(*canvas, "RemoveCrosshair", Centre, {0.0f, 0.0f}, {8.0f, 8.0f}, Palette::Text);
        cross.SetActive(false);
        manager.removeCrosshair = engine::ObjectRef(cross);
        Object& crossHL =
            Panel(*canvas, "RemoveCrosshairHL", Centre, {0.0f, 0.0f}, {14.0f, 14.0f}, Palette::Error);
        crossHL.SetActive(false);
        manager.removeCrosshairHL = engine::ObjectRef(crossHL);

        BuildPlacementHint(*canvas, manager);
        BuildInventory(*canvas, manager, *db);
        // The button was made by BuildCanvas and is found here by name. If the name changes there,
        // the lookup finds nothing and this subscription is skipped without an error.
        if (engine::Transform* button = canvas->GetTransform().Find("InventoryButton")) {
            if (auto* b = button->GetObject().GetComponent<eui::Button>()) {
                b->OnClick().Subscribe([self] {
                    if (ItemsManager* m = self.Get()) {
                        m->InventoryUI(true);
                    }
                });
            }
        }
    }
    // Last, so the manager's creation finds its callbacks and widgets in place.
    object.SetActive(true);
    return manager;
}

}  // namespace game
