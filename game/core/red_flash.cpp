// red_flash.cpp -- the flash routine; a guard restores the field if the routine is stopped half-way.
#include "game/core/red_flash.h"

#include <algorithm>

#include "engine/core/world.h"

namespace game {

namespace {

// Runs the red validation flash of an input field as a coroutine that blends the field's normal
// colour from red to a target, one step per frame. StartRedFlash is the gate: it refuses while the
// caller's flag is set, then sets it and starts the routine on the owner. Inside the routine a
// guard object owns the clean-up, so the colour and the flag are reset however the routine ends.
engine::Color Blend(engine::Color a, engine::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

struct FlashGuard {
    engine::Ref<engine::ui::InputField> field;
    bool* animated;
    engine::Color target;
    ~FlashGuard() {
        if (engine::ui::InputField* f = field.Get()) {
            f->SetNormalColor(target);
        }
        if (animated != nullptr) {
            *animated = false;
        }
    }
};

}  // namespace

engine::Routine RedFlash(engine::Ref<engine::ui::InputField> field, bool* animated,
                         std::optional<engine::Color> target) {
    engine::ui::InputField* f = field.Get();
    if (f == nullptr) {
        if (animated != nullptr) {
            *animated = false;
        }
        co_return;
    }
    if (animated != nullptr) {
        *animated = true;
    }
    // The target is read before the first red is written; read later, a half-faded red would be
    // taken for the field's own colour. From here on the guard's destructor also runs if the
    // suspended coroutine is destroyed.
    const FlashGuard guard{field, animated, target.value_or(f->NormalColor())};
    engine::World& world = f->GetWorld();
    float progress = 0.0f;
    while (progress < 1.0f) {
        // Progress grows before the blend, so the first visible colour is not pure red: a 0.1 s
        // frame gives 0.2, one fifth of the way to the target, and five such frames finish the
        // flash.
        progress += 2.0f * world.GetTime().DeltaTime();
        // The field may have been destroyed while the routine was suspended, so the ref is
        // resolved again after each wait.
        f = field.Get();
        if (f == nullptr) {
            break;
        }
        f->SetNormalColor(Blend(FlashRed, guard.target, std::min(progress, 1.0f)));
        co_await engine::NextFrame();
    }
}

bool StartRedFlash(engine::Component& owner, engine::ui::InputField* field, bool& animated,
                   std::optional<engine::Color> target) {
    if (animated || field == nullptr) {
        return false;
    }
    // Set here, before the routine is started, so a second call is refused however soon the
    // routine's first step runs.
    animated = true;
    owner.StartRoutine(RedFlash(field, &animated, target));
    return true;
}

}  // namespace game
