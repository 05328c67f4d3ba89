// captions.h -- texts shown in the player's language: the keys the screens and the code ask for, the lookup
// in the loaded translation, and counts with the plural form of the player's language.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/system_language.h"

namespace engine {
class World;
}

namespace game {

/// Russian, Ukrainian and Belarusian players get the Russian translation file's texts.
bool UsesTranslation(engine::SystemLanguage language);

/// Every key this world's labels and code asked a translation for, with its English text. Keyed labels
/// register when they are built, run-time texts when they are first shown.
const std::map<std::string, std::string, std::less<>>& RegisteredCaptions(engine::World& world);
void RegisterCaption(engine::World& world, std::string_view key, std::string_view english);

/// The translation's text of a key, or none (no translation loaded yet, or the key is not in it).
using TranslationLookup = std::function<const std::string*(std::string_view key)>;
/// Set by the localisation when it exists; an empty function removes it.
void SetTranslationLookup(engine::World& world, TranslationLookup lookup);

/// key's text in the player's language when the loaded translation has it, else english. Registers key.
std::string Translated(engine::World& world, std::string_view key, std::string english);

/// The plural category ("one", "few", "many", "other", ...) of n in the language the player's texts are in.
std::string PluralCategory(engine::World& world, std::int64_t n);

/// "n things" in the player's language. The translation holds one text per plural category of its language
/// under key + "." + category ("lobby.servers.few": "{0} сервера"); english gives the forms for 1 and for
/// the rest. {0} is replaced by n. Registers every key the translation's language needs.
std::string CountText(engine::World& world, std::string_view key, std::int64_t n, std::string_view englishOne,
                      std::string_view englishOther);

}  // namespace game
