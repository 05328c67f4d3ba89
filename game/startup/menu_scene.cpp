// menu_scene.cpp -- builds the menu scene's widget tree and wires its controls.
#include "game/startup/menu_scene.h"

#include <string>
#include <utility>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "game/core/confirm_dialog_ui.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/core/message_manager.h"
#include "game/startup/bootstrap.h"
#include "game/startup/client.h"
#include "game/startup/engine_ui.h"
#include "game/startup/localization.h"
#include "game/startup/main_menu.h"
#include "game/startup/nickname_panel.h"
#include "game/startup/open_url.h"
#include "game/startup/settings.h"
#include "game/startup/startup_settings.h"

namespace game {
namespace {

using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

constexpr engine::Color PanelColor{0.09f, 0.11f, 0.15f, 0.96f};
constexpr engine::Color BoxColor{0.16f, 0.18f, 0.24f, 1.0f};
constexpr engine::Color ButtonColor{0.22f, 0.45f, 0.85f, 1.0f};
constexpr engine::Color TextColor{0.95f, 0.95f, 0.97f, 1.0f};

Object& Child(Object& parent, const char* name) {
    return parent.GetWorld().CreateObject(name, &parent.GetTransform());
}

// A widget at a point of its parent (anchor and pivot at `at`), offset by position, of the given size.
Object& Placed(Object& parent, const char* name, Vec2 at, Vec2 position, Vec2 size) {
    Object& o = Child(parent, name);
    o.AddComponent<ui::RectTransform>().Place(at, position, size);
    return o;
}

Object& Panel(Object& parent, const char* name, engine::Color color = PanelColor) {
    Object& o = Child(parent, name);
    o.AddComponent<ui::RectTransform>().Stretch();
    o.AddComponent<ui::Image>().SetColor(color);
    return o;
}

ui::Text& Label(Object& parent, const char* name, std::string text, Vec2 at, Vec2 position, Vec2 size,
                float fontSize = 22.0f, ui::TextAnchor align = ui::TextAnchor::MiddleCenter) {
    Object& o = Placed(parent, name, at, position, size);
    auto& t = o.AddComponent<ui::Text>(std::move(text));
    t.SetFontSize(fontSize);
    t.SetAlignment(align);
    t.SetColor(TextColor);
    t.SetRaycastTarget(false);
    return t;
}

ui::Button& MakeButton(Object& parent, const char* name, std::string text, Vec2 at, Vec2 position,
                       Vec2 size = {260.0f, 56.0f}, ui::Text** label = nullptr) {
    Object& o = Placed(parent, name, at, position, size);
    o.AddComponent<ui::Image>().SetColor(ButtonColor);
    auto& button = o.AddComponent<ui::Button>();
    auto& t = Label(o, "Text", std::move(text), {0.5f, 0.5f}, {0.0f, 0.0f}, size, 22.0f);
    if (label) {
        *label = &t;
    }
    return button;
}

template <class T, class F>
void OnClick(ui::Button& button, T& target, F method) {
    engine::Ref<T> ref(target);
    button.OnClick().Subscribe([ref, method] {
        if (T* t = ref.Get()) {
            method(*t);
        }
    });
}

void ShowOnClick(ui::Button& button, Object& show, Object& hide) {
    engine::ObjectRef s(show), h(hide);
    button.OnClick().Subscribe([s, h] {
        if (auto* o = h.Get()) {
            o->SetActive(false);
        }
        if (auto* o = s.Get()) {
            o->SetActive(true);
        }
    });
}

ui::Slider& MakeSlider(Object& parent, const char* name, float min, float max, bool whole, Vec2 position) {
    Object& o = Placed(parent, name, {0.5f, 1.0f}, position, {360.0f, 28.0f});
    o.AddComponent<ui::Image>().SetColor(BoxColor);
    auto& s = o.AddComponent<ui::Slider>();
    s.SetRange(min, max);
    s.SetWholeNumbers(whole);
    return s;
}

void BuildStartupBackdrop(Object& canvas, Bootstrap& bootstrap) {
    Object& backdrop = Panel(canvas, "Startup", {0.05f, 0.07f, 0.10f, 1.0f});
    Label(backdrop, "Title", "KESTRUNE", {0.5f, 0.5f}, {0.0f, 120.0f}, {800.0f, 80.0f}, 56.0f);
    bootstrap.canvas = backdrop;
}

void BuildAgreement(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Panel(canvas, "Agreement");
    Label(panel, "Title", "User agreement", {0.5f, 1.0f}, {0.0f, -60.0f}, {800.0f, 50.0f}, 30.0f);
    Label(
        panel, "Text",
        "By playing you accept the terms of use and the privacy policy: the game stores a random identity of "
        "this device and your chosen name at the game's account service, and shows both to the servers you "
        "join.",
        {0.5f, 0.5f}, {0.0f, 30.0f}, {820.0f, 240.0f}, 20.0f, ui::TextAnchor::UpperLeft);
    auto& accept = MakeButton(panel, "Accept", "Accept", {0.5f, 0.0f}, {150.0f, 80.0f});
    auto& decline = MakeButton(panel, "Decline", "Decline", {0.5f, 0.0f}, {-150.0f, 80.0f});
    OnClick(accept, bootstrap, [](Bootstrap& b) { b.LoginGuest(); });
    OnClick(decline, bootstrap, [](Bootstrap& b) { b.Exit(); });
    panel.SetActive(false);
    bootstrap.privacyTermsPanel = panel;
}

void BuildLoading(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Panel(canvas, "Loading", {0.0f, 0.0f, 0.0f, 0.7f});
    Label(panel, "Text", "Loading...", {0.5f, 0.5f}, {0.0f, 0.0f}, {400.0f, 60.0f}, 30.0f);
    panel.SetActive(false);
    bootstrap.loadingUI = panel;
}

void BuildErrorPanel(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Panel(canvas, "ErrorPanel");
    Label(panel, "Title", "Could not sign in", {0.5f, 1.0f}, {0.0f, -80.0f}, {800.0f, 50.0f}, 30.0f);
    bootstrap.errorText = Label(panel, "Text", "", {0.5f, 0.5f}, {0.0f, 40.0f}, {800.0f, 160.0f}, 22.0f);
    auto& retry = MakeButton(panel, "Retry", "Retry", {0.5f, 0.0f}, {150.0f, 80.0f});
    auto& quit = MakeButton(panel, "Quit", "Quit", {0.5f, 0.0f}, {-150.0f, 80.0f});
    OnClick(retry, bootstrap, [](Bootstrap& b) { b.Retry(); });
    OnClick(quit, bootstrap, [](Bootstrap& b) { b.Exit(); });
    panel.SetActive(false);
    bootstrap.errorPanel = panel;
}

void BuildNicknamePanel(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Panel(canvas, "NicknamePanel");
    Label(panel, "Title", "Choose your name", {0.5f, 1.0f}, {0.0f, -100.0f}, {800.0f, 50.0f}, 30.0f);
    Object& input = Placed(panel, "Input", {0.5f, 0.5f}, {0.0f, 40.0f}, {420.0f, 56.0f});
    input.AddComponent<ui::Image>().SetColor(TextColor);
    auto& field = input.AddComponent<ui::InputField>();
    field.SetPlaceholder("Name");
    field.SetFontSize(24.0f);
    auto& error = Label(panel, "Error", "", {0.5f, 0.5f}, {0.0f, -20.0f}, {600.0f, 36.0f}, 20.0f);
    error.SetColor({1.0f, 0.35f, 0.3f, 1.0f});
    error.GetObject().SetActive(false);
    auto& confirm = MakeButton(panel, "Confirm", "OK", {0.5f, 0.5f}, {0.0f, -90.0f});
    panel.SetActive(false);
    auto& nickname = panel.AddComponent<NicknamePanel>();
    nickname.bootstrap = bootstrap;
    nickname.inputField = field;
    nickname.errorText = error;
    nickname.fieldColor = field.NormalColor();
    OnClick(confirm, nickname, [](NicknamePanel& p) { p.SetName(); });
    bootstrap.nicknamePanel = panel;
}

MainMenu& BuildMainMenu(Object& canvas, Bootstrap& bootstrap) {
    engine::World& world = canvas.GetWorld();
    Object& panel = Panel(canvas, "MainMenu");
    panel.SetActive(false);
    auto& menu = panel.AddComponent<MainMenu>();
    Label(panel, "Title", "KESTRUNE", {0.5f, 1.0f}, {0.0f, -70.0f}, {800.0f, 70.0f}, 48.0f);
    struct Entry {
        const char* name;
        const char* text;
        const char* panel;
    };
    const Entry entries[] = {
        {"Lobby", "Play online", "LobbyPanel"},
        {"SinglePlayer", "Single player", "SinglePlayerPanel"},
        {"Shop", "Shop", "ShopPanel"},
        {"Settings", "Settings", "SettingsPanel"},
    };
    float y = 120.0f;
    for (const Entry& e : entries) {
        auto& button = MakeButton(panel, e.name, e.text, {0.5f, 0.5f}, {0.0f, y}, {320.0f, 60.0f});
        const std::string target = e.panel;
        OnClick(button, menu, [target](MainMenu& m) { m.ShowPanel(target); });
        y -= 76.0f;
    }
    auto& exit = MakeButton(panel, "Exit", "Exit", {0.5f, 0.5f}, {0.0f, y}, {320.0f, 60.0f});
    OnClick(exit, menu, [](MainMenu& m) { m.Exit(); });

    const auto& settings = GetStartupSettings(world);
    auto& fb = MakeButton(panel, "Community", "Community", {1.0f, 0.0f}, {-150.0f, 40.0f}, {260.0f, 48.0f});
    fb.GetObject().AddComponent<URL>().address = settings.communityAddress;
    OnClick(fb, *fb.GetObject().GetComponent<URL>(), [](URL& u) { u.Open(); });
    auto& vk =
        MakeButton(panel, "CommunityRu", "Сообщество", {1.0f, 0.0f}, {-150.0f, 40.0f}, {260.0f, 48.0f});
    vk.GetObject().AddComponent<URL>().address = settings.communityAddressRu;
    OnClick(vk, *vk.GetObject().GetComponent<URL>(), [](URL& u) { u.Open(); });
    vk.GetObject().SetActive(false);
    menu.fbButon = fb.GetObject();
    menu.vkButon = vk.GetObject();
    menu.forumText =
        Label(panel, "Forum", "Our community", {1.0f, 0.0f}, {-150.0f, 90.0f}, {260.0f, 30.0f}, 18.0f);
    menu.versionText = Label(panel, "Version", "", {0.0f, 0.0f}, {90.0f, 24.0f}, {160.0f, 30.0f}, 16.0f);
    bootstrap.menuUI = panel;
    return menu;
}

void BuildSettingsPanel(Object& canvas, Object& mainMenu) {
    Object& panel = Panel(canvas, "SettingsPanel");
    panel.SetActive(false);
    auto& settings = panel.AddComponent<Settings>();
    Label(panel, "Title", "Settings", {0.5f, 1.0f}, {0.0f, -60.0f}, {600.0f, 50.0f}, 32.0f);
    struct Row {
        const char* name;
        const char* valueName;
        const char* text;
        float min, max;
        bool whole;
    };
    const Row rows[] = {
        {"Sensitivity", "SensitivityValue", "Camera sensitivity", 1.0f, 50.0f, true},
        {"DrawDistance", "DrawDistanceValue", "Draw distance", 3.0f, 30.0f, true},
        {"TextureQuality", "TextureQualityValue", "Texture quality", 0.0f, 4.0f, true},
    };
    engine::Ref<ui::Slider>* sliders[] = {&settings.sensSlider, &settings.ddSlider, &settings.tqSlider};
    engine::Ref<ui::Text>* values[] = {&settings.sensText, &settings.ddText, &settings.tqText};
    void (Settings::*setters[])() = {&Settings::SetSensValue, &Settings::SetDDValue, &Settings::SetTQValue};
    float y = -150.0f;
    for (int i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        Label(panel, (std::string(r.name) + "Label").c_str(), r.text, {0.5f, 1.0f}, {-330.0f, y},
              {260.0f, 30.0f}, 20.0f, ui::TextAnchor::MiddleRight);
        auto& slider = MakeSlider(panel, r.name, r.min, r.max, r.whole, {0.0f, y});
        *sliders[i] = slider;
        *values[i] = Label(panel, r.valueName, "", {0.5f, 1.0f}, {260.0f, y}, {120.0f, 30.0f}, 20.0f);
        engine::Ref<Settings> ref(settings);
        const auto setter = setters[i];
        slider.OnValueChanged().Subscribe([ref, setter](float) {
            if (Settings* s = ref.Get()) {
                (s->*setter)();
            }
        });
        y -= 70.0f;
    }
    Object& fps = Placed(panel, "ShowFps", {0.5f, 1.0f}, {0.0f, y}, {40.0f, 40.0f});
    fps.AddComponent<ui::Image>().SetColor(BoxColor);
    auto& toggle = fps.AddComponent<ui::Toggle>();
    Label(panel, "ShowFpsLabel", "Show FPS", {0.5f, 1.0f}, {-330.0f, y}, {260.0f, 30.0f}, 20.0f,
          ui::TextAnchor::MiddleRight);
    settings.fpsToggle = toggle;
    {
        engine::Ref<Settings> ref(settings);
        toggle.OnValueChanged().Subscribe([ref](bool) {
            if (Settings* s = ref.Get()) {
                s->SetShowFPS();
            }
        });
    }
    y -= 80.0f;
    auto& micro =
        MakeButton(panel, "Microphone", "Allow microphone", {0.5f, 1.0f}, {0.0f, y}, {320.0f, 52.0f});
    OnClick(micro, settings, [](Settings& s) { s.RequestMicroPermission(); });
    auto& allowed = Label(panel, "MicrophoneAllowed", "Microphone allowed", {0.5f, 1.0f}, {260.0f, y},
                          {220.0f, 30.0f}, 18.0f);
    allowed.GetObject().SetActive(false);
    settings.microAllowed = allowed.GetObject();
    auto& back = MakeButton(panel, "Back", "Back", {0.5f, 0.0f}, {0.0f, 70.0f});
    ShowOnClick(back, mainMenu, panel);
}

Message& BuildMessageBox(Object& canvas) {
    Object& box = Placed(canvas, "MessageBox", {0.5f, 0.5f}, {0.0f, 0.0f}, {640.0f, 360.0f});
    box.AddComponent<ui::Image>().SetColor(BoxColor);
    auto& message = box.AddComponent<Message>();
    message.title = Label(box, "Title", "-", {0.5f, 1.0f}, {0.0f, -40.0f}, {600.0f, 44.0f}, 28.0f);
    message.description =
        Label(box, "Description", "-", {0.5f, 0.5f}, {0.0f, 10.0f}, {600.0f, 200.0f}, 20.0f);
    auto& close = MakeButton(box, "Close", "OK", {0.5f, 0.0f}, {0.0f, 50.0f}, {200.0f, 52.0f});
    OnClick(close, message, [](Message& m) { m.HideMessage(); });
    message.message = box;
    box.SetActive(false);
    return message;
}

MessageTemplate& BuildStackedBox(engine::World& world, engine::Transform& parent) {
    Object& box = world.CreateObject("Box", &parent);
    box.AddComponent<ui::RectTransform>().SetSize({640.0f, 420.0f});
    box.AddComponent<ui::Image>().SetColor(BoxColor);
    auto& t = box.AddComponent<MessageTemplate>();
    t.title = Label(box, "Title", "", {0.5f, 1.0f}, {0.0f, -36.0f}, {600.0f, 44.0f}, 28.0f);
    t.description = Label(box, "Description", "", {0.5f, 0.5f}, {0.0f, 20.0f}, {600.0f, 260.0f}, 20.0f);
    t.closeButton = MakeButton(box, "Close", "OK", {0.5f, 0.0f}, {0.0f, 40.0f}, {200.0f, 52.0f});
    return t;
}

Object& BuildMessages(Object& canvas) {
    Object& root = Child(canvas, "Messages");
    root.AddComponent<ui::RectTransform>().Stretch();
    auto& manager = root.AddComponent<MessageManager>();
    Object& stack = Placed(root, "Stack", {0.5f, 0.5f}, {0.0f, 0.0f}, {660.0f, 700.0f});
    stack.AddComponent<ui::VerticalLayoutGroup>().SetSpacing(10.0f);
    stack.SetActive(false);
    manager.messageRect = stack;
    manager.template_ = BuildStackedBox;
    return root;
}

Object& BuildConfirmDialog(Object& canvas) {
    Object& root = Child(canvas, "ConfirmDialog");
    root.AddComponent<ui::RectTransform>().Stretch();
    auto& dialog = root.AddComponent<ConfirmDialogUI>();
    Object& window = Panel(root, "Window", {0.0f, 0.0f, 0.0f, 0.6f});
    dialog.group = window.AddComponent<ui::CanvasGroup>();
    Object& box = Placed(window, "Box", {0.5f, 0.5f}, {0.0f, 0.0f}, {640.0f, 340.0f});
    box.AddComponent<ui::Image>().SetColor(BoxColor);
    dialog.titleText = Label(box, "Title", "", {0.5f, 1.0f}, {0.0f, -36.0f}, {600.0f, 44.0f}, 28.0f);
    dialog.messageText = Label(box, "Message", "", {0.5f, 0.5f}, {0.0f, 20.0f}, {600.0f, 180.0f}, 20.0f);
    Object& row = Placed(box, "Buttons", {0.5f, 0.0f}, {0.0f, 50.0f}, {600.0f, 60.0f});
    ui::Text* noLabel = nullptr;
    ui::Text* yesLabel = nullptr;
    dialog.negativeButton =
        MakeButton(row, "No", "no", {0.5f, 0.5f}, {-150.0f, 0.0f}, {240.0f, 52.0f}, &noLabel);
    dialog.positiveButton =
        MakeButton(row, "Yes", "yes", {0.5f, 0.5f}, {150.0f, 0.0f}, {240.0f, 52.0f}, &yesLabel);
    dialog.negativeLabel = *noLabel;
    dialog.positiveLabel = *yesLabel;
    dialog.closeButton = MakeButton(box, "Close", "X", {1.0f, 1.0f}, {-30.0f, -30.0f}, {44.0f, 44.0f});
    dialog.buttonsRow = row;
    dialog.window = window;
    window.SetActive(false);
    return root;
}

// Labels of the menu canvas (by path) and their translation keys.
constexpr std::pair<const char*, const char*> LocalizedLabels[] = {
    {"Agreement/Title", "startup.agreement_title"},
    {"Agreement/Accept/Text", "startup.accept"},
    {"Agreement/Decline/Text", "startup.decline"},
    {"Loading/Text", "startup.loading"},
    {"ErrorPanel/Retry/Text", "startup.retry"},
    {"ErrorPanel/Quit/Text", "startup.quit"},
    {"NicknamePanel/Title", "nickname.title"},
    {"MainMenu/Lobby/Text", "menu.lobby"},
    {"MainMenu/SinglePlayer/Text", "menu.single_player"},
    {"MainMenu/Shop/Text", "menu.shop"},
    {"MainMenu/Settings/Text", "menu.settings"},
    {"MainMenu/Exit/Text", "menu.exit"},
    {"SettingsPanel/Title", "settings.title"},
    {"SettingsPanel/SensitivityLabel", "settings.sensitivity"},
    {"SettingsPanel/DrawDistanceLabel", "settings.draw_distance"},
    {"SettingsPanel/TextureQualityLabel", "settings.texture_quality"},
    {"SettingsPanel/ShowFpsLabel", "settings.show_fps"},
    {"SettingsPanel/Microphone/Text", "settings.microphone"},
    {"SettingsPanel/MicrophoneAllowed", "settings.microphone_allowed"},
    {"SettingsPanel/Back/Text", "settings.back"},
};

void EnsurePersistentObjects(engine::World& world) {
    EnsureClient(world);
    EnsureLocalizationManager(world);
    if (EngineUI::Instance(world)) {
        return;
    }
    Object& root = world.CreateObject("EngineUI");
    auto& canvas = root.AddComponent<ui::Canvas>();
    canvas.SetSortOrder(100);
    auto& engineUi = root.AddComponent<EngineUI>();
    Object& window = Placed(root, "UpdateWindow", {0.5f, 0.5f}, {0.0f, 0.0f}, {600.0f, 300.0f});
    window.AddComponent<ui::Image>().SetColor(BoxColor);
    Label(window, "Title", "UPDATE AVAILABLE", {0.5f, 1.0f}, {0.0f, -40.0f}, {560.0f, 44.0f}, 28.0f);
    Label(window, "Text", "A new version of the game is available.", {0.5f, 0.5f}, {0.0f, 10.0f},
          {560.0f, 100.0f}, 20.0f);
    auto& update = MakeButton(window, "Update", "Update", {0.5f, 0.0f}, {130.0f, 50.0f}, {220.0f, 52.0f});
    auto& later = MakeButton(window, "Later", "Later", {0.5f, 0.0f}, {-130.0f, 50.0f}, {220.0f, 52.0f});
    OnClick(update, engineUi, [](EngineUI& e) { e.GetUpdate(); });
    OnClick(later, engineUi, [](EngineUI& e) { e.HideUpdateWindow(); });
    window.SetActive(false);
    engineUi.updateWindow = window;
}

}  // namespace

void BuildMenuScene(engine::World& world) {
    EnsurePersistentObjects(world);

    Object& canvas = world.CreateObject("MenuCanvas");
    canvas.AddComponent<ui::Canvas>();
    auto& bootstrap = canvas.AddComponent<Bootstrap>();
    bootstrap.version = GetStartupSettings(world).version;

    BuildStartupBackdrop(canvas, bootstrap);
    BuildAgreement(canvas, bootstrap);
    BuildLoading(canvas, bootstrap);
    BuildErrorPanel(canvas, bootstrap);
    BuildNicknamePanel(canvas, bootstrap);
    MainMenu& menu = BuildMainMenu(canvas, bootstrap);
    BuildSettingsPanel(canvas, *bootstrap.menuUI.Get());
    Message& message = BuildMessageBox(canvas);
    menu.message = message;
    Object& messages = BuildMessages(canvas);
    Object& dialog = BuildConfirmDialog(canvas);

    // Translated labels where the player's language is one the translation file serves.
    const auto language = world.Language();
    if (language == engine::SystemLanguage::Russian || language == engine::SystemLanguage::Ukrainian ||
        language == engine::SystemLanguage::Belarusian) {
        auto& localizer = canvas.AddComponent<SceneLocalizer>();
        for (const auto& [path, key] : LocalizedLabels) {
            engine::Transform* label = canvas.GetTransform().Find(path);
            if (auto* text = label ? label->GetObject().GetComponent<ui::Text>() : nullptr) {
                localizer.localizationEntries.push_back({key, text});
            }
        }
    }

    for (auto& [name, builder] : GetMenuPanels(world).builders) {
        builder(world, canvas);
    }
    // Message boxes and dialogs stay above every panel, including those added above.
    message.GetTransform().SetAsLastSibling();
    messages.GetTransform().SetAsLastSibling();
    dialog.GetTransform().SetAsLastSibling();
}

void RegisterMenuScene(engine::World& world) {
    world.Scenes().Register(MenuSceneIndex, MenuSceneName, [](engine::World& w) { BuildMenuScene(w); });
}

}  // namespace game
