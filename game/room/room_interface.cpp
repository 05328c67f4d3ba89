// room_interface.cpp -- the room canvas and the game controller object of a map scene.
#include "game/room/room_interface.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/platform/permissions.h"
#include "game/character/scene_camera.h"
#include "game/character/weapon_manager.h"
#include "game/core/controls_help.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/room/leave_room.h"
#include "game/room/log_text_manager.h"
#include "game/room/player_list_ui.h"
#include "game/room/players_list.h"
#include "game/room/players_rules.h"
#include "game/room/respawn_timer.h"
#include "game/startup/localization.h"
#include "kits/controls/on_screen_controls.h"
#include "kits/voice/sdl_microphone.h"
#include "net/client/network_view.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

namespace {

// Builds a map scene's room interface and the controller object behind it. BuildRoomInterface
// creates the on-screen controls, then BuildCanvas lays out the widgets and returns them as plain
// pointers in RoomWidgets. Those pointers become handles in the components of the GameEngine
// object, which stays inactive until the wiring is done. Presses flow back through handlers that
// call the controller. Labels are gathered for translation near the end, once the widgets exist.
// FpsLabel works apart from this and rewrites its own text.
constexpr engine::Color LogBackground{0.0f, 0.0f, 0.0f, 0.35f};
// Behind each log line: dark enough that white text stays readable on a white sky.
constexpr engine::Color LogLineBackdrop{0.0f, 0.0f, 0.0f, 0.6f};
constexpr engine::Color Placeholder{0.20f, 0.22f, 0.27f, 0.85f};

// Makes one line of the log; LogTextManager gets this function as its lineTemplate. A line is 24
// high and the stack adds a gap of 2, so seven lines with the padding of 4 above and below need 7
// * 24 + 6 * 2 + 8 = 188, inside the 190 that BuildCanvas gives the log.
eui::Text& LogLine(Object& parent) {
    Object& line = parent.GetWorld().CreateObject("Line", &parent.GetTransform());
    line.AddComponent<eui::RectTransform>().Place(TopLeft, {0.0f, 0.0f}, {520.0f, 24.0f});
    eui::Image& backdrop = line.AddComponent<eui::Image>();
    backdrop.SetColor(LogLineBackdrop);
    backdrop.SetRaycastTarget(false);
    eui::Text& text = line.AddComponent<eui::Text>();
    text.SetFontSize(17.0f);
    text.SetAlignment(eui::TextAnchor::MiddleLeft);
    text.SetColor(Palette::Text);
    text.SetRichText(true);
    text.SetRaycastTarget(false);
    return text;
}

// Carries the widgets from BuildCanvas to BuildRoomInterface. These are plain pointers that own
// nothing and serve the wiring alone; whatever must last is stored as a handle. BuildCanvas fills
// each field, so the wiring dereferences them without a null check.
struct RoomWidgets {
    Object* canvas = nullptr;
    eui::RectTransform* log = nullptr;
    eui::InputField* chatInput = nullptr;
    Object* chat = nullptr;
    Object* playerListButton = nullptr;
    Object* fps = nullptr;
    Object* voiceIndicator = nullptr;
    Object* enterButtons = nullptr;
    eui::Button* respawnButton = nullptr;
    eui::Button* chatButton = nullptr;
    eui::Button* inventoryButton = nullptr;
    Object* respawnLabel = nullptr;
    Object* vehiclePanels[6] = {};
    Object* connection = nullptr;
    Object* respawnHint = nullptr;
};

RoomWidgets BuildCanvas(engine::World& world) {
    RoomWidgets w;
    Object& canvas = world.CreateObject("RoomCanvas");
    // The order lies between the on-screen controls at 5 and the connection overlay at 1000, so
    // the room's buttons win presses over the camera's drag area but lose them to the overlay.
    canvas.AddComponent<eui::Canvas>().SetSortOrder(10);
    w.canvas = &canvas;

    // The log: newest line at the bottom of a stack under the chat line.
    Object& log = Panel(canvas, "Log", TopLeft, {16.0f, -70.0f}, {540.0f, 7 * 26.0f + 8.0f}, {0, 0, 0, 0});
    // The panel is fully transparent but would still take presses over its whole 540 by 190 area.
    log.GetComponent<eui::Image>()->SetRaycastTarget(false);
    auto& stack = log.AddComponent<eui::VerticalLayoutGroup>();
    stack.SetPadding({6.0f, 6.0f, 4.0f, 4.0f});
    stack.SetSpacing(2.0f);
    stack.SetChildAlignment(eui::TextAnchor::UpperLeft);
    w.log = log.GetComponent<eui::RectTransform>();

    Object& chat = Panel(canvas, "Chat", TopLeft, {16.0f, -16.0f}, {540.0f, 46.0f}, LogBackground);
    w.chat = &chat;
    eui::InputField& input =
        Field(chat, "ChatInput", "Say something...", Left, {4.0f, 0.0f}, {440.0f, 38.0f}, 17.0f);
    input.SetCharacterLimit(128);
    w.chatInput = &input;
    w.chatButton = &Button(chat, "ChatButton", Caption("room.chat", "Chat"), Right, {-4.0f, 0.0f},
                           {86.0f, 38.0f}, {}, 17.0f);

    eui::Button& respawn = Button(canvas, "RespawnButton", Caption("room.respawn", "Respawn"), TopRight,
                                  {-16.0f, -16.0f}, {150.0f, 46.0f}, {}, 18.0f);
    w.respawnButton = &respawn;
    // The text is only a first value: BuildRoomInterface adds the RespawnTimer to this object and
    // hides it until Respawn is pressed. The top at -68 leaves 6 units under the button, which
    // ends at -16 - 46 = -62.
    eui::Text& countdown = Label(canvas, "RespawnLabel", "00:02", TopRight, {-16.0f, -68.0f}, {150.0f, 32.0f},
                                 22.0f, eui::TextAnchor::MiddleCenter);
    w.respawnLabel = &countdown.GetObject();

    eui::Text& hint =
        Label(canvas, "RespawnHint", {"room.respawn_hint", "You were killed. Press Respawn to play on."},
              Centre, {0.0f, 140.0f}, {760.0f, 44.0f}, 26.0f, eui::TextAnchor::MiddleCenter);
    hint.SetColor(Palette::Error);
    hint.SetRaycastTarget(false);
    hint.GetObject().SetActive(false);
    w.respawnHint = &hint.GetObject();

    eui::Text& fps = Label(canvas, "FPS", "FPS", Top, {0.0f, -12.0f}, {160.0f, 26.0f}, 16.0f,
                           eui::TextAnchor::MiddleCenter);
    fps.GetObject().AddComponent<FpsLabel>().text = engine::Ref<eui::Text>(fps);
    w.fps = &fps.GetObject();

    Object& voice =
        Panel(canvas, "VoiceIndicator", Top, {0.0f, -44.0f}, {170.0f, 30.0f}, {0.80f, 0.20f, 0.20f, 0.85f});
    Label(voice, "Text", Caption("room.voice_on", "Microphone on"), Centre, {0.0f, 0.0f}, {170.0f, 30.0f},
          16.0f, eui::TextAnchor::MiddleCenter);
    voice.SetActive(false);
    w.voiceIndicator = &voice;

    // Over everything, the on-screen controls too, while the connection is away: reconnecting, or why it
    // ended. Its own canvas sorts above the others, so the overlay also takes the clicks meant for them.
    Object& top = world.CreateObject("ConnectionCanvas");
    top.AddComponent<eui::Canvas>().SetSortOrder(1000);
    Object& connection = Overlay(top, "ConnectionOverlay", {0.0f, 0.0f, 0.0f, 0.6f});
    Object& box = Panel(connection, "Box", Centre, {0.0f, 0.0f}, {700.0f, 80.0f}, {0.08f, 0.08f, 0.1f, 0.9f});
    Label(box, "Text", Caption("room.reconnecting", "Reconnecting..."), Centre, {0.0f, 0.0f}, {680.0f, 70.0f},
          26.0f, eui::TextAnchor::MiddleCenter);
    connection.SetActive(false);
    w.connection = &connection;

    // The vehicle panels are placeholders until the vehicles arrive.
    w.inventoryButton = &Button(canvas, "InventoryButton", Caption("room.inventory", "Inventory"), TopRight,
                                {-16.0f, -110.0f}, {150.0f, 46.0f}, {}, 18.0f);
    w.playerListButton = &Button(canvas, "PlayerListButton", Caption("room.players", "Players"), TopRight,
                                 {-16.0f, -164.0f}, {150.0f, 46.0f}, {}, 18.0f)
                              .GetObject();
    // Left of the right-hand column (Controls at its height, Walk below) and right of the placement buttons;
    // the passenger's button goes under this one.
    Object& enter = Node(canvas, "EnterButtons", Right, {-172.0f, 20.0f}, {150.0f, 46.0f});
    Button(enter, "Enter", Caption("room.enter", "Enter"), Centre, {0.0f, 0.0f}, {150.0f, 46.0f}, {}, 18.0f);
    enter.SetActive(false);
    w.enterButtons = &enter;
    // The order matters: BuildRoomInterface picks the panels by number, 1 for the car to 5 for the
    // passenger, so a name moved here would wire the wrong panel.
    const char* panels[6] = {"PlayerUI", "CarUI", "MotoUI", "AirplaneUI", "HelicopterUI", "PassengerUI"};
    for (int i = 0; i < 6; ++i) {
        Object& panel = Panel(canvas, panels[i], Bottom, {0.0f, 16.0f}, {360.0f, 60.0f}, Placeholder);
        Label(panel, "Text", panels[i], Centre, {0.0f, 0.0f}, {360.0f, 60.0f}, 16.0f,
              eui::TextAnchor::MiddleCenter);
        panel.SetActive(false);
        w.vehiclePanels[i] = &panel;
    }
    // The player's own panel is the on-screen controls while on foot.
    w.vehiclePanels[0]->SetActive(false);
    BuildControlsHelp(canvas, "ControlsButton", TopRight, {-16.0f, -326.0f}, {150.0f, 46.0f}, 18.0f);
    return w;
}

// The on-screen controls' labels, in the player's language with the room's.
void KeyControlLabels(Object& controlsRoot) {
    // Paths are relative to the controls' root. The object names do not always match the captions:
    // the Fire3 button is labelled with the walk text.
    const std::pair<const char*, const char*> labels[] = {
        {"Jump/Label", "controls.jump"}, {"Voice/Label", "controls.voice"}, {"Fire3/Label", "controls.walk"}};
    for (const auto& [path, key] : labels) {
        // A control that is not there is skipped, so a changed path leaves its label without a key
        // and raises no error.
        if (engine::Transform* label = controlsRoot.GetTransform().Find(path)) {
            label->GetObject().AddComponent<TranslationKey>().key = key;
        }
    }
}

// The camera turns only while the drag area is held (and freezes its own turning for a while after).
void BindLookArea(Object& controlsRoot, SceneCamera* camera) {
    auto* look = controlsRoot.GetComponentInChildren<controls::TouchLookArea>(true);
    if (look == nullptr || camera == nullptr) {
        return;
    }
    Bind(*look, &controls::TouchLookArea::OnTouched, *camera,
         [](SceneCamera& c, bool touched) { c.SetTouched(touched); });
}

}  // namespace

void FpsLabel::OnFrame() {
    // Real time, not game time, so slowing or pausing the game does not distort the rate.
    m_counter.Tick(GetWorld().GetTime().UnscaledDeltaTime());
    // Until the counter has a rate above zero the label keeps its first text, "FPS". Rates are
    // rounded, not cut: 59.6 shows as 60.
    if (eui::Text* t = text.Get(); t != nullptr && m_counter.Fps() > 0.0f) {
        t->SetText("FPS: " + std::to_string(static_cast<int>(std::lround(m_counter.Fps()))));
    }
}

GameEngine& BuildRoomInterface(engine::World& world) {
    controls::ControlsSettings settings;
    // Under the room's canvas: the camera's drag area covers the right half of the screen, and above the
    // room's buttons and windows it would take every press meant for them.
    settings.sortOrder = 5;
    Object& controlsRoot = controls::CreateOnScreenControls(world, settings);
    RoomWidgets w = BuildCanvas(world);
    BuildWeaponInterface(world, *w.canvas);

    Object& object = world.CreateObject("GameEngine");
    object.SetActive(false);  // the references go in before the controller's creation runs
    object.SetTag("GameEngine");
    object.AddComponent<net::NetworkView>().SetViewId(GameEngine::ViewId);
    auto& rules = object.AddComponent<PlayersRules>();
    auto& list = object.AddComponent<PlayersList>();
    auto& voice = object.AddComponent<kit::voice::VoiceManager>();
    // A headless world or a missing permission leaves the voice manager without a microphone, but
    // the component is still there for the controller to refer to.
    if (!world.Headless() && engine::HasPermission(engine::Permission::Microphone)) {
        voice.SetMicrophone(std::make_unique<kit::voice::SdlMicrophone>());
    }
    auto& log = object.AddComponent<LogTextManager>();
    log.notificationsRect = engine::Ref<eui::RectTransform>(*w.log);
    log.lineTemplate = LogLine;
    log.playersRules = engine::Ref<PlayersRules>(rules);
    log.playersList = engine::Ref<PlayersList>(list);

    auto& engine = object.AddComponent<GameEngine>();
    // Looked up once, here: the camera must already be in the scene, otherwise this handle stays
    // empty and BindLookArea connects nothing.
    engine.sceneCamera = engine::Ref<SceneCamera>(world.FindObjectOfType<SceneCamera>());
    BindLookArea(controlsRoot, engine.sceneCamera.Get());
    engine.playerUI = engine::ObjectRef(controlsRoot);
    engine.carUI = engine::ObjectRef(*w.vehiclePanels[1]);
    engine.motoUI = engine::ObjectRef(*w.vehiclePanels[2]);
    engine.airplaneUI = engine::ObjectRef(*w.vehiclePanels[3]);
    engine.helicopterUI = engine::ObjectRef(*w.vehiclePanels[4]);
    engine.passengerUI = engine::ObjectRef(*w.vehiclePanels[5]);
    engine.playerListButton = engine::ObjectRef(*w.playerListButton);
    // Despite its name this holds the whole chat bar, input and button together. The rules'
    // chatButton further down is different again: it holds the input field.
    engine.chatButton = engine::ObjectRef(*w.chat);
    engine.chatInput = engine::Ref<eui::InputField>(*w.chatInput);
    engine.enterButtons = engine::ObjectRef(*w.enterButtons);
    engine.playersRules = engine::Ref<PlayersRules>(rules);
    engine.logManager = engine::Ref<LogTextManager>(log);
    engine.voiceManager = engine::Ref<kit::voice::VoiceManager>(voice);
    engine.voiceIndicator = engine::ObjectRef(*w.voiceIndicator);
    // Found by path, so this depends on the names of the controls' root and button; when nothing
    // matches, voiceButton stays empty.
    if (engine::Object* button = world.FindByPath("Controls/Voice")) {
        engine.voiceButton = engine::ObjectRef(*button);
    }
    engine.FPS = engine::ObjectRef(*w.fps);
    // The rules and the controller refer to each other. The rules were added first, so their side
    // can be filled only now that the controller exists.
    rules.gameEngine = engine::Ref<GameEngine>(engine);
    rules.inventoryButton = engine::Ref<eui::Button>(*w.inventoryButton);
    rules.chatButton = engine::Ref<eui::InputField>(*w.chatInput);
    BuildPlayerList(*w.canvas, engine, rules, list);
    engine.connectionOverlay = engine::ObjectRef(*w.connection);
    engine.respawnHint = engine::ObjectRef(*w.respawnHint);

    RespawnTimer& timer = w.respawnLabel->AddComponent<RespawnTimer>();
    timer.gameEngine = engine::Ref<GameEngine>(engine);
    timer.timerText = engine::Ref<eui::Text>(*w.respawnLabel->GetComponent<eui::Text>());
    w.respawnLabel->SetActive(false);
    eui::Button& respawn = *w.respawnButton;
    // The handler keeps a handle to the label, not a reference, and checks it on each press, so a
    // press after the label is gone still respawns.
    OnClick(respawn, engine, [label = engine::ObjectRef(*w.respawnLabel)](GameEngine& g) {
        g.Respawn();
        if (engine::Object* l = label.Get()) {
            // Turned off first because the countdown hangs on the timer's OnEnable, which does not
            // run for an object that is already active. A second press during the countdown
            // therefore starts it afresh.
            l->SetActive(false);
            l->SetActive(true);  // restarts the countdown
        }
    });
    OnClick(*w.chatButton, engine, [](GameEngine& g) { g.OnInputEvent(); });
    BuildLeaveControls(world, *w.canvas, engine);

    if (UsesTranslation(world.Language())) {
        auto& localizer = w.canvas->AddComponent<SceneLocalizer>();
        KeyControlLabels(controlsRoot);
        // Takes only labels that exist at this moment under these two roots, so the player list
        // and the leave controls are built first.
        for (const Object* root : {w.canvas, &controlsRoot}) {
            for (auto& [key, text] : TranslatedLabels(*root)) {
                localizer.localizationEntries.push_back({key, text});
            }
        }
    }
    // Up to here the components' creation has not run, so code above must not count on anything it
    // sets up.
    object.SetActive(true);
    return engine;
}

}  // namespace game
