// wind_zone.cpp -- wind zones handing each airplane its own force controller.
#include "game/vehicles/wind_zone.h"

#include "kits/vehicles/airplane_controller.h"

namespace game {

// Every call adds another controller, so attaching the same plane twice pushes it twice.
kit::vehicles::ExternalForceController& WindZone::Attach(kit::vehicles::AirplaneController& plane) {
    auto& push = GetObject().AddComponent<kit::vehicles::ExternalForceController>();
    push.planeTarget = engine::Ref<kit::vehicles::AirplaneController>(plane);
    push.directionA = direction;
    // Both directions are equal, so gusts vary in strength but not in heading.
    push.directionB = direction;
    push.forceA = force;
    if (gustForce) {
        push.type = kit::vehicles::ExternalForceController::ForceType::Variable;
        push.forceB = *gustForce;
    } else {
        push.type = kit::vehicles::ExternalForceController::ForceType::Constant;
        // Both ends get the same force, leaving no range to vary in.
        push.forceB = force;
    }
    return push;
}

std::vector<engine::Ref<kit::vehicles::ExternalForceController>> AttachWindZones(
    engine::World& world, kit::vehicles::AirplaneController& plane) {
    std::vector<engine::Ref<kit::vehicles::ExternalForceController>> out;
    // Covers the zones registered at this moment; one added later needs its own Attach. Without
    // zones the list is empty.
    for (WindZone* zone : engine::ComponentRegistry<WindZone>::Of(world).Items()) {
        out.emplace_back(zone->Attach(plane));
    }
    return out;
}

}  // namespace game
