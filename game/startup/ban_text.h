// ban_text.h -- the text of the banned-account message box, with end times shown in local time.
#pragma once

#include <string>
#include <vector>

#include "accounts/account_types.h"

namespace game {

/// An end time "yyyy-MM-ddTHH:mm:ss" (UTC, as the backend writes it) converted to the time zone and written
/// in the locale's default date and time form; any other text is returned as received. Empty locale or time
/// zone: the system's.
std::string FormatBanEndTime(const std::string& endTime, const std::string& locale = {},
                             const std::string& timeZone = {});

/// "Your account will be banned for violating regulations." followed by one "Reason"/"Expires" block per
/// detail entry, in entry order. An entry without an end time expires "never".
std::string FormatBanText(const std::vector<accounts::ErrorDetail>& details, const std::string& locale = {},
                          const std::string& timeZone = {});

}  // namespace game
