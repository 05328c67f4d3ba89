// ui_press.h -- checks that what a player sees as a button is the button a press there reaches.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/world.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"

namespace engine::test {

/// A press at the centre of each shown button under root reaches that button: nothing else on screen (the
/// camera's drag area, the on-screen controls, other panels) lies over it.
inline void ExpectEveryButtonTakesAPress(World& world, Object& root) {
    int checked = 0;
    for (ui::Button* b : root.GetComponentsInChildren<ui::Button>()) {
        if (!b->GetObject().ActiveInHierarchy()) {
            continue;
        }
        ++checked;
        const auto* rect = b->GetObject().GetComponent<ui::RectTransform>();
        const ui::HitResult hit = ui::GetUi(world).Raycast(rect->ScreenRect().Center());
        EXPECT_TRUE(hit.object != nullptr && (hit.object == &b->GetObject() ||
                                              hit.object->GetTransform().IsChildOf(b->GetTransform())))
            << root.Name() << "/" << b->GetObject().Name() << " is covered by "
            << (hit.object != nullptr ? hit.object->Name() : std::string("nothing"));
    }
    EXPECT_GT(checked, 0) << "no button shown under " << root.Name();
}

}  // namespace engine::test
