// nickname_panel.h -- the first-run panel that gives the account its display name at the backend.
#pragma once

#include <string>

#include "accounts/account_types.h"
#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "engine/ui/input_field.h"

namespace game {

class Bootstrap;

/// The sentence the panel shows for a refused name change; the answer's own text only when it is one of
/// the backend's name rules, never what a proxy or a modified backend put there.
std::string NicknameErrorText(const accounts::Error& error);

class NicknamePanel : public engine::Component {
public:
    static constexpr std::size_t MinLength = 3;

    engine::Ref<Bootstrap> bootstrap;
    engine::Ref<engine::ui::Text> errorText;
    engine::Ref<engine::ui::InputField> inputField;
    /// The field's normal colour, taken when the panel is created.
    engine::Color fieldColor{1, 1, 1, 1};

    /// The confirm control: checks the length locally, then sends the name.
    void SetName();
    /// Sends the display name to the backend; an empty name just gives the field back.
    void SetName(const std::string& nickname);
    void Error(const std::string& reason);
    void FieldError();

protected:
    void OnCreate() override;

private:
    bool m_flashing = false;
};

}  // namespace game
