// md5.h -- MD5 digests as lower-case hexadecimal text, as room passwords are compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace game {

/// The 32 lower-case hexadecimal digits of the MD5 digest of the UTF-8 bytes of text.
std::string Md5Hex(std::string_view text);

/// The room password digest: none for an empty text (no password), else Md5Hex(text).
std::optional<std::string> Md5Sum(std::string_view text);

}  // namespace game
