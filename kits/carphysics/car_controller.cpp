// car_controller.cpp -- steering, engine torque, brakes, anti-roll and downforce of the car.
#include "kits/carphysics/car_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/collider.h"

namespace kit::carphysics {

using namespace engine;

void CarController::SetWheels(WheelCollider* frontLeft, WheelCollider* frontRight, WheelCollider* rearLeft,
                              WheelCollider* rearRight) {
    // The order must match the Wheel indices that OnPhysicsStep uses. A null wheel is accepted
    // here but makes every physics step return early.
    m_wheels = {frontLeft, frontRight, rearLeft, rearRight};
}

void CarController::SetSteering(float steering) {
    m_steerTarget = math::Clamp(steering, -1.0f, 1.0f);
}
void CarController::SetAccelerator(float accel) {
    m_accel = math::Clamp(accel, -1.0f, 1.0f);
}
void CarController::SetFootBrake(float brake) {
    m_footBrake = math::Clamp01(brake);
}
void CarController::SetHandBrake(float brake) {
    m_handBrake = math::Clamp01(brake);
}

float CarController::SpeedKmh() const {
    if (!m_body) {
        return 0.0f;
    }
    // Only motion along the car's forward axis counts, so sideways sliding adds nothing and
    // reversing gives a negative speed. The factor 3.6 turns m/s into km/h.
    return glm::dot(m_body->Velocity(), GetTransform().Forward()) * 3.6f;
}

float CarController::Revs() const {
    return math::InverseLerp(idleRpm, maxRpm, m_rpm);
}

void CarController::OnCreate() {
    m_body = GetComponent<Rigidbody>();
    if (!m_body) {
        m_body = GetObject().GetComponentInParent<Rigidbody>();
    }
}

void CarController::OnPhysicsStep() {
    // One missing wheel skips the whole step, which lets the code below use all four pointers
    // unchecked.
    if (!m_body || std::any_of(m_wheels.begin(), m_wheels.end(), [](auto* w) { return w == nullptr; })) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    const float speed = SpeedKmh();
    const float absSpeed = std::abs(speed);

    m_steer = math::MoveTowards(m_steer, m_steerTarget, steerSpeed * dt);
    // The steering limit moves from maxSteerAngle at rest towards minSteerAngle at topSpeedKmh. It
    // uses the absolute speed, so reversing narrows it too.
    const float steerLimit = math::Lerp(maxSteerAngle, minSteerAngle, absSpeed / topSpeedKmh);
    m_wheels[FrontLeft]->SetSteerAngle(m_steer * steerLimit);
    m_wheels[FrontRight]->SetSteerAngle(m_steer * steerLimit);

    // The accelerator brakes against the direction of travel and drives once nearly stopped.
    float motor = 0.0f;
    float brake = m_footBrake * footBrakeTorque;
    if (m_accel > 0.0f) {
        // The 2 km/h band decides between braking and driving: accelerating forwards while rolling
        // back at 5 km/h brakes, while at 1 km/h it already drives.
        if (speed < -2.0f) {
            brake += m_accel * footBrakeTorque;
        } else {
            // Torque fades linearly with speed, so half of topSpeedKmh leaves half the torque. The
            // max() stops it from turning negative beyond the top speed.
            motor = m_accel * maxMotorTorque * std::max(0.0f, 1.0f - speed / topSpeedKmh);
        }
    } else if (m_accel < 0.0f) {
        if (speed > 2.0f) {
            brake += -m_accel * footBrakeTorque;
        } else {
            // m_accel is negative here, so the torque drives backwards, at 60% of the forward
            // strength and fading out at reverseTopSpeedKmh.
            motor = m_accel * maxMotorTorque * 0.6f * std::max(0.0f, 1.0f - absSpeed / reverseTopSpeedKmh);
        }
    }
    // Pedal and accelerator braking can add up to twice footBrakeTorque, so the sum is capped. The
    // hand brake comes on top later, for the rear wheels only.
    brake = std::min(brake, footBrakeTorque);
    for (Wheel w : {FrontLeft, FrontRight}) {
        // Any foot or accelerator braking cuts the drive. The hand brake is not part of this
        // value, so the front wheels can still pull while it holds the rear.
        m_wheels[w]->SetMotorTorque(brake > 0.0f ? 0.0f : motor);
        m_wheels[w]->SetBrakeTorque(brake);
    }
    for (Wheel w : {RearLeft, RearRight}) {
        m_wheels[w]->SetMotorTorque(0.0f);
        m_wheels[w]->SetBrakeTorque(brake + m_handBrake * handBrakeTorque);
    }

    ApplyAntiRoll(m_wheels[FrontLeft], m_wheels[FrontRight]);
    ApplyAntiRoll(m_wheels[RearLeft], m_wheels[RearRight]);
    if (!m_body->IsSleeping()) {
        const Vec3 v = m_body->Velocity();
        const float along = glm::dot(v, GetTransform().Forward());
        if (std::abs(along) > 1.0f) {
            // The force grows with the square of forward speed in m/s, so doubling the speed
            // quadruples it, and it presses along the car's own down axis.
            m_body->AddForce(-GetTransform().Up() * (downforce * along * along));
        }
    }
    UpdateEngine(absSpeed);
}

// Acts like a bar between two wheels of an axle. Travel is 1 for a fully extended or airborne
// wheel and falls as the spring compresses. With travel 0.2 left and 0.8 right, force is -0.6 *
// antiRoll: the left side is pushed up and the right side down, which counters the lean.
void CarController::ApplyAntiRoll(WheelCollider* left, WheelCollider* right) {
    auto travel = [](const WheelCollider* w) {
        const float d = w->SuspensionDistance();
        return w->IsGrounded() && d > 0.0f ? 1.0f - w->Compression() / d : 1.0f;
    };
    const float force = (travel(left) - travel(right)) * antiRoll;
    if (std::abs(force) < 1e-3f || m_body->IsSleeping()) {
        return;
    }
    if (left->IsGrounded()) {
        m_body->AddForceAtPosition(left->GetTransform().Up() * -force, left->GetTransform().Position());
    }
    if (right->IsGrounded()) {
        m_body->AddForceAtPosition(right->GetTransform().Up() * force, right->GetTransform().Position());
    }
}

// Derives gear and revs from speed alone, apart from the accelerator's minimum; the results do not
// feed back into the motor torque.
void CarController::UpdateEngine(float speedKmh) {
    int gear = 0;
    while (gear + 1 < static_cast<int>(gearTopKmh.size()) &&
           speedKmh > gearTopKmh[static_cast<std::size_t>(gear)]) {
        ++gear;
    }
    // Each higher gear's range starts at 60% of the previous gear's top, so revs drop on an
    // upshift without reaching idle. With tops of 40 and 80, 41 km/h falls in the range 24 to 80,
    // a fraction of about 0.3.
    const float lower = gear == 0 ? 0.0f : gearTopKmh[static_cast<std::size_t>(gear - 1)] * 0.6f;
    const float upper = gearTopKmh[static_cast<std::size_t>(gear)];
    float fraction = math::InverseLerp(lower, upper, speedKmh);
    // Revving against the brakes or a spinning wheel still raises the revs a little.
    fraction = std::max(fraction, std::abs(m_accel) * 0.3f);
    m_gear = gear;
    m_rpm = math::Lerp(idleRpm, maxRpm, fraction);
}

CarController& CreateCar(World& world, Vec3 position, Quat rotation) {
    Object& car = world.CreateObject("Car");
    car.SetTag("Vehicle");
    // The lift follows the car's own up axis, so it also works on a slope. Wheel objects sit 0.05
    // below the car's origin, hence 0.41 above position, which is more than their 0.33 radius.
    car.GetTransform().SetPositionAndRotation(position + rotation * Vec3{0, 0.46f, 0}, rotation);
    auto& chassis = car.AddComponent<BoxCollider>();
    chassis.SetSize(Vec3{1.7f, 0.5f, 4.0f});
    Object& cabin = world.CreateObject("Cabin", &car.GetTransform());
    cabin.GetTransform().SetLocalPosition(Vec3{0, 0.45f, -0.2f});
    cabin.AddComponent<BoxCollider>().SetSize(Vec3{1.4f, 0.45f, 2.0f});
    auto& body = car.AddComponent<Rigidbody>();
    body.SetMass(1200.0f);
    body.SetDrag(0.005f);
    body.SetAngularDrag(0.5f);
    // A centre of mass 0.35 below the car's origin makes the body harder to tip over in corners.
    body.SetCenterOfMass(Vec3{0, -0.35f, 0.1f});

    const char* names[] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    // Names, places and the SetWheels call share one order: front left, front right, rear left,
    // rear right. Change them together.
    const Vec3 places[] = {
        {-0.78f, -0.05f, 1.35f}, {0.78f, -0.05f, 1.35f}, {-0.78f, -0.05f, -1.3f}, {0.78f, -0.05f, -1.3f}};
    WheelCollider* wheels[4];
    for (int i = 0; i < 4; ++i) {
        Object& w = world.CreateObject(names[i], &car.GetTransform());
        w.GetTransform().SetLocalPosition(places[i]);
        auto& wheel = w.AddComponent<WheelCollider>();
        wheel.SetRadius(0.33f);
        wheel.SetSuspensionDistance(0.25f);
        wheel.SetSuspensionSpring(JointSpring{50000.0f, 4000.0f, 0.5f});
        wheel.SetForceAppPointDistance(0.25f);
        wheel.SetWheelMass(20.0f);
        wheels[i] = &wheel;
    }
    // The Rigidbody is added before the controller because OnCreate looks it up just once.
    auto& controller = car.AddComponent<CarController>();
    controller.SetWheels(wheels[0], wheels[1], wheels[2], wheels[3]);
    return controller;
}

}  // namespace kit::carphysics
