// menu_scene.cpp -- builds the menu scene's widget tree and wires its controls.
#include "game/startup/menu_scene.h"

#include <string>
#include <utility>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "game/core/confirm_dialog_ui.h"
#include "game/core/controls_help.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/core/message_manager.h"
#include "game/core/ui_kit.h"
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
using namespace ui_kit;

// Builds the menu scene in code: first the objects that outlive scenes, then one canvas filled by
// a chain of Build functions. Each function creates a panel, stores references to its widgets in
// the component that drives it and binds the buttons to that component. Bootstrap collects the
// start-up panels and the menu; those begin hidden, leaving the backdrop in view. Sibling order
// decides what lies on top, so message boxes and dialogs are moved to the end after every panel
// exists, and labels to translate are gathered last.
constexpr Vec2 MenuButtonSize{260.0f, 56.0f};

// The menu's labels: centred, larger than the kit's default.
ui::Text& MenuLabel(Object& parent, const char* name, Caption text, Vec2 at, Vec2 position, Vec2 size,
                    float fontSize = 22.0f, ui::TextAnchor align = ui::TextAnchor::MiddleCenter) {
    return Label(parent, name, std::move(text), at, position, size, fontSize, align);
}

ui::Button& MenuButton(Object& parent, const char* name, Caption text, Vec2 at, Vec2 position,
                       Vec2 size = MenuButtonSize) {
    return Button(parent, name, std::move(text), at, position, size, {}, 22.0f);
}

// The startup screens' faint title shows through every panel laid over it (they are nearly opaque). Their
// texts keep below TitleBottom and their headings at HeadingY above it, both measured from the screen's
// middle as the title is, so no screen's height can slide one onto the other.
constexpr float TitleBottom = 80.0f;
// 80 + 140 = 220. A heading 50 high then spans 195 to 245, clear of the faint title, which ends at
// 160.
constexpr float HeadingY = TitleBottom + 140.0f;

void BuildStartupBackdrop(Object& canvas, Bootstrap& bootstrap) {
    Object& backdrop = Overlay(canvas, "Startup", Palette::Backdrop);
    // Centred at 80 + 40 = 120 with a height of 80, the title spans 80 to 160, so its lower edge
    // is exactly TitleBottom. Change the height or the offset and TitleBottom no longer describes
    // it.
    MenuLabel(backdrop, "Title", "KESTRUNE", Centre, {0.0f, TitleBottom + 40.0f}, {800.0f, 80.0f}, 56.0f);
    bootstrap.canvas = backdrop;
}

void BuildAgreement(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Overlay(canvas, "Agreement", Palette::Panel);
    MenuLabel(panel, "Title", {"startup.agreement_title", "User agreement"}, Centre, {0.0f, HeadingY},
              {800.0f, 50.0f}, 30.0f);
    // The text box is centred at 80 - 110 = -30 and is 200 high, so it reaches from 70 down to
    // -130 and its top stays 10 below the title.
    MenuLabel(
        panel, "Text",
        {"startup.agreement_text",
         "By playing you accept the terms of use and the privacy policy: the game stores a random identity "
         "of this device and your chosen name at the game's account service, and shows both to the servers "
         "you join."},
        Centre, {0.0f, TitleBottom - 110.0f}, {820.0f, 200.0f}, 20.0f, ui::TextAnchor::UpperLeft);
    auto& accept = MenuButton(panel, "Accept", {"startup.accept", "Accept"}, Bottom, {150.0f, 80.0f});
    auto& decline = MenuButton(panel, "Decline", {"startup.decline", "Decline"}, Bottom, {-150.0f, 80.0f});
    OnClick(accept, bootstrap, [](Bootstrap& b) { b.LoginGuest(); });
    OnClick(decline, bootstrap, [](Bootstrap& b) { b.Exit(); });
    panel.SetActive(false);
    bootstrap.privacyTermsPanel = panel;
}

void BuildLoading(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Overlay(canvas, "Loading", Palette::Loading);
    MenuLabel(panel, "Text", {"startup.loading", "Loading..."}, Centre, {0.0f, 0.0f}, {400.0f, 60.0f}, 30.0f);
    panel.SetActive(false);
    bootstrap.loadingUI = panel;
}

void BuildErrorPanel(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Overlay(canvas, "ErrorPanel", Palette::Panel);
    MenuLabel(panel, "Title", "Could not sign in", Centre, {0.0f, HeadingY}, {800.0f, 50.0f}, 30.0f);
    // Created empty and handed to Bootstrap, since the reason is known only at run time. Centred
    // at -10 with a height of 160, it tops out at 70, again below TitleBottom.
    bootstrap.errorText =
        MenuLabel(panel, "Text", "", Centre, {0.0f, TitleBottom - 90.0f}, {800.0f, 160.0f}, 22.0f);
    auto& retry = MenuButton(panel, "Retry", {"startup.retry", "Retry"}, Bottom, {150.0f, 80.0f});
    auto& quit = MenuButton(panel, "Quit", {"startup.quit", "Quit"}, Bottom, {-150.0f, 80.0f});
    OnClick(retry, bootstrap, [](Bootstrap& b) { b.Retry(); });
    OnClick(quit, bootstrap, [](Bootstrap& b) { b.Exit(); });
    panel.SetActive(false);
    bootstrap.errorPanel = panel;
}

void BuildNicknamePanel(Object& canvas, Bootstrap& bootstrap) {
    Object& panel = Overlay(canvas, "NicknamePanel", Palette::Panel);
    MenuLabel(panel, "Title", {"nickname.title", "Choose your name"}, Centre, {0.0f, HeadingY},
              {800.0f, 50.0f}, 30.0f);
    auto& field = Field(panel, "Input", "Name", Centre, {0.0f, 40.0f}, {420.0f, 56.0f}, 24.0f);
    auto& error = MenuLabel(panel, "Error", "", Centre, {0.0f, -20.0f}, {600.0f, 36.0f}, 20.0f);
    error.SetColor(Palette::Error);
    // Hidden until NicknamePanel::Error gives it a text and switches it on.
    error.GetObject().SetActive(false);
    auto& confirm = MenuButton(panel, "Confirm", "OK", Centre, {0.0f, -90.0f});
    panel.SetActive(false);
    auto& nickname = panel.AddComponent<NicknamePanel>();
    nickname.bootstrap = bootstrap;
    nickname.inputField = field;
    nickname.errorText = error;
    // NicknamePanel::OnCreate reads the colour through inputField, which is assigned only after
    // AddComponent has returned. Setting it here gives FieldError the right colour to compare
    // with; with a wrong one it would take the field to be flashing already and do nothing.
    nickname.fieldColor = field.NormalColor();
    // Calls the overload without arguments, the one that checks the length before anything is
    // sent.
    OnClick(confirm, nickname, [](NicknamePanel& p) { p.SetName(); });
    bootstrap.nicknamePanel = panel;
}

// The position is fixed, so every link button made here lands on the same spot of its panel. That
// suits the two community links, of which one is shown at a time; a link meant to be visible
// beside them needs its own position.
ui::Button& LinkButton(Object& panel, const char* name, Caption text, const std::string& address) {
    auto& button = MenuButton(panel, name, std::move(text), BottomRight, {-150.0f, 40.0f}, {260.0f, 48.0f});
    URL& url = button.GetObject().AddComponent<URL>();
    url.address = address;
    OnClick(button, url, [](URL& u) { u.Open(); });
    return button;
}

MainMenu& BuildMainMenu(Object& canvas, Bootstrap& bootstrap) {
    engine::World& world = canvas.GetWorld();
    Object& panel = Overlay(canvas, "MainMenu", Palette::Panel);
    panel.SetActive(false);
    auto& menu = panel.AddComponent<MainMenu>();
    MenuLabel(panel, "Title", "KESTRUNE", Top, {0.0f, -70.0f}, {800.0f, 70.0f}, 48.0f);
    // One row per menu button. The panel field is an object name that ShowPanel looks up at the
    // moment of the click, so the panel may be built after the menu, but its name must match
    // exactly.
    struct Entry {
        const char* name;
        Caption text;
        const char* panel;
    };
    const Entry entries[] = {
        {"Lobby", {"menu.lobby", "Play online"}, "LobbyPanel"},
        {"SinglePlayer", {"menu.single_player", "Single player"}, "SinglePlayerPanel"},
        {"Shop", {"menu.shop", "Shop"}, "ShopPanel"},
        {"Settings", {"menu.settings", "Settings"}, "SettingsPanel"},
    };
    // Buttons are 60 high and 76 apart, leaving gaps of 16: the four entries sit at 120, 44, -32
    // and -108, and Exit takes the next step at -184. A new entry pushes Exit down by itself.
    float y = 120.0f;
    for (const Entry& e : entries) {
        auto& button = MenuButton(panel, e.name, e.text, Centre, {0.0f, y}, {320.0f, 60.0f});
        // The callback outlives this loop and the table, so it captures its own copy of the name.
        const std::string target = e.panel;
        OnClick(button, menu, [target](MainMenu& m) { m.ShowPanel(target); });
        y -= 76.0f;
    }
    auto& exit = MenuButton(panel, "Exit", {"menu.exit", "Exit"}, Centre, {0.0f, y}, {320.0f, 60.0f});
    OnClick(exit, menu, [](MainMenu& m) { m.Exit(); });

    const auto& settings = GetStartupSettings(world);
    auto& fb = LinkButton(panel, "Community", "Community", settings.communityAddress);
    auto& vk = LinkButton(panel, "CommunityRu", "Сообщество", settings.communityAddressRu);
    // The links start with the first one visible; MainMenu::OnStart swaps them, through the two
    // references stored next, when the language uses the translation.
    vk.GetObject().SetActive(false);
    menu.fbButon = fb.GetObject();
    menu.vkButon = vk.GetObject();
    menu.forumText =
        MenuLabel(panel, "Forum", "Our community", BottomRight, {-150.0f, 90.0f}, {260.0f, 30.0f}, 18.0f);
    // Left empty because MainMenu::OnStart writes the version into it.
    menu.versionText = MenuLabel(panel, "Version", "", BottomLeft, {90.0f, 24.0f}, {160.0f, 30.0f}, 16.0f);
    BuildControlsHelp(panel, "ControlsButton", BottomLeft, {150.0f, 40.0f}, {260.0f, 48.0f}, 22.0f);
    // BuildMenuScene reads this reference back to build the settings panel, and NicknamePanel
    // shows the menu through it once a name is accepted.
    bootstrap.menuUI = panel;
    return menu;
}

void BuildSettingsPanel(Object& canvas, Object& mainMenu) {
    Object& panel = Overlay(canvas, "SettingsPanel", Palette::Panel);
    panel.SetActive(false);
    auto& settings = panel.AddComponent<Settings>();
    MenuLabel(panel, "Title", {"settings.title", "Settings"}, Top, {0.0f, -60.0f}, {600.0f, 50.0f}, 32.0f);
    struct Row {
        const char* name;
        const char* valueName;
        Caption text;
        float min, max;
    };
    const Row rows[] = {
        {"Sensitivity", "SensitivityValue", {"settings.sensitivity", "Camera sensitivity"}, 1.0f, 50.0f},
        {"DrawDistance", "DrawDistanceValue", {"settings.draw_distance", "Draw distance"}, 3.0f, 30.0f},
        {"TextureQuality",
         "TextureQualityValue",
         {"settings.texture_quality", "Texture quality"},
         0.0f,
         4.0f},
    };
    // These three arrays run parallel to rows: index i must mean the same setting in all four, or
    // a slider would drive another setting's value. A fourth slider needs an entry in each and a
    // higher loop bound.
    engine::Ref<ui::Slider>* sliders[] = {&settings.sensSlider, &settings.ddSlider, &settings.tqSlider};
    engine::Ref<ui::Text>* values[] = {&settings.sensText, &settings.ddText, &settings.tqText};
    void (Settings::*setters[])() = {&Settings::SetSensValue, &Settings::SetDDValue, &Settings::SetTQValue};
    // Steps down from the top edge: sliders at -150, -220 and -290, the FPS toggle at -360, the
    // microphone row at -440.
    float y = -150.0f;
    for (int i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        MenuLabel(panel, (std::string(r.name) + "Label").c_str(), r.text, Top, {-330.0f, y}, {260.0f, 30.0f},
                  20.0f, ui::TextAnchor::MiddleRight);
        auto& slider = Slider(panel, r.name, r.min, r.max, true, Top, {0.0f, y}, {360.0f, 28.0f});
        *sliders[i] = slider;
        *values[i] = MenuLabel(panel, r.valueName, "", Top, {260.0f, y}, {120.0f, 30.0f}, 20.0f);
        // Copied out of the local array, which is gone by the time the slider moves. The number
        // the slider reports is dropped, as the setters take no argument.
        const auto setter = setters[i];
        Bind(slider, &ui::Slider::OnValueChanged, settings, [setter](Settings& s, float) { (s.*setter)(); });
        y -= 70.0f;
    }
    // Left-aligned with the sliders above it.
    Object& fps = Panel(panel, "ShowFps", Top, {-160.0f, y}, {40.0f, 40.0f}, Palette::Track);
    // The box is 40 wide and centred at -160, so its left edge is at -180, the same as that of a
    // slider 360 wide centred at 0.
    auto& toggle = fps.AddComponent<ui::Toggle>();
    MenuLabel(panel, "ShowFpsLabel", {"settings.show_fps", "Show FPS"}, Top, {-330.0f, y}, {260.0f, 40.0f},
              20.0f, ui::TextAnchor::MiddleRight);
    settings.fpsToggle = toggle;
    Bind(toggle, &ui::Toggle::OnValueChanged, settings, [](Settings& s, bool) { s.SetShowFPS(); });
    y -= 80.0f;
    auto& micro = MenuButton(panel, "Microphone", {"settings.microphone", "Allow microphone"}, Top, {0.0f, y},
                             {320.0f, 52.0f});
    OnClick(micro, settings, [](Settings& s) { s.RequestMicroPermission(); });
    auto& allowed =
        MenuLabel(panel, "MicrophoneAllowed", {"settings.microphone_allowed", "Microphone allowed"}, Top,
                  {260.0f, y}, {220.0f, 52.0f}, 18.0f);
    // Shares the microphone button's row and stays hidden; Settings receives the object so that it
    // can be switched on later.
    allowed.GetObject().SetActive(false);
    settings.microAllowed = allowed.GetObject();
    auto& back = MenuButton(panel, "Back", {"settings.back", "Back"}, Bottom, {0.0f, 70.0f});
    // Two subscriptions on one click undo what ShowPanel did on the way in: this panel goes off
    // and the main menu comes back.
    back.OnClick().Subscribe(SetShown(panel, false));
    back.OnClick().Subscribe(SetShown(mainMenu, true));
}

// The Message component sits on the very box that is hidden, and its message field points back at
// that box. The caller must pass the returned reference to MainMenu, or a kick notice has nowhere
// to appear.
Message& BuildMessageBox(Object& canvas) {
    Object& box = Panel(canvas, "MessageBox", Centre, {0.0f, 0.0f}, {640.0f, 360.0f}, Palette::Window);
    auto& message = box.AddComponent<Message>();
    message.title = MenuLabel(box, "Title", "-", Top, {0.0f, -40.0f}, {600.0f, 44.0f}, 28.0f);
    // Titles are the game's own texts and may colour themselves (the ban box's red "ERROR").
    message.title->SetRichText(true);
    message.description = MenuLabel(box, "Description", "-", Centre, {0.0f, 10.0f}, {600.0f, 200.0f}, 20.0f);
    auto& close = MenuButton(box, "Close", "OK", Bottom, {0.0f, 50.0f}, {200.0f, 52.0f});
    OnClick(close, message, [](Message& m) { m.HideMessage(); });
    message.message = box;
    box.SetActive(false);
    return message;
}

// Makes one box of the message stack. Its signature takes the world and a parent because
// BuildMessages stores it in the manager as a function, to be called with them. It sets a size but
// no position, since the stack's vertical layout group places its children, and it leaves the
// close button unbound, handing it over in the template.
MessageTemplate& BuildStackedBox(engine::World& world, engine::Transform& parent) {
    Object& box = world.CreateObject("Box", &parent);
    box.AddComponent<ui::RectTransform>().SetSize({640.0f, 420.0f});
    box.AddComponent<ui::Image>().SetColor(Palette::Window);
    auto& t = box.AddComponent<MessageTemplate>();
    t.title = MenuLabel(box, "Title", "", Top, {0.0f, -36.0f}, {600.0f, 44.0f}, 28.0f);
    t.title->SetRichText(true);
    t.description = MenuLabel(box, "Description", "", Centre, {0.0f, 20.0f}, {600.0f, 260.0f}, 20.0f);
    t.closeButton = MenuButton(box, "Close", "OK", Bottom, {0.0f, 40.0f}, {200.0f, 52.0f});
    return t;
}

Object& BuildMessages(Object& canvas) {
    Object& root = canvas.GetWorld().CreateObject("Messages", &canvas.GetTransform());
    root.AddComponent<ui::RectTransform>().Stretch();
    auto& manager = root.AddComponent<MessageManager>();
    Object& stack = Node(root, "Stack", Centre, {0.0f, 0.0f}, {660.0f, 700.0f});
    stack.AddComponent<ui::VerticalLayoutGroup>().SetSpacing(10.0f);
    // Only the stack is hidden. The manager sits on the root, which stays active.
    stack.SetActive(false);
    manager.messageRect = stack;
    manager.template_ = BuildStackedBox;
    return root;
}

// The component sits on a root that stays active while only the window below it is hidden. The
// buttons get no handlers here: they are passed to ConfirmDialogUI, and callers such as
// MainMenu::Exit supply the actions for each question.
Object& BuildConfirmDialog(Object& canvas) {
    Object& root = canvas.GetWorld().CreateObject("ConfirmDialog", &canvas.GetTransform());
    root.AddComponent<ui::RectTransform>().Stretch();
    auto& dialog = root.AddComponent<ConfirmDialogUI>();
    Object& window = Overlay(root, "Window", Palette::Dim);
    dialog.group = window.AddComponent<ui::CanvasGroup>();
    Object& box = Panel(window, "Box", Centre, {0.0f, 0.0f}, {640.0f, 340.0f}, Palette::Window);
    dialog.titleText = MenuLabel(box, "Title", "", Top, {0.0f, -36.0f}, {600.0f, 44.0f}, 28.0f);
    dialog.messageText = MenuLabel(box, "Message", "", Centre, {0.0f, 20.0f}, {600.0f, 180.0f}, 20.0f);
    Object& row = Node(box, "Buttons", Bottom, {0.0f, 50.0f}, {600.0f, 60.0f});
    dialog.negativeButton = MenuButton(row, "No", "no", Centre, {-150.0f, 0.0f}, {240.0f, 52.0f});
    dialog.positiveButton = MenuButton(row, "Yes", "yes", Centre, {150.0f, 0.0f}, {240.0f, 52.0f});
    // Both labels are dereferenced unchecked, which relies on MenuButton having given each button
    // a text. They are kept because callers may rename the buttons, as the rating question does
    // with "Rate".
    dialog.negativeLabel = *ButtonText(*dialog.negativeButton);
    dialog.positiveLabel = *ButtonText(*dialog.positiveButton);
    dialog.closeButton = MenuButton(box, "Close", "X", TopRight, {-30.0f, -30.0f}, {44.0f, 44.0f});
    dialog.buttonsRow = row;
    dialog.window = window;
    window.SetActive(false);
    return root;
}

void EnsurePersistentObjects(engine::World& world) {
    EnsureClient(world);
    EnsureLocalizationManager(world);
    // On later visits to the menu the update window already exists and the function ends here, so
    // anything new that must be checked on each visit belongs above this test.
    if (EngineUI::Instance(world)) {
        return;
    }
    Object& root = world.CreateObject("EngineUI");
    auto& canvas = root.AddComponent<ui::Canvas>();
    canvas.SetSortOrder(100);
    auto& engineUi = root.AddComponent<EngineUI>();
    Object& window = Panel(root, "UpdateWindow", Centre, {0.0f, 0.0f}, {600.0f, 300.0f}, Palette::Window);
    MenuLabel(window, "Title", "UPDATE AVAILABLE", Top, {0.0f, -40.0f}, {560.0f, 44.0f}, 28.0f);
    MenuLabel(window, "Text", "A new version of the game is available.", Centre, {0.0f, 10.0f},
              {560.0f, 100.0f}, 20.0f);
    auto& update = MenuButton(window, "Update", "Update", Bottom, {130.0f, 50.0f}, {220.0f, 52.0f});
    auto& later = MenuButton(window, "Later", "Later", Bottom, {-130.0f, 50.0f}, {220.0f, 52.0f});
    OnClick(update, engineUi, [](EngineUI& e) { e.GetUpdate(); });
    OnClick(later, engineUi, [](EngineUI& e) { e.HideUpdateWindow(); });
    window.SetActive(false);
    engineUi.updateWindow = window;
}

}  // namespace

void BuildMenuScene(engine::World& world) {
    // Comes first, so that Client and the other lasting objects exist before any panel that looks
    // them up.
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
    // Needs menuUI, which BuildMainMenu has just set; building the settings panel earlier would
    // dereference an empty reference.
    BuildSettingsPanel(canvas, *bootstrap.menuUI.Get());
    Message& message = BuildMessageBox(canvas);
    // The box is built after the menu, so the link is made here; MainMenu::OnStart uses it for the
    // kick notice.
    menu.message = message;
    Object& messages = BuildMessages(canvas);
    Object& dialog = BuildConfirmDialog(canvas);
    canvas.AddComponent<BackKey>().mainMenu = menu;

    // These builders add their panels under the same canvas, which is where ShowPanel finds them
    // by name.
    for (auto& [name, builder] : GetMenuPanels(world).builders) {
        builder(world, canvas);
    }
    // Message boxes and dialogs stay above every panel, including those added above.
    message.GetTransform().SetAsLastSibling();
    // Each call moves one object to the very end, so the order of the three calls matters: the
    // confirm dialog finishes on top, above the stacked messages, which lie above the single
    // message box.
    messages.GetTransform().SetAsLastSibling();
    dialog.GetTransform().SetAsLastSibling();

    // Translated labels (every panel's, those added above included) where the player's language is one the
    // translation file serves.
    if (UsesTranslation(world.Language())) {
        // Entries are filled in right away because the localizer goes through them after it
        // starts. In other languages the component is not added and the labels keep their built-in
        // texts.
        auto& localizer = canvas.AddComponent<SceneLocalizer>();
        for (auto& [key, label] : TranslatedLabels(canvas)) {
            localizer.localizationEntries.push_back({key, label});
        }
    }
}

void RegisterMenuScene(engine::World& world) {
    // The lambda receives the world as a parameter and captures nothing, so the stored builder
    // holds no reference that could go stale.
    world.Scenes().Register(MenuSceneIndex, MenuSceneName, [](engine::World& w) { BuildMenuScene(w); });
}

}  // namespace game
