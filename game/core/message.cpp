// message.cpp -- the single message box.
#include "game/core/message.h"

namespace game {
namespace {

// Appends the upper-case form of the UTF-8 sequence text[i..]; returns the bytes consumed.
std::size_t AppendUpper(std::string_view text, std::size_t i, std::string& out) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
        return 1;
    }
    // Two-byte sequences cover Cyrillic: U+0430..U+044F -> U+0410..U+042F, U+0450..U+045F -> U+0400..U+040F.
    if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
        const auto c2 = static_cast<unsigned char>(text[i + 1]);
        // The lead byte carries five payload bits and the second byte six: D0 B6 gives 0x400 |
        // 0x36 = 0x436, which becomes 0x416 and is written back as D0 96.
        char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (c2 & 0x3F);
        if (cp >= 0x430 && cp <= 0x44F) {
            cp -= 0x20;
        } else if (cp >= 0x450 && cp <= 0x45F) {
            cp -= 0x50;
        }
        // Both bytes are rebuilt because the lead can change too: 0x440 (D1 80) becomes 0x420 (D0
        // A0).
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        return 2;
    }
    // Longer sequences pass through here one byte at a time and stay unchanged, as does a two-byte
    // lead that ends the text.
    out.push_back(static_cast<char>(c));
    return 1;
}

}  // namespace

std::string UpperCaseTitle(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    std::size_t i = 0;
    while (i < title.size()) {
        // The stretch from '<' to the next '>' is copied as it stands, so markup keeps its case; a
        // '<' that is never closed counts as ordinary text.
        if (title[i] == '<') {
            const std::size_t close = title.find('>', i);
            if (close != std::string_view::npos) {
                out.append(title.substr(i, close - i + 1));
                i = close + 1;
                continue;
            }
        }
        i += AppendUpper(title, i, out);
    }
    return out;
}

// A second call overwrites the text on display; nothing is queued.
void Message::ShowMessage(const std::string& titleText, const std::string& text) {
    if (auto* t = title.Get()) {
        t->SetText(UpperCaseTitle(titleText));
    }
    if (auto* d = description.Get()) {
        d->SetText(text);
    }
    if (auto* box = message.Get()) {
        box->SetActive(true);
    }
}

void Message::ShowInfo(const std::string& text) {
    ShowMessage("INFORMATION", text);
}

void Message::HideMessage() {
    if (auto* t = title.Get()) {
        t->SetText("-");
    }
    if (auto* d = description.Get()) {
        d->SetText("-");
    }
    if (auto* box = message.Get()) {
        box->SetActive(false);
    }
}

}  // namespace game
