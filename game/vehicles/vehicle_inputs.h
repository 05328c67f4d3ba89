// vehicle_inputs.h -- the control values a vehicle's driver streams, and the adapter through which the
// occupancy code reads and writes them on each kind's model.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace kit::carphysics {
class CarController;
class CarAudio;
}  // namespace kit::carphysics

namespace game {

/// The vehicle kind; the same numbers as the catalogue's vehicle kinds.
enum class VehicleType : std::int32_t { Car = 0, Moto = 1, Airplane = 2, Helicopter = 3 };

/// The streamed controls. Car and motorbike use the first four, helicopter and airplane the last five.
struct VehicleInputs {
    float syncSteerInput = 0.0f;
    float syncAccelInput = 0.0f;
    float syncBrakeInput = 0.0f;
    bool motoBrakeInput = false;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    float throttle = 0.0f;
    float turn = 0.0f;
    float engineForce = 0.0f;

    bool operator==(const VehicleInputs&) const = default;
};

/// The ranges a model takes; values outside them are clamped, non-finite ones refused.
struct InputRanges {
    float steerMin = -1.0f, steerMax = 1.0f;
    float accelMin = -1.0f, accelMax = 1.0f;
    float brakeMin = 0.0f, brakeMax = 1.0f;
    float axisMin = -1.0f, axisMax = 1.0f;
    float throttleMin = -1.0f, throttleMax = 1.0f;
    float engineMin = 0.0f, engineMax = 1.0f;
};

/// Inputs clamped to ranges; nothing when any value is not finite.
bool SanitiseInputs(VehicleInputs& inputs, const InputRanges& ranges);

/// One kind's model as the occupancy code drives it.
class VehicleModel : public engine::Component {
public:
    virtual VehicleType Type() const = 0;
    virtual InputRanges Ranges() const = 0;
    /// The driver's current inputs.
    virtual VehicleInputs Read() const = 0;
    /// Replays streamed inputs (already sanitised).
    virtual void Write(const VehicleInputs& inputs) = 0;
    /// Nobody drives: inputs off, brakes on.
    virtual void Park() = 0;
    virtual void SetSound(bool on) = 0;
    virtual bool SoundOn() const = 0;
    /// The local player flies it (the models that read the joystick themselves).
    virtual void SetPilot(bool /*on*/) {}
};

/// The car kit's controller and sound as a vehicle model.
class CarModel : public VehicleModel {
public:
    engine::Ref<kit::carphysics::CarController> car;
    engine::Ref<kit::carphysics::CarAudio> audio;

    VehicleType Type() const override { return VehicleType::Car; }
    InputRanges Ranges() const override;
    VehicleInputs Read() const override;
    void Write(const VehicleInputs& inputs) override;
    void Park() override;
    void SetSound(bool on) override;
    bool SoundOn() const override;
};

}  // namespace game

namespace kit::vehicles {
class BikeController;
class BikeAudio;
class HelicopterController;
class AirplaneController;
class ExternalForceController;
}  // namespace kit::vehicles

namespace game {

/// The motorbike kit's model: steering, accelerator and the rear brake.
class BikeModel : public VehicleModel {
public:
    engine::Ref<kit::vehicles::BikeController> bike;
    engine::Ref<kit::vehicles::BikeAudio> audio;

    kit::vehicles::BikeController* Kit() const;

    VehicleType Type() const override { return VehicleType::Moto; }
    InputRanges Ranges() const override { return InputRanges{}; }
    VehicleInputs Read() const override;
    void Write(const VehicleInputs& inputs) override;
    void Park() override;
    void SetSound(bool on) override;
    bool SoundOn() const override;
};

/// The helicopter kit's model: stick, throttle, turn and the engine force.
class HelicopterModel : public VehicleModel {
public:
    engine::Ref<kit::vehicles::HelicopterController> heli;

    kit::vehicles::HelicopterController* Kit() const;

    VehicleType Type() const override { return VehicleType::Helicopter; }
    InputRanges Ranges() const override;
    VehicleInputs Read() const override;
    void Write(const VehicleInputs& inputs) override;
    void Park() override;
    void SetSound(bool on) override;
    bool SoundOn() const override;
    void SetPilot(bool on) override;
};

/// The airplane kit's model: roll, pitch, throttle rate, yaw and the engine revolutions.
class AirplaneModel : public VehicleModel {
public:
    engine::Ref<kit::vehicles::AirplaneController> plane;

    kit::vehicles::AirplaneController* Kit() const;

    VehicleType Type() const override { return VehicleType::Airplane; }
    InputRanges Ranges() const override;
    VehicleInputs Read() const override;
    void Write(const VehicleInputs& inputs) override;
    void Park() override;
    void SetSound(bool on) override;
    bool SoundOn() const override { return m_sound; }
    void SetPilot(bool on) override;

protected:
    /// Takes its pushes from the scene's wind zones, and gives them back when it goes.
    void OnStart() override;
    void OnDestroy() override;

private:
    bool m_sound = false;
    std::vector<engine::Ref<kit::vehicles::ExternalForceController>> m_wind;
};

}  // namespace game
