// confirm_dialog_ui.h -- a queued confirmation dialog with a title, a message and up to two buttons.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/singleton_component.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace game {

enum class DialogButtonColor { Black = 0, Purple, Magenta, Blue, Green, Yellow, Orange, Red, Gray };

engine::Color ToColor(DialogButtonColor color);

struct Dialog {
    std::string Title;
    std::string Message;
    bool HasButtons = true;
    std::string NegativeButtonText;
    std::string PositiveButtonText;
    DialogButtonColor ButtonsColor = DialogButtonColor::Black;
    float FadeDuration = 0.15f;
    std::function<void()> CloseButtonClickAction;
    std::function<void()> NegativeButtonClickAction;
    std::function<void()> PositiveButtonClickAction;
};

/// The message as displayed: longer than maxLetters characters (code points) it is cut to its first
/// maxLetters - 3 and "..." is appended.
std::string ClipDialogMessage(const std::string& message, int maxLetters);

/// Setters fill the dialog being prepared and return this for chaining; Show() queues it and starts a fresh
/// one from the defaults. Dialogs are displayed one at a time, in the order they were shown.
class ConfirmDialogUI : public engine::SingletonComponent<ConfirmDialogUI> {
public:
    int maxMessageLetters = 300;
    bool _defaultHasButtons = true;
    std::string _defaultNegativeButtonText = "no";
    std::string _defaultPositiveButtonText = "yes";
    float _defaultFadeDuration = 0.15f;
    DialogButtonColor _defaultButtonsColor = DialogButtonColor::Black;

    // Scene references.
    engine::ObjectRef window;
    engine::Ref<engine::ui::CanvasGroup> group;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Text> messageText;
    engine::ObjectRef buttonsRow;
    engine::Ref<engine::ui::Button> negativeButton;
    engine::Ref<engine::ui::Button> positiveButton;
    engine::Ref<engine::ui::Text> negativeLabel;
    engine::Ref<engine::ui::Text> positiveLabel;
    engine::Ref<engine::ui::Button> closeButton;

    std::deque<Dialog> dialogsQueue;
    bool IsActive = false;

    ConfirmDialogUI& SetTitle(std::string title);
    ConfirmDialogUI& SetMessage(std::string message);
    ConfirmDialogUI& SetButtonsVisibility(bool visible);
    ConfirmDialogUI& SetButtonsColor(DialogButtonColor color);
    ConfirmDialogUI& SetNegativeButtonText(std::string text);
    ConfirmDialogUI& SetPositiveButtonText(std::string text);
    ConfirmDialogUI& SetFadeDuration(float seconds);
    ConfirmDialogUI& OnCloseButtonClicked(std::function<void()> action);
    ConfirmDialogUI& OnNegativeButtonClicked(std::function<void()> action);
    ConfirmDialogUI& OnPositiveButtonClicked(std::function<void()> action);
    void Show();

    /// The dialog on screen (or fading out), if any.
    const std::optional<Dialog>& Current() const { return m_current; }

protected:
    void OnCreate() override;

private:
    enum class Clicked { Close, Negative, Positive };
    Dialog Fresh() const;
    void DisplayNext();
    void Display(Dialog dialog);
    void OnClicked(Clicked which);
    void Listen(engine::Ref<engine::ui::Button> button, Clicked which);
    void RemoveListeners();
    engine::Routine Fade(float from, float to, float seconds, bool hideAtEnd);

    Dialog m_preparing;
    std::optional<Dialog> m_current;
    std::vector<std::pair<engine::Ref<engine::ui::Button>, engine::Event<>::Id>> m_listeners;
    engine::RoutineId m_fade = 0;
};

}  // namespace game
