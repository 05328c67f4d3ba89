// localization.h -- translated interface texts loaded from a data file, and the labels that show them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "game/core/captions.h"

namespace game {

/// The translation file: {"items": [{"key": "...", "value": "..."}, ...]}.
struct LocalizationItem {
    std::string key;
    std::string value;
};
struct LocalizationData {
    std::vector<LocalizationItem> items;
};

/// One per world: the first instance registers itself as instance and survives scene loads; any later
/// instance destroys its own object. The instance is the world's translation lookup (Translated, CountText).
class LocalizationManager : public engine::Component {
public:
    std::map<std::string, std::string, std::less<>> localizedText;
    bool isReady = false;
    std::string missingTextString = "Localized text not found";

    /// Reads fileName from the data folder (StartupSettings::dataFolder). A missing or unreadable file leaves
    /// the dictionary empty; either way isReady is set.
    void LoadLocalizedText(const std::string& fileName);
    std::string GetLocalizedValue(const std::string& key) const;
    bool GetIsReady() const { return isReady; }

    static LocalizationManager* instance(engine::World& world);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    struct ClassWide {
        engine::Ref<LocalizationManager> instance;
    };
};

/// The world's manager, creating its persistent object "LocalizationManager" when there is none.
LocalizationManager& EnsureLocalizationManager(engine::World& world);

struct LocalizationEntry {
    std::string key;
    engine::Ref<engine::ui::Text> holder;
};

/// When it starts: loads "ru_RU.json", waits until the manager is ready, then sets every entry's label.
class SceneLocalizer : public engine::Component {
public:
    std::vector<LocalizationEntry> localizationEntries;
    std::string fileName = "ru_RU.json";

protected:
    void OnStart() override;

private:
    engine::Routine Localize();
};

}  // namespace game
