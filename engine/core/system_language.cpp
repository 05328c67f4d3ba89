// system_language.cpp -- the user's language from the locale environment.
#include "engine/core/system_language.h"

#include <cstdlib>
#include <string_view>

namespace engine {

// Turns a locale string into a language by its first two characters, and finds that string by
// trying the environment variables in a fixed order.
SystemLanguage LanguageFromLocale(const std::string& locale) {
    struct Code {
        std::string_view prefix;
        SystemLanguage language;
    };
    static constexpr Code Codes[] = {
        {"ru", SystemLanguage::Russian},    {"uk", SystemLanguage::Ukrainian},
        {"be", SystemLanguage::Belarusian}, {"de", SystemLanguage::German},
        {"fr", SystemLanguage::French},     {"es", SystemLanguage::Spanish},
    };
    // "de_AT.UTF-8" gives "de"; an empty locale gives an empty code, which matches no table entry.
    const std::string_view code = std::string_view(locale).substr(0, 2);
    for (const Code& c : Codes) {
        if (code == c.prefix) {
            return c.language;
        }
    }
    // "C.UTF-8" arrives here with code "C." and counts as English, while "pl_PL" falls through to
    // Other.
    if (code == "en" || locale.empty() || locale == "C" || locale.rfind("C.", 0) == 0 || locale == "POSIX") {
        return SystemLanguage::English;
    }
    return SystemLanguage::Other;
}

SystemLanguage DetectSystemLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to an empty string counts as unset, so the next one is tried.
        if (const char* value = std::getenv(name); value && *value) {
            return LanguageFromLocale(value);
        }
    }
    return SystemLanguage::English;
}

}  // namespace engine
