// weapon_manager.cpp -- the weapon controls and their binding to the local character.
#include "game/character/weapon_manager.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/character/aim_manager.h"
#include "game/character/health_manager.h"
#include "game/character/scene_camera.h"
#include "game/character/weapon.h"
#include "game/core/ui_kit.h"
#include "kits/controls/on_screen_controls.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

// Connects the weapon controls on screen and the desktop buttons to the AimManager of the local
// character. OnFrame looks for that character until one is bound; after that, UI callbacks and
// ReadDesktopButtons lead to Shot, ChangeWeapon or SetAimMode, which pass the request on and keep
// the icon, aim button and UI groups in step. BuildWeaponInterface must list the sprites in
// catalogue order with empty hands first, because SetIcon turns weapon n into index n + 1: -1
// gives 0, 2 gives 3.
void WeaponIconHolder::SetIcon(int weapon) {
    const int index = weapon + 1;
    eui::Image* image = holder.Get();
    if (index < 0 || index >= static_cast<int>(icons.size())) {
        // A number without an icon only resets the index; the image keeps the sprite it had.
        m_shown = -1;
        return;
    }
    m_shown = index;
    if (image != nullptr) {
        image->SetSprite(icons[static_cast<std::size_t>(index)]);
    }
}

void WeaponManager::OnStart() {
    if (!m_Camera) {
        m_Camera = engine::Camera::Main(GetWorld());
    }
    SetAimMode(false);
    ShowWeapon(-1);
}

void WeaponManager::OnFrame() {
    // While an aim manager is bound there is no search by tag; once the reference is empty, the
    // next tagged character is picked up here.
    if (aimManager) {
        ReadDesktopButtons();
        return;
    }
    engine::Object* player = GetWorld().FindWithTag("Player");
    if (AimManager* aim = player != nullptr ? player->GetComponent<AimManager>() : nullptr) {
        SetAimManager(aim);
        // Comes after the binding so that the new character's own aim mode and trigger are reset
        // too, not just the UI.
        SetAimMode(false);
    }
}

void WeaponManager::SetAimManager(AimManager* aim) {
    aimManager = aim;
    if (aim == nullptr) {
        return;
    }
    aim->cam = m_Camera;
    ShowWeapon(aim->weapon);
    // The new character's health fills this bar and hides these controls when it dies.
    if (HealthManager* health = aim->healthManager.Get()) {
        health->healthBar = m_HealthBar;
        health->m_ControlsToHide = {interactUI, aimUI, m_AimButton};
        health->RefreshUI();
    }
}

void WeaponManager::ReadDesktopButtons() {
    const engine::Input& input = engine::GetInput(GetWorld());
    // The release is handled before the checks below, so a shot already under way still ends if
    // the chat line has opened or the weapon is gone by then.
    if (input.GetButtonUp(controls::FireButtonName)) {
        Shot(false);
    }
    const AimManager* aim = aimManager.Get();
    // F belongs to the chat line while it is being typed in; a dead or unarmed character has no trigger.
    if (aim == nullptr || aim->weapon < 0 || !aim->IsAlive() || input.TextInputActive()) {
        return;
    }
    if (input.GetButtonDown(controls::AimButtonName)) {
        AimModeToggle();
    }
    if (input.GetButtonDown(controls::FireButtonName)) {
        // Firing from the desktop enters aim mode first, so the shot starts with the crosshair
        // shown and the character aiming.
        if (!aimMode) {
            SetAimMode(true);
        }
        Shot(true);
    }
}

void WeaponManager::ShowWeapon(int weapon) {
    if (WeaponIconHolder* icon = m_IconHolder.Get()) {
        icon->SetIcon(weapon);
    }
    if (engine::Object* button = m_AimButton.Get()) {
        button->SetActive(weapon >= 0);
    }
}

void WeaponManager::ChangeWeapon() {
    // Leaving aim mode first also sends Shot(false) to the weapon still in hand, before the number
    // changes.
    SetAimMode(false);
    AimManager* aim = aimManager.Get();
    if (aim == nullptr) {
        return;
    }
    aim->ChangeWeapon();
    ShowWeapon(aim->weapon);
}

void WeaponManager::Shot(bool s) {
    if (AimManager* aim = aimManager.Get()) {
        aim->Shot(s);
    }
}

void WeaponManager::AimModeToggle() {
    SetAimMode(!aimMode);
}

// Works without a bound character too: the two UI groups still swap, and the camera goes back to
// its pivot.
void WeaponManager::SetAimMode(bool state) {
    if (engine::Object* ui = aimUI.Get()) {
        ui->SetActive(state);
    }
    if (engine::Object* ui = interactUI.Get()) {
        ui->SetActive(!state);
    }
    AimManager* aim = aimManager.Get();
    if (aim != nullptr) {
        aim->SetAimMode(state);
    }
    aimMode = state;
    // Ends the shot along with the aim, as the fire button is hidden with its group.
    if (!state && aim != nullptr) {
        aim->Shot(false);
    }
    if (auto* rig = GetWorld().FindObjectOfType<SceneCamera>()) {
        // Takes the mode the AimManager reports after the call, not the requested state, so the
        // camera moves to the shoulder only if the character really aims.
        rig->SetAimOffset(aim != nullptr && aim->aimMode);
    }
}

WeaponManager& BuildWeaponInterface(engine::World& world, engine::Object& canvas) {
    const WeaponCatalogue& catalogue = WeaponCatalogue::Of(world);
    eui::UiSystem& ui = eui::GetUi(world);
    engine::Renderer* renderer = engine::Renderer::Of(world);
    std::vector<std::string> sprites;
    // Starts at -1 so that element 0 is the empty hands; two weapons give three names, with weapon
    // 1 at index 2.
    for (int n = -1; n < static_cast<int>(catalogue.Weapons().size()); ++n) {
        const std::string name =
            n < 0 ? "Weapons/None" : "Weapons/" + catalogue.Weapons()[static_cast<std::size_t>(n)].name;
        // Without a renderer the name is still registered, with handle 0, so the indices stay the
        // same.
        ui.RegisterSprite(name, renderer != nullptr ? renderer->TextureHandle(catalogue.Icon(n)) : 0);
        sprites.push_back(name);
    }

    // Left of the on-screen hold buttons, which take the lower right corner (about 310 units square).
    Object& root = Node(canvas, "WeaponUI", BottomRight, {0.0f, 0.0f}, {600.0f, 260.0f});
    auto& manager = root.AddComponent<WeaponManager>();

    Object& interact = Node(root, "InteractUI", BottomRight, {-330.0f, 90.0f}, {200.0f, 70.0f});
    eui::Button& change = Button(interact, "ChangeWeaponButton", Caption("room.weapon", "Weapon"), Right,
                                 {0.0f, 0.0f}, {120.0f, 60.0f}, {}, 18.0f);
    Object& iconObject = Panel(interact, "WeaponIcon", Left, {0.0f, 0.0f}, {60.0f, 60.0f}, {1, 1, 1, 1});
    auto& icons = iconObject.AddComponent<WeaponIconHolder>();
    icons.holder = iconObject.GetComponent<eui::Image>();
    icons.icons = sprites;

    eui::Button& aim = Button(root, "AimButton", Caption("room.aim", "Aim"), BottomRight, {-330.0f, 16.0f},
                              {120.0f, 60.0f}, {}, 18.0f);

    // Full-screen, so the crosshair sits at the centre and the fire button in the corner.
    Object& aimGroup = Overlay(canvas, "AimUI", {0.0f, 0.0f, 0.0f, 0.0f});
    // The overlay covers the whole screen and would otherwise catch the input meant for the
    // controls and the view beneath it.
    aimGroup.GetComponent<eui::Image>()->SetRaycastTarget(false);
    eui::Button& fire = Button(aimGroup, "FireButton", Caption("room.fire", "Fire"), BottomRight,
                               {-470.0f, 16.0f}, {120.0f, 120.0f}, {}, 20.0f);
    Object& cross = Node(aimGroup, "Crosshair", Centre, {0.0f, 0.0f}, {24.0f, 24.0f});
    for (const auto& [name, size] :
         {std::pair{"Horizontal", Vec2{24.0f, 3.0f}}, std::pair{"Vertical", Vec2{3.0f, 24.0f}}}) {
        Panel(cross, name, Centre, {0.0f, 0.0f}, size, {1.0f, 1.0f, 1.0f, 0.9f})
            .GetComponent<eui::Image>()
            ->SetRaycastTarget(false);
    }

    Object& bar = Panel(canvas, "HealthBar", BottomLeft, {16.0f, 16.0f}, {240.0f, 18.0f}, {0, 1, 0, 1});
    bar.GetComponent<eui::Image>()->SetRaycastTarget(false);

    manager.aimUI = aimGroup;
    manager.interactUI = interact;
    manager.m_AimButton = aim.GetObject();
    manager.m_IconHolder = icons;
    manager.m_HealthBar = bar.GetComponent<eui::Image>();
    OnClick(change, manager, [](WeaponManager& m) { m.ChangeWeapon(); });
    OnClick(aim, manager, [](WeaponManager& m) { m.AimModeToggle(); });
    // Bound to press and release rather than to a click, so the shot lasts as long as the button
    // is held.
    Bind(fire, &eui::Button::OnPressed, manager, [](WeaponManager& m) { m.Shot(true); });
    Bind(fire, &eui::Button::OnReleased, manager, [](WeaponManager& m) { m.Shot(false); });
    return manager;
}

}  // namespace game
