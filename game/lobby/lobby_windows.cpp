// lobby_windows.cpp -- nickname and search windows.
#include "game/lobby/lobby_windows.h"

#include "game/core/red_flash.h"
#include "game/core/safe_name.h"
#include "game/lobby/lobby_manager.h"

namespace game {

// Takes the player's text in two lobby windows, checks it and hands it to LobbyManager. Enabling a
// window resets its field: the nickname window copies the text its label shows, the search window
// starts blank. Refused text flashes the field red through StartRedFlash and leaves the window
// open for another try. An accepted nickname hides its window, while a search does not.
void LobbyNicknameWindow::OnEnable() {
    engine::ui::InputField* field = nicknameField.Get();
    const engine::ui::Text* label = nicknameText.Get();
    if (field != nullptr && label != nullptr) {
        field->SetText(label->GetText());
    }
}

void LobbyNicknameWindow::EnterNickname() {
    const engine::ui::InputField* field = nicknameField.Get();
    if (field == nullptr) {
        return;
    }
    // What others would see: a name that is only markup or invisible characters is too short.
    const std::string text = SafeName(field->GetText(), MaxLength + 1);
    // SafeName is given 11, one more than MaxLength, so a name cut there would still count as too
    // long and be refused, not shortened to ten.
    const std::size_t length = CharacterCount(text);
    if (length >= MinLength && length <= MaxLength) {
        if (LobbyManager* lobby = lobbyManager.Get()) {
            lobby->ChangeNickname(text);
        }
        GetObject().SetActive(false);
        return;
    }
    FieldError();
}

void LobbyNicknameWindow::FieldError() {
    StartRedFlash(*this, nicknameField.Get(), inputAnimated);
}

void LobbySearchWindow::OnEnable() {
    if (engine::ui::InputField* field = searchField.Get()) {
        field->SetText("");
    }
}

void LobbySearchWindow::Search() {
    const engine::ui::InputField* field = searchField.Get();
    if (field == nullptr) {
        return;
    }
    if (field->GetText().empty()) {
        FieldError();
        return;
    }
    if (LobbyManager* lobby = lobbyManager.Get()) {
        lobby->SearchServer(field->GetText());
    }
}

void LobbySearchWindow::FieldError() {
    StartRedFlash(*this, searchField.Get(), inputAnimated);
}

}  // namespace game
