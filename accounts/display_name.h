// display_name.h -- the account backend's display-name rules.
#pragma once

#include <string>
#include <string_view>

#include "accounts/account_types.h"

namespace accounts {

/// The trimmed name if it has 3 to 25 characters (code points), all letters of the scripts the game's font
/// draws (Latin with Latin Extended-A, Greek, Cyrillic), digits, space, '_' or '-'; otherwise NameInvalid
/// with "Name is too short", "Name is too long" or "Name contains invalid characters".
Result<std::string> ValidateDisplayName(std::string_view raw);

/// The form names are compared in for uniqueness (case-folded).
std::string DisplayNameKey(std::string_view name);

}  // namespace accounts
