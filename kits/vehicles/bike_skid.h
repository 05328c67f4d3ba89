// bike_skid.h -- fading skid marks behind a sliding rear wheel and a hard-braked front wheel.
#pragma once

#include "engine/core/component.h"
#include "engine/math/math.h"

namespace kit::vehicles {

class BikeController;

/// On a skid mark: fades its material by alphaFade every frame and destroys its object after
/// destoryThisTime seconds.
class SkidMarksDestr : public engine::Component {
public:
    int destoryThisTime = 3;
    float alphaFade = 0.001f;

protected:
    void OnStart() override;
    void OnFrame() override;
};

/// Lays a mark each physics step where a wheel slides: the rear while its sideways grip is below 0.5, the
/// front while it brakes at full power, both above 1 km/h and on the ground. Marks are laid between the
/// previous and the current contact, so the first contact of a slide lays none. Needs a BikeController on
/// its object or a parent.
class BikeSkid : public engine::Component {
public:
    /// Marks laid so far (for tests and statistics).
    int MarksLaid() const { return m_marks; }

protected:
    void OnCreate() override;
    void OnPhysicsStep() override;

private:
    void Lay(engine::Vec3 contact, engine::Vec3& last, float scale);

    BikeController* m_bike = nullptr;
    engine::Vec3 m_lastRear{0.0f};
    engine::Vec3 m_lastFront{0.0f};
    int m_marks = 0;
};

}  // namespace kit::vehicles
