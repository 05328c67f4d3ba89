// rich_text.h -- the markup of UI texts: <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name>, <b>, <i>,
// <size=n>; tags that are unknown, malformed or never closed are shown as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace engine::ui {

/// A stretch of text with one style; unset fields take the Text component's own.
struct TextRun {
    std::string text;
    std::optional<Color> color;
    std::optional<float> size;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

/// Splits marked-up text into runs; adjacent runs with the same style are merged.
std::vector<TextRun> ParseRichText(std::string_view text);
/// The text as shown, without the tags that take effect.
std::string StripRichText(std::string_view text);
/// "#RRGGBB", "#RRGGBBAA" or a colour name ("red", "cyan", "white", ...).
std::optional<Color> ParseColor(std::string_view value);

}  // namespace engine::ui
