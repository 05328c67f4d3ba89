// message.h -- the menu scene's single message box, and the title form every message box shows.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"

namespace game {

/// Titles are shown upper-cased; markup tags (<color=#FF3643>...) are kept as written so they still work.
/// Latin and Cyrillic letters are upper-cased, everything else is kept.
std::string UpperCaseTitle(std::string_view title);

/// One box in a panel: ShowMessage fills and shows it, HideMessage clears and hides it.
class Message : public engine::Component {
public:
    engine::Ref<engine::ui::Text> title;
    engine::Ref<engine::ui::Text> description;
    /// The box object that is shown and hidden.
    engine::ObjectRef message;

    void ShowMessage(const std::string& titleText, const std::string& text);
    /// ShowMessage with the title "INFORMATION".
    void ShowInfo(const std::string& text);
    void HideMessage();
};

}  // namespace game
