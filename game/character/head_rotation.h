// head_rotation.h -- marks a skin's head bone and says how head angles map onto its local axes.
#pragma once

#include "engine/core/component.h"

namespace game {

/// Euler axis of a head bone: which local angle receives the pitch or the yaw.
enum class Axis { X = 0, Y = 1, Z = 2 };

/// On the head bone of a skin model. When it starts it hands its bone and axis mapping to the character
/// controller and the aim manager on the root of its hierarchy.
class HeadRotation : public engine::Component {
public:
    int _invX = 1;
    int _invY = 1;
    Axis _axisX = Axis::X;
    Axis _axisY = Axis::Y;

    /// Hands the bone over now (also done when the component starts); false when the root has neither.
    bool HandOver();

protected:
    void OnStart() override { HandOver(); }
};

}  // namespace game
