// safe_name.cpp -- cleaning names from other players before they reach a label.
#include "game/core/safe_name.h"

#include <cstdint>

namespace game {
namespace {

/// The code point at text[i] and its length in bytes; a broken sequence gives length 1 and -1.
std::int32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t n = 0;
    std::int32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return -1;
    }
    if (i + n > text.size()) {
        return -1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    length = n;
    return cp;
}

bool Invisible(std::int32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||  // control characters
           cp == 0x061C ||                             // Arabic letter mark
           (cp >= 0x200B && cp <= 0x200F) ||           // zero-width characters, direction marks
           (cp >= 0x2028 && cp <= 0x202E) ||           // separators, direction embeddings and overrides
           (cp >= 0x2060 && cp <= 0x206F) ||           // word joiner, invisible operators, isolates
           cp == 0xFEFF ||                             // byte order mark
           (cp >= 0xFFF9 && cp <= 0xFFFB);             // interlinear annotation
}

bool Space(std::int32_t cp) {
    return cp == ' ' || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string SafeName(std::string_view text, std::size_t maxCharacters, NameMarkup markup) {
    // Tags first, so "<color=red>" goes whole rather than leaving "color=red".
    std::string untagged;
    untagged.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (markup == NameMarkup::Keep) {
            untagged.push_back(text[i]);
            continue;
        }
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        if (text[i] != '<' && text[i] != '>') {
            untagged.push_back(text[i]);
        }
    }
    std::string out;
    std::size_t characters = 0;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < untagged.size() && characters < maxCharacters;) {
        std::size_t length = 1;
        const std::int32_t cp = Decode(untagged, i, length);
        const std::string_view bytes = std::string_view(untagged).substr(i, length);
        i += length;
        if (cp < 0 || Invisible(cp)) {
            continue;
        }
        if (Space(cp)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            ++characters;
            pendingSpace = false;
            if (characters == maxCharacters) {
                break;
            }
        }
        out.append(bytes);
        ++characters;
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const std::int32_t cp = Decode(text, i, length);
        if (cp >= 0 && !Invisible(cp)) {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace game
