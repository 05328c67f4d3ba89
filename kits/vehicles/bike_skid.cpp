// bike_skid.cpp -- skid marks: thin dark strips between successive contacts of a sliding wheel.
#include "kits/vehicles/bike_skid.h"

#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "kits/vehicles/bike_controller.h"

namespace kit::vehicles {

using namespace engine;

void SkidMarksDestr::OnStart() {
    GetWorld().Destroy(GetObject(), static_cast<float>(destoryThisTime));
}

void SkidMarksDestr::OnFrame() {
    if (auto* r = GetComponent<MeshRenderer>()) {
        Color& c = r->Material().color;
        // The step is per frame, not per second, so the fade follows the frame rate. At 60 frames
        // per second, a mark starting at 0.8 is near 0.62 when its three seconds end.
        c.a = std::max(0.0f, c.a - alphaFade);
    }
}

void BikeSkid::OnCreate() {
    m_bike = GetObject().GetComponentInParent<BikeController>();
}

// A zero last means there is no previous contact: the point is stored and no strip is drawn.
// Otherwise a box as long as the gap is centred between the two points, slightly above the ground.
void BikeSkid::Lay(Vec3 contact, Vec3& last, float scale) {
    const Vec3 mark = contact + Vec3{0, 0.02f, 0};
    const Vec3 along = last - mark;
    // The length check also keeps a zero direction out of LookRotation.
    if (last != Vec3{0.0f} && glm::length(along) > 1e-3f) {
        Object& decal = GetWorld().CreateObject("SkidMark");
        decal.GetTransform().SetPositionAndRotation(mark + along * 0.5f, math::LookRotation(along));
        decal.GetTransform().SetLocalScale(Vec3{scale});
        // Each mark gets its own material, because SkidMarksDestr fades the colour in place.
        auto material = std::make_shared<Material>();
        material->name = "SkidMark";
        material->color = Color{0.05f, 0.05f, 0.05f, 0.8f};
        material->transparent = true;
        decal.AddComponent<MeshRenderer>(Mesh::Box(Vec3{0.12f, 0.005f, glm::length(along)}), material);
        decal.AddComponent<SkidMarksDestr>();
        ++m_marks;
    }
    last = mark;
}

void BikeSkid::OnPhysicsStep() {
    if (!m_bike || !m_bike->RearWheel() || !m_bike->FrontWheel()) {
        return;
    }
    const bool moving = m_bike->BikeSpeed() > 1.0f;
    WheelHit hit;
    WheelCollider& rear = *m_bike->RearWheel();
    if (moving && rear.SidewaysFriction().stiffness < 0.5f && rear.GetGroundHit(hit)) {
        Lay(hit.point, m_lastRear, 1.0f);
    } else {
        // Forgetting the contact keeps the next slide from being joined to this one by a long
        // strip.
        m_lastRear = Vec3{0.0f};
    }
    WheelCollider& front = *m_bike->FrontWheel();
    // frontBrakePower is already scaled by the controller's start, so this takes full front
    // braking.
    if (moving && front.BrakeTorque() >= m_bike->frontBrakePower && front.GetGroundHit(hit)) {
        Lay(hit.point, m_lastFront, 0.6f);
    } else {
        m_lastFront = Vec3{0.0f};
    }
}

}  // namespace kit::vehicles
