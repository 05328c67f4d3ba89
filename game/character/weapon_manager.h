// weapon_manager.h -- the room's weapon controls: change, aim, fire, the weapon icon, crosshair and health
// bar, bound to the local character's AimManager.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace engine {
class Camera;
class World;
class Object;
namespace ui {
class Image;
}
}  // namespace engine

namespace game {

class AimManager;

/// Shows the current weapon's icon: element 0 for no weapon, n + 1 for weapon n.
class WeaponIconHolder : public engine::Component {
public:
    engine::Ref<engine::ui::Image> holder;
    /// Sprite names, registered by BuildWeaponInterface.
    std::vector<std::string> icons;

    void SetIcon(int weapon);
    /// Index into icons shown now; -1 before the first SetIcon or for a number without an icon.
    int Shown() const { return m_shown; }

private:
    int m_shown = -1;
};

class WeaponManager : public engine::Component {
public:
    /// Shown while aiming (crosshair, fire button) and while not aiming (weapon change).
    engine::ObjectRef aimUI;
    engine::ObjectRef interactUI;
    engine::Ref<engine::Camera> m_Camera;
    /// The local player's health bar, for the health side to fill.
    engine::Ref<engine::ui::Image> m_HealthBar;
    engine::ObjectRef m_AimButton;
    engine::Ref<WeaponIconHolder> m_IconHolder;
    engine::Ref<AimManager> aimManager;
    bool aimMode = false;

    void ChangeWeapon();
    void Shot(bool s);
    void AimModeToggle();
    void SetAimMode(bool state);
    /// Binds the local character's aim manager and hands it the aiming camera.
    void SetAimManager(AimManager* aim);

protected:
    void OnStart() override;
    /// Picks up each new local character (spawn and respawn) by its "Player" tag, and reads the desktop
    /// fire and aim buttons.
    void OnFrame() override;

private:
    void ReadDesktopButtons();
    void ShowWeapon(int weapon);
};

/// Builds "WeaponUI" under canvas: "InteractUI" (ChangeWeaponButton, WeaponIcon), "AimButton", "AimUI"
/// (Crosshair, FireButton), "HealthBar"; returns its WeaponManager.
WeaponManager& BuildWeaponInterface(engine::World& world, engine::Object& canvas);

}  // namespace game
