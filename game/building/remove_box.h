// remove_box.h -- marks a collider of a networked item object as something the remove ray may aim at.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

/// On the colliders of networked item objects: root is the object that goes when the collider is hit.
class RemoveBox : public engine::Component {
public:
    engine::ObjectRef root;
};

}  // namespace game
