// confirm_dialog_ui.cpp -- the dialog queue, display with fades, and button handling.
#include "game/core/confirm_dialog_ui.h"

#include <algorithm>

namespace game {

// Shows queued dialogs one after another, each faded in and out by a coroutine. Setters fill
// m_preparing; Show moves it into dialogsQueue and displays the front entry if no dialog is
// active. Display copies the content into the widgets, stores the dialog in m_current and
// subscribes the buttons. A click unsubscribes them, starts the fade-out and runs the chosen
// action; when that fade ends, m_current is cleared and the next queued dialog appears. m_fade
// holds the id of the latest fade, which must be stopped before another one starts.
engine::Color ToColor(DialogButtonColor color) {
    switch (color) {
        case DialogButtonColor::Black:
            return {0.10f, 0.10f, 0.10f, 1.0f};
        case DialogButtonColor::Purple:
            return {0.45f, 0.20f, 0.65f, 1.0f};
        case DialogButtonColor::Magenta:
            return {0.80f, 0.15f, 0.60f, 1.0f};
        case DialogButtonColor::Blue:
            return {0.16f, 0.42f, 0.85f, 1.0f};
        case DialogButtonColor::Green:
            return {0.20f, 0.65f, 0.30f, 1.0f};
        case DialogButtonColor::Yellow:
            return {0.95f, 0.80f, 0.15f, 1.0f};
        case DialogButtonColor::Orange:
            return {0.95f, 0.52f, 0.12f, 1.0f};
        case DialogButtonColor::Red:
            return {0.85f, 0.18f, 0.18f, 1.0f};
        case DialogButtonColor::Gray:
            return {0.50f, 0.50f, 0.50f, 1.0f};
    }
    return {0.10f, 0.10f, 0.10f, 1.0f};
}

std::string ClipDialogMessage(const std::string& message, int maxLetters) {
    // Count code points, remembering where each one starts, so a cut never splits a character.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte begins a character.
        // The bytes 61 C3 A9 hold two characters and give starts 0 and 1.
        if ((static_cast<unsigned char>(message[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    // Below 3 there is no room for the dots and maxLetters - 3 would be a negative index, so the
    // text stays whole.
    if (maxLetters < 3 || static_cast<int>(starts.size()) <= maxLetters) {
        return message;
    }
    // With maxLetters 5 and eight characters, starts[2] is the offset of the third one, so two
    // characters and three dots remain, exactly 5.
    return message.substr(0, starts[static_cast<std::size_t>(maxLetters - 3)]) + "...";
}

void ConfirmDialogUI::OnCreate() {
    SingletonComponent<ConfirmDialogUI>::OnCreate();
    // The defaults are copied at this point, so default fields changed later take effect only in
    // the dialog begun by the next Show.
    m_preparing = Fresh();
}

Dialog ConfirmDialogUI::Fresh() const {
    Dialog d;
    d.HasButtons = _defaultHasButtons;
    d.NegativeButtonText = _defaultNegativeButtonText;
    d.PositiveButtonText = _defaultPositiveButtonText;
    d.FadeDuration = _defaultFadeDuration;
    d.ButtonsColor = _defaultButtonsColor;
    return d;
}

ConfirmDialogUI& ConfirmDialogUI::SetTitle(std::string title) {
    m_preparing.Title = std::move(title);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetMessage(std::string message) {
    m_preparing.Message = std::move(message);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetButtonsVisibility(bool visible) {
    m_preparing.HasButtons = visible;
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetButtonsColor(DialogButtonColor color) {
    m_preparing.ButtonsColor = color;
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetNegativeButtonText(std::string text) {
    m_preparing.NegativeButtonText = std::move(text);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetPositiveButtonText(std::string text) {
    m_preparing.PositiveButtonText = std::move(text);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::SetFadeDuration(float seconds) {
    m_preparing.FadeDuration = std::max(0.0f, seconds);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::OnCloseButtonClicked(std::function<void()> action) {
    m_preparing.CloseButtonClickAction = std::move(action);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::OnNegativeButtonClicked(std::function<void()> action) {
    m_preparing.NegativeButtonClickAction = std::move(action);
    return *this;
}
ConfirmDialogUI& ConfirmDialogUI::OnPositiveButtonClicked(std::function<void()> action) {
    m_preparing.PositiveButtonClickAction = std::move(action);
    return *this;
}

void ConfirmDialogUI::Show() {
    dialogsQueue.push_back(std::move(m_preparing));
    // A moved-from Dialog has unspecified strings and actions, so the draft is rebuilt before
    // another setter touches it.
    m_preparing = Fresh();
    // The flag is also false while a dialog fades out, since OnClicked clears it at the click; the
    // outgoing dialog is then replaced early.
    if (!IsActive) {
        DisplayNext();
    }
}

void ConfirmDialogUI::DisplayNext() {
    if (dialogsQueue.empty()) {
        return;
    }
    Dialog next = std::move(dialogsQueue.front());
    dialogsQueue.pop_front();
    Display(std::move(next));
}

void ConfirmDialogUI::Display(Dialog dialog) {
    // A fade-out may still be running here; left alone, it would later hide the window and reset
    // m_current under the new dialog.
    if (m_fade != 0) {
        StopRoutine(m_fade);
        m_fade = 0;
    }
    RemoveListeners();
    if (auto* t = titleText.Get()) {
        t->SetText(dialog.Title);
    }
    if (auto* m = messageText.Get()) {
        m->SetText(ClipDialogMessage(dialog.Message, maxMessageLetters));
    }
    if (auto* row = buttonsRow.Get()) {
        row->SetActive(dialog.HasButtons);
    }
    const engine::Color color = ToColor(dialog.ButtonsColor);
    for (auto* button : {negativeButton.Get(), positiveButton.Get()}) {
        if (button) {
            button->SetNormalColor(color);
        }
    }
    if (auto* l = negativeLabel.Get()) {
        l->SetText(dialog.NegativeButtonText);
    }
    if (auto* l = positiveLabel.Get()) {
        l->SetText(dialog.PositiveButtonText);
    }
    const float fade = dialog.FadeDuration;
    m_current = std::move(dialog);
    IsActive = true;
    if (auto* w = window.Get()) {
        w->SetActive(true);
    }
    Listen(closeButton, Clicked::Close);
    Listen(negativeButton, Clicked::Negative);
    Listen(positiveButton, Clicked::Positive);
    m_fade = StartRoutine(Fade(0.0f, 1.0f, fade, false));
}

void ConfirmDialogUI::Listen(engine::Ref<engine::ui::Button> button, Clicked which) {
    if (auto* b = button.Get()) {
        // The handler captures a Ref instead of a raw this, so a click arriving after this
        // component is gone does nothing.
        engine::Ref<ConfirmDialogUI> self(this);
        const auto id = b->OnClick().Subscribe([self, which] {
            if (self) {
                self->OnClicked(which);
            }
        });
        m_listeners.emplace_back(button, id);
    }
}

void ConfirmDialogUI::RemoveListeners() {
    for (auto& [button, id] : m_listeners) {
        if (auto* b = button.Get()) {
            b->OnClick().Unsubscribe(id);
        }
    }
    m_listeners.clear();
}

void ConfirmDialogUI::OnClicked(Clicked which) {
    if (!IsActive || !m_current) {
        return;
    }
    // The action may show another dialog, so take it out before running it.
    std::function<void()> action;
    switch (which) {
        case Clicked::Close:
            action = m_current->CloseButtonClickAction;
            break;
        case Clicked::Negative:
            action = m_current->NegativeButtonClickAction;
            break;
        case Clicked::Positive:
            action = m_current->PositiveButtonClickAction;
            break;
    }
    const float fade = m_current->FadeDuration;
    RemoveListeners();
    IsActive = false;
    if (m_fade != 0) {
        StopRoutine(m_fade);
    }
    m_fade = StartRoutine(Fade(1.0f, 0.0f, fade, true));
    // Comes last so that an action calling Show finds IsActive cleared and the fade-out registered
    // in m_fade, where Display can stop it.
    if (action) {
        action();
    }
}

engine::Routine ConfirmDialogUI::Fade(float from, float to, float seconds, bool hideAtEnd) {
    float elapsed = 0.0f;
    if (auto* g = group.Get()) {
        g->SetAlpha(from);
    }
    while (elapsed < seconds) {
        co_await engine::NextFrame();
        elapsed += GetWorld().GetTime().UnscaledDeltaTime();
        if (auto* g = group.Get()) {
            // Fading from 0 to 1 over 0.15 seconds, 0.06 elapsed gives alpha 0.4. The cap matters
            // on the last step, where the frame can overshoot the duration.
            g->SetAlpha(engine::math::Lerp(from, to, std::min(1.0f, elapsed / seconds)));
        }
    }
    if (auto* g = group.Get()) {
        g->SetAlpha(to);
    }
    if (hideAtEnd) {
        // Must be cleared before DisplayNext: Display stops the routine whose id is in m_fade,
        // which would be the very coroutine running this code.
        m_fade = 0;
        m_current.reset();
        if (auto* w = window.Get()) {
            w->SetActive(false);
        }
        DisplayNext();
    }
}

}  // namespace game
