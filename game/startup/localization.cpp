// localization.cpp -- loading the translation file and filling labels from it.
#include "game/startup/localization.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game/startup/startup_settings.h"

namespace game {

// Reads a JSON translation file into a key-to-text table and fills labels from it. SceneLocalizer
// starts a routine that gets or creates the world's single LocalizationManager, has it load the
// file, waits until it is ready and then sets its labels. The manager also installs a lookup
// function in the world that answers from the same table. A failed load leaves the table empty but
// still marks the manager ready.
void LocalizationManager::LoadLocalizedText(const std::string& fileName) {
    localizedText.clear();
    auto& log = GetWorld().GetLog();
    // Only a plain file name inside the data folder is read: no separators, no parent steps.
    const std::filesystem::path name(fileName);
    // A name with a folder differs from its own last part: "texts/en.json" has the filename
    // "en.json" and is refused. The names "." and ".." would pass that comparison, so they are
    // excluded by hand.
    const bool plainName =
        !fileName.empty() && name == name.filename() && fileName != "." && fileName != "..";
    const std::filesystem::path file =
        std::filesystem::path(GetStartupSettings(GetWorld()).dataFolder) / name;
    std::error_code ec;
    if (!plainName || !std::filesystem::is_regular_file(file, ec)) {
        log.Error("Cannot find file!");
        // Set on failure too, since SceneLocalizer waits for this flag before it fills its labels.
        isReady = true;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the check below.
    const nlohmann::json json = nlohmann::json::parse(buffer.str(), nullptr, false);
    const auto items = json.is_object() ? json.find("items") : json.end();
    if (!json.is_object() || items == json.end() || !items->is_array()) {
        log.Error("Translation file {} is not a translation document", fileName);
        isReady = true;
        return;
    }
    for (const auto& item : *items) {
        if (!item.is_object()) {
            continue;
        }
        const auto key = item.find("key");
        const auto value = item.find("value");
        if (key != item.end() && value != item.end() && key->is_string() && value->is_string()) {
            // A repeated key keeps its last value, so three entries that share two keys are logged
            // as 2.
            localizedText[key->get<std::string>()] = value->get<std::string>();
        }
    }
    log.Info("Data loaded, dictionary contains: {} entries", localizedText.size());
    isReady = true;
}

std::string LocalizationManager::GetLocalizedValue(const std::string& key) const {
    const auto it = localizedText.find(key);
    return it == localizedText.end() ? missingTextString : it->second;
}

LocalizationManager* LocalizationManager::instance(engine::World& world) {
    return world.ClassState<ClassWide>().instance.Get();
}

void LocalizationManager::OnCreate() {
    auto& state = GetWorld().ClassState<ClassWide>();
    // A later instance leaves before it touches the shared state, so the first one stays
    // registered.
    if (state.instance && state.instance.Get() != this) {
        GetWorld().Destroy(GetObject());
        return;
    }
    state.instance = engine::Ref<LocalizationManager>(this);
    GetObject().MarkPersistent();
    const engine::Ref<LocalizationManager> self(this);
    SetTranslationLookup(GetWorld(), [self](std::string_view key) -> const std::string* {
        const LocalizationManager* manager = self.Get();
        if (manager == nullptr || !manager->GetIsReady()) {
            return nullptr;
        }
        // The returned pointer refers into the table, so it must not be kept across another load,
        // which clears the table.
        const auto it = manager->localizedText.find(key);
        return it == manager->localizedText.end() ? nullptr : &it->second;
    });
}

void LocalizationManager::OnDestroy() {
    auto& state = GetWorld().ClassState<ClassWide>();
    // A duplicate being destroyed fails this test and leaves the first instance and its lookup in
    // place.
    if (state.instance.Get() == this) {
        state.instance.Reset();
        SetTranslationLookup(GetWorld(), {});
    }
}

LocalizationManager& EnsureLocalizationManager(engine::World& world) {
    if (LocalizationManager* manager = LocalizationManager::instance(world)) {
        return *manager;
    }
    return world.CreateObject("LocalizationManager").AddComponent<LocalizationManager>();
}

void SceneLocalizer::OnStart() {
    StartRoutine(Localize());
}

engine::Routine SceneLocalizer::Localize() {
    LocalizationManager& manager = EnsureLocalizationManager(GetWorld());
    engine::Ref<LocalizationManager> ref(manager);
    manager.LoadLocalizedText(fileName);
    // The load above runs to its end and sets the flag on each return path, so the condition
    // already holds when first tested. A destroyed manager also ends the wait.
    co_await engine::WaitUntil([ref] { return !ref || ref->GetIsReady(); });
    if (!ref) {
        co_return;
    }
    for (auto& entry : localizationEntries) {
        if (engine::ui::Text* label = entry.holder.Get()) {
            // A key missing from the table puts missingTextString in the label.
            label->SetText(ref->GetLocalizedValue(entry.key));
        }
    }
}

}  // namespace game
