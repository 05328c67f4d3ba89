// safe_name.h -- names that come from players (nicknames, room names) made fit to show in a rich-text label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game {

/// Characters of a nickname worth showing: the room server takes at most 32 bytes of one.
inline constexpr std::size_t MaxNickCharacters = 32;

enum class NameMarkup { Strip, Keep };

/// The name as it may be shown: markup ("<...>", and any lone '<' or '>') removed unless kept for a label
/// that shows it as written (rich text off); control characters,
/// direction overrides and marks, zero-width and separator characters removed; broken UTF-8 dropped; runs
/// of spaces folded to one and the ends trimmed; then cut to maxCharacters code points. May be empty.
std::string SafeName(std::string_view text, std::size_t maxCharacters, NameMarkup markup = NameMarkup::Strip);

/// A line from another player as it may be shown: the same invisible characters and broken UTF-8
/// removed, markup and spacing left as they are.
std::string VisibleText(std::string_view text);

}  // namespace game
