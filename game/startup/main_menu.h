// main_menu.h -- the main menu: social links, version label, kick notice, back key with exit confirmation.
#pragma once

#include <string>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"

namespace game {

class Message;

class MainMenu : public engine::Component {
public:
    engine::Ref<Message> message;
    engine::ObjectRef fbButon;
    engine::ObjectRef vkButon;
    engine::Ref<engine::ui::Text> forumText;
    engine::Ref<engine::ui::Text> versionText;
    bool isLogging = false;

    /// Asks to confirm, then (once) to rate the game before quitting.
    void Exit();
    /// Waits one second, then loads the scene.
    void PreLoadScene(int buildIndex);
    void LoadScene(int buildIndex);
    /// Shows the menu canvas's panel of that name and hides the main menu; false when no such panel exists.
    bool ShowPanel(const std::string& name);

protected:
    void OnStart() override;

private:
    void Quit();
    engine::Routine LoadAfterDelay(int buildIndex);
};

/// The back key on the menu canvas: every frame the back key calls the main menu's Exit(), whichever panel of
/// the menu scene is shown (the main menu is hidden while the lobby, settings or single player are up).
class BackKey : public engine::Component {
public:
    engine::Ref<MainMenu> mainMenu;

protected:
    void OnFrame() override;
};

}  // namespace game
