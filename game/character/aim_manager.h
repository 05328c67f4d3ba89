// aim_manager.h -- a character's aim mode and current weapon, the state a late joiner asks the owner for.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

class CustomCharacterController;

/// Aim mode and weapon number of one character copy. Shooting, weapon models and their RPCs come with
/// combat; the two setters are called as plain calls by the networked player's handshake.
class AimManager : public engine::Component {
public:
    /// Weapons a character can hold: numbers 0..WeaponCount-1; -1 is empty hands.
    static constexpr int WeaponCount = 2;

    bool aimMode = false;
    int weapon = -1;
    engine::Ref<CustomCharacterController> characterController;
    /// The skin's head bone object, handed over by HeadRotation.
    engine::ObjectRef headTransform;
    /// The skin model's weapon holder object (its root); none before the skin is set.
    engine::ObjectRef weaponHolder;

    /// Switches to weapon i (-1 for none). A number outside the weapons changes nothing (false).
    bool ChangeWeaponRPC(int i);
    void SetAimModeRPC(bool mode);
};

}  // namespace game
