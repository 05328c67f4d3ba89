// input_field.cpp -- text editing with validation by content type, limits and the two ways an edit ends.
#include "engine/ui/input_field.h"

#include "engine/core/world.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_internal.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

// Edits a one-line text by decoding it to code points, changing those and encoding the result back
// to UTF-8. An edit runs from ActivateInputField, which keeps a copy of the text, through TypeText
// and Backspace to EndEdit, which puts that copy back on cancel. Only typed characters pass the
// content type check; text set by code is just cut to the limit. Listeners are called after the
// new text is stored.
bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Counts code points, not bytes, so a cut cannot split a multi-byte character. Text within the
// limit comes back with its bytes untouched.
std::string CutToLimit(std::string text, int limit) {
    if (limit <= 0) {
        return text;
    }
    std::u32string cps = detail::DecodeUtf8(text);
    if (cps.size() <= static_cast<std::size_t>(limit)) {
        return text;
    }
    cps.resize(static_cast<std::size_t>(limit));
    return detail::EncodeUtf8(cps);
}

}  // namespace

void InputField::SetText(std::string text) {
    text = CutToLimit(std::move(text), m_limit);
    // Compared after the cut: with limit 3 and "abc" stored, setting "abcd" raises no event.
    if (text == m_text) {
        return;
    }
    m_text = std::move(text);
    m_onValueChanged.Invoke(m_text);
}

void InputField::SetTextWithoutNotify(std::string text) {
    m_text = CutToLimit(std::move(text), m_limit);
}

void InputField::SetCharacterLimit(int limit) {
    m_limit = limit < 0 ? 0 : limit;
    // Goes through SetText so that a lower limit shortens the text at once and listeners hear of
    // it only if something was cut.
    SetText(m_text);
}

std::string InputField::ShownText() const {
    if (m_contentType == ContentType::Password || m_contentType == ContentType::Pin) {
        return std::string(detail::DecodeUtf8(m_text).size(), '*');
    }
    return m_text;
}

bool InputField::Accepts(char32_t c) const {
    if (c < 0x20 || c == 0x7F) {
        return false;  // control characters never enter a one-line field
    }
    const std::u32string current = detail::DecodeUtf8(m_text);
    switch (m_contentType) {
        case ContentType::IntegerNumber:
            // A minus sign is accepted only as the first character.
            return IsDigit(c) || (c == U'-' && current.empty());
        case ContentType::DecimalNumber:
            return IsDigit(c) || (c == U'-' && current.empty()) ||
                   (c == U'.' && current.find(U'.') == std::u32string::npos);
        case ContentType::Pin:
            return IsDigit(c);
        case ContentType::Alphanumeric:
            return IsDigit(c) || IsAsciiLetter(c);
        case ContentType::Name:
            // The bound 0x40 shuts out ASCII punctuation below 'A' while letting accented and
            // non-Latin letters in: U+00C9 passes, '&' (0x26) does not.
            return c == U' ' || c == U'\'' || c == U'-' || (!IsDigit(c) && c > 0x40);
        case ContentType::EmailAddress:
            return c != U' ';
        case ContentType::Standard:
        case ContentType::Password:
        default:
            return true;
    }
}

bool InputField::ActivateInputField() {
    if (!IsInteractable()) {
        return false;
    }
    // Returns before the copy below is taken, so a second click during an edit does not change
    // what cancel restores.
    if (m_focused) {
        return true;
    }
    GetUi(GetWorld()).SetFocus(this);
    m_focused = true;
    m_textAtBegin = m_text;
    Rect r;
    if (const auto* rt = GetObject().GetComponent<RectTransform>()) {
        r = rt->ScreenRect();
    }
    GetInput(GetWorld()).BeginTextInput(Vec4{r.x, r.y, r.width, r.height});
    return true;
}

void InputField::TypeText(std::string_view utf8) {
    std::u32string cps = detail::DecodeUtf8(m_text);
    bool changed = false;
    for (char32_t c : detail::DecodeUtf8(utf8)) {
        if (m_limit > 0 && cps.size() >= static_cast<std::size_t>(m_limit)) {
            break;
        }
        m_text = detail::EncodeUtf8(cps);  // Accepts looks at the text so far
        if (!Accepts(c)) {
            // A refused character is skipped and the rest still tried: "1a2" typed into an empty
            // IntegerNumber field leaves "12".
            continue;
        }
        cps.push_back(c);
        changed = true;
    }
    // The loop stores the text before each check, so the last accepted character is so far only in
    // cps.
    m_text = detail::EncodeUtf8(cps);
    if (changed) {
        m_onValueChanged.Invoke(m_text);
    }
}

void InputField::Backspace() {
    std::u32string cps = detail::DecodeUtf8(m_text);
    if (cps.empty()) {
        return;
    }
    cps.pop_back();
    m_text = detail::EncodeUtf8(cps);
    m_onValueChanged.Invoke(m_text);
}

void InputField::EndEdit(EndEditReason reason) {
    if (!m_focused || reason == EndEditReason::None) {
        return;
    }
    // Cleared before the calls below, so an EndEdit made from one of their listeners returns at
    // the guard above.
    m_focused = false;
    UiSystem& ui = GetUi(GetWorld());
    // Focus may already belong to another widget, which must keep it.
    if (ui.Focused() == this) {
        ui.SetFocus(nullptr);
    }
    GetInput(GetWorld()).EndTextInput();
    m_lastEnd = reason;
    if (reason == EndEditReason::Cancel && m_text != m_textAtBegin) {
        // Restored before OnEndEdit, so its listeners receive the old text rather than the
        // abandoned one.
        m_text = m_textAtBegin;
        m_onValueChanged.Invoke(m_text);
    }
    m_onEndEdit.Invoke(m_text);
    if (reason == EndEditReason::Done) {
        m_onSubmit.Invoke(m_text);
    }
}

void InputField::OnPointerClick(const PointerEvent& /*e*/) {
    ActivateInputField();
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    // A field switched off in the middle of an edit keeps its text and closes text input.
    EndEdit(EndEditReason::Deselect);
}

}  // namespace engine::ui
