// vehicle_keys.cpp -- the keyboard bindings of the driven vehicle.
#include "game/vehicles/vehicle_keys.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "game/vehicles/vehicle_controller.h"
#include "kits/carphysics/car_controller.h"
#include "kits/vehicles/airplane_controller.h"

namespace game {

namespace {

using engine::Key;

/// +1 while plus is held, -1 while minus is, 0 for both or neither; nothing while a text field has the keys.
float KeyPair(const engine::Input& in, Key plus, Key minus) {
    if (in.TextInputActive()) {
        return 0.0f;
    }
    return (in.GetKey(plus) ? 1.0f : 0.0f) - (in.GetKey(minus) ? 1.0f : 0.0f);
}

const void* Driven(const VehicleController& r) {
    if (r.carController) {
        return r.carController.Get();
    }
    if (r.bikeController) {
        return r.bikeController.Get();
    }
    if (r.heliController) {
        return r.heliController.Get();
    }
    return r.aeroController.Get();
}

}  // namespace

void VehicleKeys::OnFrame() {
    VehicleController* r = router.Get();
    if (r == nullptr) {
        return;
    }
    const void* driven = Driven(*r);
    if (driven != m_driven) {
        // A new ride starts from the model's own (parked or panel) values.
        m_driven = driven;
        m_last = {};
    }
    if (driven == nullptr) {
        return;
    }
    const engine::Input& in = engine::GetInput(GetWorld());
    Values v;
    if (r->carController || r->bikeController) {
        // The movement axes: W/S, A/D, the arrow keys and the on-screen joystick.
        v.steer = in.GetAxis("Horizontal");
        v.accel = in.GetAxis("Vertical");
        v.brake = KeyPair(in, Key::Space, Key::None);
    } else if (r->heliController) {
        v.throttle = KeyPair(in, Key::Space, Key::LeftShift);
        v.turn = KeyPair(in, Key::E, Key::Q);
    } else {
        v.throttle = KeyPair(in, Key::W, Key::S);
        v.turn = KeyPair(in, Key::E, Key::Q);
    }
    if (r->carController) {
        if (v.steer != m_last.steer) {
            r->SetSteer(v.steer);
        }
        if (v.accel != m_last.accel) {
            r->SetAccel(v.accel);
        }
        if (v.brake != m_last.brake) {
            r->SetHandbrake(v.brake);
        }
    } else if (r->bikeController) {
        if (v.steer != m_last.steer) {
            r->SetMotoSteer(v.steer);
        }
        if (v.accel != m_last.accel) {
            r->SetMotoAccel(v.accel);
        }
        if (v.brake != m_last.brake) {
            r->SetMotoBrake(v.brake > 0.5f);
        }
    } else if (r->heliController) {
        if (v.throttle != m_last.throttle) {
            r->SetHeliThrottle(v.throttle);
        }
        if (v.turn != m_last.turn) {
            r->SetHeliTurn(v.turn);
        }
    } else {
        if (v.throttle != m_last.throttle) {
            r->SetAeroThrottle(v.throttle);
        }
        if (v.turn != m_last.turn) {
            r->SetAeroTurn(v.turn);
        }
    }
    m_last = v;
}

void VehicleKeys::OnAfterFrame() {
    const VehicleController* r = router.Get();
    const auto* adapter =
        r != nullptr ? dynamic_cast<const AirplaneModel*>(r->aeroController.Get()) : nullptr;
    kit::vehicles::AirplaneController* plane = adapter != nullptr ? adapter->Kit() : nullptr;
    if (plane == nullptr || !plane->isPilot) {
        return;
    }
    const engine::Input& in = engine::GetInput(GetWorld());
    // Positive pitch puts the nose down, as the joystick pushed forward does.
    const float keys = KeyPair(in, Key::LeftShift, Key::Space);
    const float arrows = KeyPair(in, Key::Up, Key::Down);
    float pitch = 0.0f;
    if (keys != 0.0f) {
        pitch = keys;
    } else if (arrows != 0.0f) {
        pitch = arrows;
    } else if (KeyPair(in, Key::W, Key::None) == 0.0f && KeyPair(in, Key::S, Key::None) == 0.0f) {
        // Unsmoothed: the joystick as it is, and no tail of a W/S press that was the throttle.
        pitch = in.GetAxisRaw("Vertical");
    }
    plane->SetVertical(pitch);
}

}  // namespace game
