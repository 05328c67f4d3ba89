// room_text.cpp -- markup stripping and UTF-16 measured cuts for the room log.
#include "game/room/room_text.h"

#include <cstdint>
#include <vector>

namespace game {

namespace {

/// Bytes of the UTF-8 sequence starting at text[i] and its UTF-16 units; a broken sequence is one byte,
/// one unit.
struct CodePoint {
    std::size_t bytes = 1;
    std::size_t units = 1;
};

// Requires i < text.size(). The lead byte picks the length, then each following byte must have the
// form 10xxxxxx. "é" (C3 A9) gives {2, 1}. A four-byte sequence such as F0 9F 98 80 gives {4, 2},
// because UTF-16 writes it as a surrogate pair.
CodePoint Next(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC2) {
        length = 2;
    }
    // ASCII leaves here too. A sequence cut short by the end of the text counts as one broken
    // byte, so no read goes past the end.
    if (length == 1 || i + length > text.size()) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return {};
        }
    }
    return {length, length == 4 ? 2u : 1u};
}

/// The tag name of "<name=...>" or "</name>", empty for anything else.
std::string_view TagName(std::string_view tag, bool& closing) {
    closing = tag.size() > 1 && tag[1] == '/';
    // Expects a tag that starts with '<'. "<color=red>" and "</color>" both give "color", which
    // lets CutUtf16 pair them; "<>" gives an empty name.
    std::size_t begin = closing ? 2 : 1;
    std::size_t end = begin;
    while (end < tag.size() && tag[end] != '=' && tag[end] != '>' && tag[end] != ' ') {
        ++end;
    }
    return tag.substr(begin, end - begin);
}

}  // namespace

std::string StripMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            // The tag ends at the first '>', whatever lies between, so "a<b>c" becomes "ac" and
            // "<a<b>" vanishes whole.
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const CodePoint cp = Next(utf8, i);
        units += cp.units;
        i += cp.bytes;
    }
    return units;
}

std::string CutUtf16(std::string_view text, std::size_t maxUnits) {
    if (Utf16Length(text) <= maxUnits) {
        return std::string(text);
    }
    std::vector<std::string_view> open;  // names of tags opened and not yet closed, innermost last
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view tag = text.substr(i, close - i + 1);
                const std::size_t tagUnits = Utf16Length(tag);
                // The tag's own characters count toward maxUnits. With "<b>hello</b>" and 5, the
                // tag takes 3 units and "he" the other 2, giving "<b>he</b>"; the added closing
                // tag is not counted.
                if (units + tagUnits > maxUnits) {
                    break;  // the whole tag or nothing
                }
                bool closing = false;
                const std::string_view name = TagName(tag, closing);
                if (closing) {
                    // A closing tag that doesn't match the innermost open one leaves the list as
                    // it is.
                    if (!open.empty() && open.back() == name) {
                        open.pop_back();
                    }
                } else if (!name.empty()) {
                    open.push_back(name);
                }
                units += tagUnits;
                i = close + 1;
                continue;
            }
        }
        const CodePoint cp = Next(text, i);
        if (units + cp.units > maxUnits) {
            break;
        }
        units += cp.units;
        i += cp.bytes;
    }
    std::string out(text.substr(0, i));
    // Innermost first, so the added tags nest properly.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        out += "</";
        out += *it;
        out += '>';
    }
    return out;
}

}  // namespace game
