// display_name.cpp -- trimming, length and character rules of display names.
#include "accounts/display_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace accounts {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Scripts the game's font draws: Latin with Latin-1 and Latin Extended-A, Greek, Cyrillic. A name in them
/// shows the same on every screen; anything else would be boxes.
bool InDrawnScripts(UChar32 cp) {
    return cp < 0x0180 || (cp >= 0x0370 && cp <= 0x03FF) || (cp >= 0x0400 && cp <= 0x04FF);
}

/// Letters and digits of the drawn scripts, space, '_' and '-'. Control, direction and invisible
/// characters are none of these, nor are marks that would stack on the letters around them.
bool IsAllowed(UChar32 cp) {
    if (cp == ' ' || cp == '_' || cp == '-' || (cp >= '0' && cp <= '9')) {
        return true;
    }
    return InDrawnScripts(cp) && u_isalpha(cp) && u_charType(cp) != U_NON_SPACING_MARK;
}

/// The name's code points; false for broken UTF-8.
bool Decode(std::string_view text, std::vector<UChar32>& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 cp = 0;
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0) {
            return false;
        }
        out.push_back(cp);
    }
    return true;
}

}  // namespace

Result<std::string> ValidateDisplayName(std::string_view raw) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && IsSpace(raw[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(raw[end - 1])) {
        --end;
    }
    const std::string_view name = raw.substr(begin, end - begin);
    std::vector<UChar32> characters;
    const bool decoded = Decode(name, characters);
    // Lengths count characters as the player sees them, not bytes.
    if (characters.size() < MinDisplayNameLength) {
        return MakeError(ErrorCode::NameInvalid, "Name is too short");
    }
    if (characters.size() > MaxDisplayNameLength) {
        return MakeError(ErrorCode::NameInvalid, "Name is too long");
    }
    if (!decoded) {
        return MakeError(ErrorCode::NameInvalid, "Name contains invalid characters");
    }
    for (const UChar32 cp : characters) {
        if (!IsAllowed(cp)) {
            return MakeError(ErrorCode::NameInvalid, "Name contains invalid characters");
        }
    }
    return std::string(name);
}

std::string DisplayNameKey(std::string_view name) {
    // Case-folded, so "Иван" and "иван" are one name; a broken sequence is kept as it is.
    std::string key;
    key.reserve(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 cp = 0;
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0) {
            key.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        const UChar32 folded = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
        char buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        // Four bytes hold any code point.
        U8_APPEND_UNSAFE(buffer, n, folded);
        key.append(buffer, static_cast<std::size_t>(n));
    }
    return key;
}

}  // namespace accounts
