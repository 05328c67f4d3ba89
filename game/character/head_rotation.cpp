// head_rotation.cpp -- hands the head bone to the controller and the aim manager of the character root.
#include "game/character/head_rotation.h"

#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"

namespace game {

bool HeadRotation::HandOver() {
    engine::Object& root = GetTransform().Root().GetObject();
    bool found = false;
    if (auto* controller = root.GetComponent<CustomCharacterController>()) {
        controller->invX = _invX;
        controller->invY = _invY;
        controller->axisX = _axisX;
        controller->axisY = _axisY;
        controller->headTransform = GetObject();
        found = true;
    }
    if (auto* aim = root.GetComponent<AimManager>()) {
        aim->headTransform = GetObject();
        found = true;
    }
    return found;
}

}  // namespace game
