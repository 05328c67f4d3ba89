// vehicle_keys.h -- the desktop bindings of the driven vehicle: the keyboard feeds the router as the panels'
// buttons do.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

class VehicleController;

/// On the router's object. While a model is driven: car and motorbike W/S (or the joystick) accelerate and
/// reverse, A/D (or the joystick) steer, Space brakes; helicopter Space/Shift raise and lower the engine, Q/E
/// yaw (the model reads W/A/S/D itself as its stick); airplane W/S move the throttle, Q/E yaw, Space/Shift
/// pull the nose up and push it down (the arrow keys and the joystick are its stick). A value is written
/// only when it changes, so a panel button held meanwhile keeps its own.
class VehicleKeys : public engine::Component {
public:
    engine::Ref<VehicleController> router;

protected:
    void OnFrame() override;
    /// The airplane's pitch: its model takes the whole vertical axis, W/S included, every frame.
    void OnAfterFrame() override;

private:
    struct Values {
        float steer = 0.0f;
        float accel = 0.0f;
        float brake = 0.0f;
        float throttle = 0.0f;
        float turn = 0.0f;
        bool operator==(const Values&) const = default;
    };
    const void* m_driven = nullptr;
    Values m_last;
};

}  // namespace game
