// captions.cpp -- the caption registry, the translation lookup and plural forms through ICU.
#include "game/core/captions.h"

#include <memory>
#include <vector>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include "engine/core/world.h"

namespace game {
namespace {

// Keeps, for each world, the English captions registered by key and the lookup that supplies
// translations, and picks the text to show. Translated and CountText register their English first,
// consult the lookup only when the world's language uses the translation, and fall back to English
// when it finds nothing. For counts, the ICU plural category becomes the key's suffix before the
// number is filled in.
struct CaptionState {
    std::map<std::string, std::string, std::less<>> keys;
    TranslationLookup lookup;
};

CaptionState& State(engine::World& world) {
    return world.ClassState<CaptionState>();
}

// The translation file is Russian; everyone else reads English.
const char* TextLocale(engine::World& world) {
    return UsesTranslation(world.Language()) ? "ru" : "en";
}

std::string ReplaceCount(std::string text, std::int64_t n) {
    const std::string number = std::to_string(n);
    // The search resumes behind the inserted digits: with n = 12, "{0} of {0}" becomes "12 of 12".
    for (std::size_t at = text.find("{0}"); at != std::string::npos;
         at = text.find("{0}", at + number.size())) {
        text.replace(at, 3, number);
    }
    return text;
}

// Returns null when ICU cannot supply the rules; both callers then fall back to the "one" and
// "other" forms.
std::unique_ptr<icu::PluralRules> RulesFor(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale), status));
    return U_SUCCESS(status) ? std::move(rules) : nullptr;
}

std::vector<std::string> Keywords(const char* locale) {
    std::vector<std::string> out;
    const auto rules = RulesFor(locale);
    if (!rules) {
        return {"one", "other"};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> words(rules->getKeywords(status));
    if (U_FAILURE(status) || !words) {
        return {"one", "other"};
    }
    while (const char* word = words->next(nullptr, status)) {
        if (U_FAILURE(status)) {
            break;
        }
        out.emplace_back(word);
    }
    return out;
}

}  // namespace

bool UsesTranslation(engine::SystemLanguage language) {
    return language == engine::SystemLanguage::Russian || language == engine::SystemLanguage::Ukrainian ||
           language == engine::SystemLanguage::Belarusian;
}

const std::map<std::string, std::string, std::less<>>& RegisteredCaptions(engine::World& world) {
    return State(world).keys;
}

void RegisterCaption(engine::World& world, std::string_view key, std::string_view english) {
    auto& keys = State(world).keys;
    // The first English text registered for a key stays; later calls with another text do not
    // replace it.
    if (keys.find(key) == keys.end()) {
        keys.emplace(std::string(key), std::string(english));
    }
}

void SetTranslationLookup(engine::World& world, TranslationLookup lookup) {
    State(world).lookup = std::move(lookup);
}

std::string Translated(engine::World& world, std::string_view key, std::string english) {
    RegisterCaption(world, key, english);
    if (!UsesTranslation(world.Language())) {
        return english;
    }
    const TranslationLookup& lookup = State(world).lookup;
    const std::string* text = lookup ? lookup(key) : nullptr;
    return text != nullptr ? *text : english;
}

std::string PluralCategory(engine::World& world, std::int64_t n) {
    const auto rules = RulesFor(TextLocale(world));
    if (!rules) {
        return n == 1 ? "one" : "other";
    }
    // In Russian, 1 and 21 give "one", 3 gives "few", 5 and 11 give "many".
    icu::UnicodeString keyword = rules->select(static_cast<double>(n));
    std::string out;
    keyword.toUTF8String(out);
    return out;
}

std::string CountText(engine::World& world, std::string_view key, std::int64_t n, std::string_view englishOne,
                      std::string_view englishOther) {
    const std::string base(key);
    // Registers a key for every category of the locale, not just the one n needs, so the registry
    // is complete after a single call.
    for (const std::string& word : Keywords(TextLocale(world))) {
        RegisterCaption(world, base + "." + word, word == "one" ? englishOne : englishOther);
    }
    const std::string category = PluralCategory(world, n);
    // Chosen by n itself, not by category: 21 is "one" in Russian, but the English fallback needs
    // the plural.
    std::string english(n == 1 ? englishOne : englishOther);
    if (UsesTranslation(world.Language())) {
        const TranslationLookup& lookup = State(world).lookup;
        if (lookup) {
            const std::string* text = lookup(base + "." + category);
            if (text == nullptr) {
                // A translation that lacks this category's form may still have the general one,
                // which is tried before English.
                text = lookup(base + ".other");
            }
            if (text != nullptr) {
                english = *text;
            }
        }
    }
    return ReplaceCount(std::move(english), n);
}

}  // namespace game
