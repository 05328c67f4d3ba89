// engine_ui.cpp -- the persistent update window.
#include "game/startup/engine_ui.h"

#include "game/startup/open_url.h"
#include "game/startup/startup_settings.h"

namespace game {

EngineUI* EngineUI::Instance(engine::World& world) {
    return world.ClassState<ClassWide>().instance.Get();
}

// With no instance, or with its window gone, the call has no effect, so callers need not check
// first.
void EngineUI::ShowUpdateWindow(engine::World& world) {
    if (EngineUI* ui = Instance(world)) {
        if (auto* window = ui->updateWindow.Get()) {
            window->SetActive(true);
        }
    }
}

void EngineUI::HideUpdateWindow() {
    if (auto* window = updateWindow.Get()) {
        window->SetActive(false);
    }
}

void EngineUI::GetUpdate() {
    OpenAddress(GetWorld(), StorePageAddress(GetWorld()));
}

// The first instance to get here keeps the slot. A later one returns before registering or marking
// its object persistent, so the earlier window stays in use.
void EngineUI::OnCreate() {
    auto& state = GetWorld().ClassState<ClassWide>();
    if (state.instance && state.instance.Get() != this) {
        GetWorld().Destroy(GetObject());
        return;
    }
    state.instance = engine::Ref<EngineUI>(this);
    GetObject().MarkPersistent();
}

void EngineUI::OnDestroy() {
    auto& state = GetWorld().ClassState<ClassWide>();
    // Clears the slot only for its holder, so the end of a duplicate leaves the registered
    // instance reachable.
    if (state.instance.Get() == this) {
        state.instance.Reset();
    }
}

}  // namespace game
