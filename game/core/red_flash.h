// red_flash.h -- the validation flash of input fields: the normal colour starts red and returns to its own
// colour within half a second, at most one flash per field at a time.
#pragma once

#include <optional>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/input_field.h"

namespace game {

constexpr engine::Color FlashRed{1.0f, 0.0f, 0.0f, 1.0f};

/// One step per frame: the field's normal colour is the blend from red to target at a progress that grows by
/// twice the frame's duration. *animated is set for the whole run and cleared at its end; if the routine is
/// stopped early (its owner hidden or destroyed) the colour goes back to target and *animated is cleared too,
/// so a later flash can run. target defaults to the field's normal colour when the flash starts.
/// `animated` must live in the component that runs the routine.
engine::Routine RedFlash(engine::Ref<engine::ui::InputField> field, bool* animated,
                         std::optional<engine::Color> target = std::nullopt);

/// Starts RedFlash on owner unless *animated is already set; true when a flash started.
bool StartRedFlash(engine::Component& owner, engine::ui::InputField* field, bool& animated,
                   std::optional<engine::Color> target = std::nullopt);

}  // namespace game
