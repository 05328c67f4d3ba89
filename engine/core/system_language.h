// system_language.h -- the languages the game knows and the one of the user's locale.
#pragma once

#include <string>

namespace engine {

enum class SystemLanguage { English, Russian, Ukrainian, Belarusian, German, French, Spanish, Other };

/// The language of the user's locale (LC_ALL, LC_MESSAGES, LANG, in that order); English when unset.
SystemLanguage DetectSystemLanguage();
SystemLanguage LanguageFromLocale(const std::string& locale);

}  // namespace engine
