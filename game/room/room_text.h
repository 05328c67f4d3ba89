// room_text.h -- texts of the room log: markup stripping, UTF-16 lengths and cuts that keep code points and
// tags whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace game {

/// The text with every "<...>" removed (a '<' with no '>' after it stays as written).
std::string StripMarkup(std::string_view text);

/// Length in UTF-16 code units; an invalid UTF-8 byte counts as one unit.
std::size_t Utf16Length(std::string_view utf8);

/// The first maxUnits UTF-16 units of text, never splitting a code point or a "<...>" tag; tags the kept
/// part opened and did not close are closed after it, so the cut cannot leave markup shown as written.
/// Returns the text unchanged when it fits.
std::string CutUtf16(std::string_view text, std::size_t maxUnits);

}  // namespace game
