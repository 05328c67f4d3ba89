// ban_text.cpp -- ban message text; ICU parses the backend's time and formats it for the player's culture.
#include "game/startup/ban_text.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace game {

std::string FormatBanEndTime(const std::string& endTime, const std::string& locale,
                             const std::string& timeZone) {
    const icu::Locale culture = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat parser(icu::UnicodeString("yyyy-MM-dd'T'HH:mm:ss"), culture, status);
    if (U_FAILURE(status)) {
        return endTime;
    }
    parser.setLenient(false);
    parser.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(endTime);
    icu::ParsePosition position(0);
    const UDate when = parser.parse(input, position);
    // The whole text must match: a prefix that happens to parse is still another format.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return endTime;
    }
    std::unique_ptr<icu::DateFormat> writer(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kDefault, icu::DateFormat::kDefault, culture));
    if (!writer) {
        return endTime;
    }
    writer->adoptTimeZone(timeZone.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString shown;
    writer->format(when, shown);
    // Some cultures put narrow or no-break spaces between the parts, which UI fonts often lack.
    shown.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x202F)), icu::UnicodeString(" "));
    shown.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00A0)), icu::UnicodeString(" "));
    std::string out;
    shown.toUTF8String(out);
    return out;
}

std::string FormatBanText(const std::vector<accounts::ErrorDetail>& details, const std::string& locale,
                          const std::string& timeZone) {
    std::string text = "Your account will be banned for violating regulations.";
    for (const auto& entry : details) {
        text += "\n\nReason: ";
        text += entry.key;
        text += "\nExpires: ";
        text += entry.values.empty() ? std::string("never")
                                     : FormatBanEndTime(entry.values.front(), locale, timeZone);
    }
    return text;
}

}  // namespace game
