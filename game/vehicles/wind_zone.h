// wind_zone.h -- a map's box of wind: every airplane gets its own push from each zone of the scene.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"

namespace kit::vehicles {
class AirplaneController;
class ExternalForceController;
}  // namespace kit::vehicles

namespace game {

/// On an object with a trigger box; airplanes inside it are pushed along direction.
class WindZone : public engine::Registered<WindZone> {
public:
    engine::Vec3 direction{1.0f, 0.0f, 0.0f};
    /// N; with gustForce, gusts drawn between the two.
    float force = 3000.0f;
    std::optional<float> gustForce;

    /// Adds this zone's push on plane (one force controller per airplane, on the zone's object).
    kit::vehicles::ExternalForceController& Attach(kit::vehicles::AirplaneController& plane);
};

/// The pushes of every zone of the world on plane; the caller removes them before the plane goes.
std::vector<engine::Ref<kit::vehicles::ExternalForceController>> AttachWindZones(
    engine::World& world, kit::vehicles::AirplaneController& plane);

}  // namespace game
