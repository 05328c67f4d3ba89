// settings.cpp -- settings panel: defaults, one-time wipe, controls and the microphone permission.
#include "game/startup/settings.h"

#include <fmt/format.h>

#include "engine/platform/permissions.h"
#include "engine/render/render_settings.h"
#include "game/startup/protected_store.h"

namespace game {
namespace {

// Keeps the settings panel and the plain preferences in step. On start it writes missing defaults,
// checks the microphone permission and loads the stored values into the controls; from then on the
// change handlers read their control and write the preference back. Sliders, labels and
// preferences use different units, so UpdateValues and the handlers must scale alike. Texture
// quality also goes to the renderer, as a mip limit of 4 minus the quality: 4 gives 0 and 1 gives
// 3.
void ApplyTextureLimit(engine::World& world, int quality) {
    world.ClassState<engine::RenderSettings>().textureMipLimit = 4 - quality;
}

std::string OneDecimal(float value) {
    return fmt::format("{:.1f}", value);
}

}  // namespace

void Settings::WriteDefaultsOnce(engine::World& world) {
    auto& store = GetProtectedPrefs(world);
    // The marker sits in the protected store, so clearing the plain preferences does not wipe the
    // saved maps a second time.
    if (!store.HasKey("WIPED")) {
        store.DeleteKey("SAVEDMAPS");
        store.SetInt("WIPED", 1);
        store.Save();
    }
    auto& prefs = world.GetPrefs();
    // The last key written stands for all four: a profile that has it keeps its values untouched,
    // and UpdateValues falls back on the same constants for a key that is missing.
    if (!prefs.HasKey("show_fps")) {
        prefs.SetFloat("sensitivity", DefaultSensitivity);
        prefs.SetInt("draw_distance", DefaultDrawDistance);
        prefs.SetInt("tex_quality", DefaultTextureQuality);
        prefs.SetInt("show_fps", DefaultShowFps);
        prefs.Save();
    }
}

void Settings::OnStart() {
    GetWorld().GetTime().SetTargetFrameRate(60);
    WriteDefaultsOnce(GetWorld());
    CheckMicroAccess();
    UpdateValues();
}

void Settings::UpdateValues() {
    auto& prefs = GetWorld().GetPrefs();
    const float sensitivity = prefs.GetFloat("sensitivity", DefaultSensitivity);
    const int drawDistance = prefs.GetInt("draw_distance", DefaultDrawDistance);
    const int quality = prefs.GetInt("tex_quality", DefaultTextureQuality);
    // Without notification: the controls' change events would write the values straight back.
    if (auto* t = sensText.Get()) {
        t->SetText(OneDecimal(sensitivity));
    }
    if (auto* s = sensSlider.Get()) {
        // The slider counts in tenths: a sensitivity of 1.5 sits at 15, and SetSensValue divides
        // by 10 again.
        s->SetValueWithoutNotify(sensitivity * 10.0f);
    }
    if (auto* t = ddText.Get()) {
        // The label shows a hundred times the stored number, so the default 18 reads 1800.
        t->SetText(std::to_string(drawDistance * 100));
    }
    if (auto* s = ddSlider.Get()) {
        s->SetValueWithoutNotify(static_cast<float>(drawDistance));
    }
    if (auto* t = tqText.Get()) {
        // Each quality step is a quarter: 3 reads "75%" and 4 reads "100%".
        t->SetText(std::to_string(quality * 25) + "%");
    }
    if (auto* s = tqSlider.Get()) {
        s->SetValueWithoutNotify(static_cast<float>(quality));
    }
    if (auto* toggle = fpsToggle.Get()) {
        toggle->SetIsOnWithoutNotify(prefs.GetInt("show_fps", DefaultShowFps) == 1);
    }
    // Needed here as well as in SetTQValue, so that the stored quality takes effect without the
    // slider being moved.
    ApplyTextureLimit(GetWorld(), quality);
}

void Settings::SetSensValue() {
    auto* slider = sensSlider.Get();
    if (!slider) {
        return;
    }
    const float value = slider->Value() / 10.0f;
    GetWorld().GetPrefs().SetFloat("sensitivity", value);
    if (auto* t = sensText.Get()) {
        t->SetText(OneDecimal(value));
    }
}

void Settings::SetDDValue() {
    auto* slider = ddSlider.Get();
    if (!slider) {
        return;
    }
    // The cast drops any fraction, so 18.7 is stored as 18 and shown as 1800.
    const int value = static_cast<int>(slider->Value());
    if (auto* t = ddText.Get()) {
        t->SetText(std::to_string(value * 100));
    }
    GetWorld().GetPrefs().SetInt("draw_distance", value);
}

void Settings::SetTQValue() {
    auto* slider = tqSlider.Get();
    if (!slider) {
        return;
    }
    const int value = static_cast<int>(slider->Value());
    if (auto* t = tqText.Get()) {
        t->SetText(std::to_string(value * 25) + "%");
    }
    GetWorld().GetPrefs().SetInt("tex_quality", value);
    ApplyTextureLimit(GetWorld(), value);
}

void Settings::SetShowFPS() {
    if (auto* toggle = fpsToggle.Get()) {
        // Stored as exactly 1 or 0, because UpdateValues treats only 1 as on.
        GetWorld().GetPrefs().SetInt("show_fps", toggle->IsOn() ? 1 : 0);
    }
}

void Settings::RequestMicroPermission() {
    if (!engine::HasPermission(engine::Permission::Microphone)) {
        engine::RequestPermission(engine::Permission::Microphone);
    }
    // The request gives no answer here, so the permission is read again half a second later. An
    // answer given after that shows only at the next check.
    CallLater(0.5f, [this] { CheckMicroAccess(); });
}

void Settings::CheckMicroAccess() {
    if (auto* shown = microAllowed.Get()) {
        shown->SetActive(engine::HasPermission(engine::Permission::Microphone));
    }
}

}  // namespace game
