// app_info.h -- what the application says about itself, and the system language.
#pragma once

#include <string>

namespace engine {

enum class SystemLanguage { English, Russian, Ukrainian, Belarusian, German, French, Spanish, Other };

struct AppInfo {
    std::string version = KESTRUNE_VERSION;
    std::string productName = "Kestrune";
    std::string identifier = "net.kestrune.game";
};

/// The language of the user's locale (LC_ALL, LC_MESSAGES, LANG, in that order); English when unset.
SystemLanguage DetectSystemLanguage();
SystemLanguage LanguageFromLocale(const std::string& locale);

}  // namespace engine
