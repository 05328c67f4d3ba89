// settings.h -- the settings panel and the plain preference keys it owns.
#pragma once

#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "engine/ui/selectable.h"

namespace game {

class Settings : public engine::Component {
public:
    static constexpr float DefaultSensitivity = 1.0f;
    static constexpr int DefaultDrawDistance = 18;
    static constexpr int DefaultTextureQuality = 4;
    static constexpr int DefaultShowFps = 0;

    engine::Ref<engine::ui::Slider> sensSlider;
    engine::Ref<engine::ui::Text> sensText;
    engine::Ref<engine::ui::Slider> ddSlider;
    engine::Ref<engine::ui::Text> ddText;
    engine::Ref<engine::ui::Slider> tqSlider;
    engine::Ref<engine::ui::Text> tqText;
    engine::Ref<engine::ui::Toggle> fpsToggle;
    /// Shown while the microphone permission is granted.
    engine::ObjectRef microAllowed;

    void SetSensValue();
    void SetDDValue();
    void SetTQValue();
    void SetShowFPS();
    void RequestMicroPermission();
    void CheckMicroAccess();
    void UpdateValues();

    /// The one-time wipe of the saved-map list and the defaults written once; run when the panel starts.
    static void WriteDefaultsOnce(engine::World& world);

protected:
    void OnStart() override;
};

}  // namespace game
