// lobby_windows.h -- the lobby's nickname and search windows, validated with the red flash.
#pragma once

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"

namespace game {

class LobbyManager;

/// Changes the room nickname (3 to 10 characters); the account's display name is not touched.
class LobbyNicknameWindow : public engine::Component {
public:
    static constexpr std::size_t MinLength = 3;
    static constexpr std::size_t MaxLength = 10;

    engine::Ref<LobbyManager> lobbyManager;
    engine::Ref<engine::ui::InputField> nicknameField;
    engine::Ref<engine::ui::Text> nicknameText;
    bool inputAnimated = false;

    void EnterNickname();
    void FieldError();

protected:
    void OnEnable() override;
};

class LobbySearchWindow : public engine::Component {
public:
    engine::Ref<LobbyManager> lobbyManager;
    engine::Ref<engine::ui::InputField> searchField;
    bool inputAnimated = false;

    void Search();
    void FieldError();

protected:
    void OnEnable() override;
};

}  // namespace game
