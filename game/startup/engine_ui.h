// engine_ui.h -- the update window, which survives scene loads.
#pragma once

#include "engine/core/world.h"

namespace game {

/// One per world: the first instance marks its object persistent and registers itself; later instances
/// destroy their own object.
class EngineUI : public engine::Component {
public:
    engine::ObjectRef updateWindow;

    /// Shows the update window if an EngineUI exists.
    static void ShowUpdateWindow(engine::World& world);
    /// Opens the application's page in the store.
    void GetUpdate();
    void HideUpdateWindow();

    static EngineUI* Instance(engine::World& world);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    struct ClassWide {
        engine::Ref<EngineUI> instance;
    };
};

}  // namespace game
