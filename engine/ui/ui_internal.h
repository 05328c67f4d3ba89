// ui_internal.h -- helpers shared by the UI's own sources.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine::ui::detail {

/// Height a widget needs for its content at this width (group, text, or its own size delta).
float PreferredHeightOf(const Object& object, float width);
float PreferredWidthOf(const Object& object);
/// Code points of UTF-8 text (malformed bytes count one each).
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace engine::ui::detail
