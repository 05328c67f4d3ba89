// nickname_panel.cpp -- first-run display name: local length check, backend request, error flash.
#include "game/startup/nickname_panel.h"

#include "game/core/red_flash.h"
#include "game/startup/accounts_service.h"
#include "game/startup/bootstrap.h"
#include "game/startup/client.h"

namespace game {
namespace {

// Takes the player's first display name from the input field to the account service. A name passes
// a local length check, the field is locked while the request runs, and the answer either opens
// the main menu or comes back through Error, which unlocks the field, shows the reason and flashes
// it. The answer may arrive after the panel is gone, so the callback tests its reference first.
std::size_t CodePoints(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "Яна" is 6 bytes
        // but gives 3.
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

}  // namespace

std::string NicknameErrorText(const accounts::Error& error) {
    using accounts::ErrorCode;
    switch (error.code) {
        case ErrorCode::NameInvalid:
            for (const char* rule :
                 {"Name is too short", "Name is too long", "Name contains invalid characters"}) {
                if (error.message == rule) {
                    // Returns the local literal after an exact match; a message that differs by
                    // even one character ends in the general sentence below.
                    return rule;
                }
            }
            return "Name is not allowed";
        case ErrorCode::NameTaken:
            return "Name is already taken";
        default:
            return PlayerErrorText(error);
    }
}

void NicknamePanel::OnCreate() {
    if (auto* field = inputField.Get()) {
        fieldColor = field->NormalColor();
    }
}

void NicknamePanel::SetName() {
    auto* field = inputField.Get();
    // A locked field means a request is still pending, so a second press is ignored.
    if (!field || !field->Interactable()) {
        return;
    }
    const std::string text = field->GetText();
    // "Ян" takes 4 bytes yet counts as 2, so it is refused; a byte count would let it through.
    if (CodePoints(text) < MinLength) {
        Error("Name is too short");
        return;
    }
    field->SetInteractable(false);
    SetName(text);
}

void NicknamePanel::SetName(const std::string& nickname) {
    if (nickname.empty()) {
        if (auto* field = inputField.Get()) {
            field->SetInteractable(true);
        }
        return;
    }
    AccountsService* accounts = GetAccounts(GetWorld());
    Client* client = Client::Instance(GetWorld());
    if (!accounts || !client) {
        Error("Not signed in");
        return;
    }
    engine::Ref<NicknamePanel> self(this);
    accounts->Client().UpdateDisplayName(
        client->SessionTicket, nickname, [self, nickname](const accounts::Result<std::string>& r) {
            if (!self) {
                return;
            }
            if (!r.Ok()) {
                const accounts::Error& e = r.GetError();
                self->GetWorld().GetLog().Warning("Display name refused ({}): {}", accounts::ToString(e.code),
                                                  EscapeForLog(e.message));
                self->Error(NicknameErrorText(e));
                return;
            }
            if (Client* c = Client::Instance(self->GetWorld())) {
                // The name is stored locally only after the backend has accepted it.
                c->SetName(nickname);
            }
            if (Bootstrap* b = self->bootstrap.Get()) {
                if (auto* canvas = b->canvas.Get()) {
                    canvas->SetActive(false);
                }
                if (auto* menu = b->menuUI.Get()) {
                    menu->SetActive(true);
                }
            }
            self->GetObject().SetActive(false);
        });
}

void NicknamePanel::Error(const std::string& reason) {
    if (auto* field = inputField.Get()) {
        // Every refusal passes through here, so the player can always edit and try again.
        field->SetInteractable(true);
    }
    if (auto* label = errorText.Get()) {
        label->SetText(reason);
        label->GetObject().SetActive(true);
    }
    FieldError();
}

void NicknamePanel::FieldError() {
    auto* field = inputField.Get();
    // A flash is running while the field's colour differs from its own.
    if (!field || field->NormalColor() != fieldColor) {
        return;
    }
    StartRedFlash(*this, field, m_flashing, fieldColor);
}

}  // namespace game
