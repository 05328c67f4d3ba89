// input_field.h -- a one-line text field: editing through the input layer's text, character limit, content
// types, placeholder, and end of edit as done (Return) or cancel (Escape).
#pragma once

#include <string>
#include <string_view>

#include "engine/ui/selectable.h"

namespace engine::ui {

enum class ContentType {
    Standard,
    IntegerNumber,
    DecimalNumber,
    Alphanumeric,
    Name,
    EmailAddress,
    Password,
    Pin
};

/// How an edit ended: Done (Return, or a script's type), Cancel (Escape: the text goes back to what it was
/// when the edit began), Deselect (focus moved elsewhere: the text is kept).
enum class EndEditReason { None, Done, Cancel, Deselect };

class InputField : public Selectable {
public:
    const std::string& GetText() const { return m_text; }
    /// Cut to the character limit; raises OnValueChanged when the text changes. Content type is not checked:
    /// code may set what it likes.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    /// Characters (code points); 0 is no limit.
    int CharacterLimit() const { return m_limit; }
    void SetCharacterLimit(int limit);
    ContentType GetContentType() const { return m_contentType; }
    void SetContentType(ContentType type) { m_contentType = type; }
    const std::string& Placeholder() const { return m_placeholder; }
    void SetPlaceholder(std::string text) { m_placeholder = std::move(text); }
    float FontSize() const { return m_fontSize; }
    void SetFontSize(float size) { m_fontSize = size; }
    Color TextColor() const { return m_textColor; }
    void SetTextColor(Color c) { m_textColor = c; }
    /// The text as drawn: one '*' per character for ContentType::Password and Pin.
    std::string ShownText() const;

    Event<const std::string&>& OnValueChanged() { return m_onValueChanged; }
    /// Raised whenever an edit ends, with the final text; LastEndReason() tells how it ended.
    Event<const std::string&>& OnEndEdit() { return m_onEndEdit; }
    /// Raised only for Done, after OnEndEdit.
    Event<const std::string&>& OnSubmit() { return m_onSubmit; }
    EndEditReason LastEndReason() const { return m_lastEnd; }
    bool WasCanceled() const { return m_lastEnd == EndEditReason::Cancel; }

    bool IsFocused() const { return m_focused; }
    /// Starts editing (shows the on-screen keyboard through the input layer); false when not interactable.
    bool ActivateInputField();
    /// Typed characters: each one is checked against the content type and the limit.
    void TypeText(std::string_view utf8);
    void Backspace();
    /// Ends the edit with the given reason (nothing when not editing).
    void EndEdit(EndEditReason reason);

    void OnPointerClick(const PointerEvent& e) override;

protected:
    void OnDisable() override;

private:
    bool Accepts(char32_t c) const;
    std::string m_text;
    std::string m_textAtBegin;
    std::string m_placeholder;
    int m_limit = 0;
    ContentType m_contentType = ContentType::Standard;
    float m_fontSize = 14.0f;
    Color m_textColor{0.1f, 0.1f, 0.1f, 1};
    bool m_focused = false;
    EndEditReason m_lastEnd = EndEditReason::None;
    Event<const std::string&> m_onValueChanged, m_onEndEdit, m_onSubmit;
};

}  // namespace engine::ui
