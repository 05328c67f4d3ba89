// aim_manager.cpp -- weapon numbers in range, aim mode passed on to the controller's animation.
#include "game/character/aim_manager.h"

#include "engine/core/world.h"
#include "game/character/custom_character_controller.h"
#include "net/protocol/room_model.h"

namespace game {

bool AimManager::ChangeWeaponRPC(int i) {
    if (i < -1 || i >= WeaponCount) {
        GetWorld().GetLog().Warning("ChangeWeapon on '{}': no weapon {}",
                                    net::EscapeForLog(GetObject().Name()), i);
        return false;
    }
    weapon = i;
    if (CustomCharacterController* c = characterController.Get()) {
        c->SetWeapon(i);
    }
    return true;
}

void AimManager::SetAimModeRPC(bool mode) {
    aimMode = mode;
    if (CustomCharacterController* c = characterController.Get()) {
        c->AimMode(mode);
    }
}

}  // namespace game
