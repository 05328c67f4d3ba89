// player_list_ui.cpp -- widgets of the player list and the player window.
#include "game/room/player_list_ui.h"

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "game/building/item_database.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/room/player_window.h"
#include "game/room/players_list.h"
#include "game/room/players_rules.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

namespace {

// Builds the room's player panel and the window on one player as widget trees that start hidden,
// stores references to the widgets in the components that fill them, and binds the controls to
// those components' methods. BuildPlayerList makes the panel, gives the list BuildRow as its row
// factory, and then calls BuildWindow, which links the window back to the list. Names and counts
// start blank or at zero, because the components fill them later. Panel and window take turns on
// screen: a row's rules button hides the panel once the window is open, and the window's close
// button shows the panel again.
constexpr engine::Color Host{0.85f, 0.65f, 0.15f, 1.0f};
constexpr engine::Color Kick{0.80f, 0.25f, 0.22f, 1.0f};

// Makes one row under parent and returns its PlayerListEntry, which holds references to the parts
// that change. The host badge and the rules and kick buttons start inactive, so a fresh row offers
// no master action until they are switched on.
PlayerListEntry& BuildRow(Object& parent) {
    Object& row = parent.GetWorld().CreateObject("PlayerEntry", &parent.GetTransform());
    row.AddComponent<eui::RectTransform>().SetSizeDelta({0.0f, PlayersList::RowHeight - 2.0f});
    row.AddComponent<eui::Image>().SetColor(Palette::Row);
    auto& entry = row.AddComponent<PlayerListEntry>();
    entry.nickname = Label(row, "Nickname", "", Left, {12.0f, 0.0f}, {210.0f, 33.0f}, 16.0f);
    // The badge sits at x 236, where the chat toggle below also starts, so a row has room for one
    // of the two, not both.
    Object& host = Panel(row, "HostLabel", Left, {236.0f, 0.0f}, {64.0f, 24.0f}, Host);
    Label(host, "Text", Caption("room.host", "HOST"), Centre, {0.0f, 0.0f}, {64.0f, 24.0f}, 13.0f,
          eui::TextAnchor::MiddleCenter);
    host.SetActive(false);
    entry.hostLabel = engine::ObjectRef(host);
    eui::Toggle& chat =
        Toggle(row, "ChatToggle", Caption("room.mute_chat", "Mute chat"), Left, {236.0f, 0.0f});
    // On means muted here. The chat toggle in the player window works the other way round: there
    // on means that the player may chat.
    Bind(chat, &eui::Toggle::OnValueChanged, entry, [](PlayerListEntry& e, bool on) { e.MuteChat(on); });
    entry.chatToggle = chat;
    eui::Toggle& voice =
        Toggle(row, "VoiceToggle", Caption("room.mute_voice", "Mute voice"), Left, {366.0f, 0.0f});
    Bind(voice, &eui::Toggle::OnValueChanged, entry, [](PlayerListEntry& e, bool on) { e.MuteVoice(on); });
    entry.voiceToggle = voice;
    eui::Button& rules = Button(row, "RulesButton", Caption("room.rules", "Rules"), Right, {-84.0f, 0.0f},
                                {72.0f, 29.0f}, {}, 14.0f);
    // PlayerWindow() may leave the window closed, so the list is hidden only after the call and
    // only if the window is then active. Hiding it regardless could leave the user with neither of
    // them on screen.
    OnClick(rules, entry, [](PlayerListEntry& e) {
        e.PlayerWindow();
        const PlayersList* list = e.playersList.Get();
        const PlayerWindow* window = list != nullptr ? list->playerWindow.Get() : nullptr;
        if (window != nullptr && window->GetObject().ActiveSelf()) {
            // The panel is found by name as the window's sibling, since both are built directly
            // under the canvas. Renaming it in BuildPlayerList would break this lookup, and the
            // list would then stay open beside the window.
            if (engine::Transform* panel =
                    window->GetObject().GetTransform().Parent()->Find("PlayersPanel")) {
                panel->GetObject().SetActive(false);
            }
        }
    });
    rules.GetObject().SetActive(false);
    entry.rulesButton = engine::ObjectRef(rules.GetObject());
    eui::Button& kick = Button(row, "KickButton", Caption("room.kick", "Kick"), Right, {-6.0f, 0.0f},
                               {72.0f, 29.0f}, {}, 14.0f);
    // The result is used unchecked, so this relies on the Button helper putting an Image on the
    // button's own object.
    kick.GetObject().GetComponent<eui::Image>()->SetColor(Kick);
    OnClick(kick, entry, [](PlayerListEntry& e) { e.KickPlayer(); });
    kick.GetObject().SetActive(false);
    entry.kickButton = engine::ObjectRef(kick.GetObject());
    return entry;
}

/// An icon square and its toggle, one right of the window.
void RightRow(Object& parent, const char* name, Caption label, float y, engine::Ref<eui::Image>& icon,
              engine::Ref<eui::Toggle>& toggle) {
    Object& row = Node(parent, name, TopLeft, {0.0f, y}, {240.0f, 34.0f});
    Object& square = Panel(row, "Icon", Left, {0.0f, 0.0f}, {28.0f, 28.0f}, Palette::Track);
    // icon and toggle refer to the window's own fields, so the row is linked as soon as this
    // function returns and BuildWindow can dereference the toggles to bind them.
    icon = *square.GetComponent<eui::Image>();
    toggle = Toggle(row, "Toggle", std::move(label), Left, {40.0f, 0.0f});
}

// Expects the root made by BuildWindow and follows the names given there. Neither the path nor the
// component is checked, so renaming "Box" or "CloseButton" must be matched here.
eui::Button* WindowClose(Object& window) {
    return window.GetTransform().Find("Box/CloseButton")->GetObject().GetComponent<eui::Button>();
}

// Returns the hidden root and leaves a reference to the window in list.playerWindow. The widgets
// are only linked here; PlayerWindow::OnEnable fills them for the selected player each time the
// window opens.
Object& BuildWindow(Object& canvas, PlayersRules& rules, PlayersList& list) {
    engine::World& world = canvas.GetWorld();
    // No dimming: the skin stands in the scene, seen through the window's open left side.
    Object& root = Node(canvas, "PlayerWindow", Centre, {0.0f, 0.0f}, {760.0f, 460.0f});
    auto& window = root.AddComponent<PlayerWindow>();
    window.playersList = engine::Ref<PlayersList>(list);
    window.playersRules = engine::Ref<PlayersRules>(rules);
    window.m_ItemDatabase = ItemDatabase::Of(world);

    Object& view = Panel(root, "SkinView", Left, {0.0f, 0.0f}, {236.0f, 460.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    // The view is invisible through its alpha of 0, and it is kept out of raycasts so that it does
    // not take pointer input over the scene.
    view.GetComponent<eui::Image>()->SetRaycastTarget(false);
    Panel(view, "Floor", Bottom, {0.0f, 0.0f}, {236.0f, 6.0f}, Palette::Window);

    // The root is 760 wide: the view takes 236 on the left and this box 520 on the right, which
    // leaves a gap of 4 between them.
    Object& box = Panel(root, "Box", Right, {0.0f, 0.0f}, {520.0f, 460.0f}, Palette::Window);
    window.titleText =
        Label(box, "Title", "", Top, {0.0f, -10.0f}, {420.0f, 32.0f}, 20.0f, eui::TextAnchor::MiddleCenter);
    // This hides the window only. BuildPlayerList adds a second handler to the same button to
    // bring the list back.
    Button(box, "CloseButton", "X", TopRight, {-8.0f, -8.0f}, {36.0f, 36.0f}, SetShown(root, false));

    Object& rights = Node(box, "Rights", TopLeft, {24.0f, -60.0f}, {240.0f, 120.0f});
    // The three rows start 40 apart and are 34 high, so the last one ends at 80 + 34 = 114, inside
    // the 120 of their parent.
    RightRow(rights, "Inventory", Caption("room.right_build", "Build"), 0.0f, window.inventoryIcon,
             window.inventoryToggle);
    RightRow(rights, "Chat", Caption("room.right_chat", "Chat"), -40.0f, window.chatIcon, window.chatToggle);
    RightRow(rights, "Destroy", Caption("room.right_remove", "Remove"), -80.0f, window.destroyIcon,
             window.destroyToggle);
    // The handlers ignore the value they are passed, because the Set...Access methods read the
    // toggle themselves.
    Bind(*window.inventoryToggle, &eui::Toggle::OnValueChanged, window,
         [](PlayerWindow& w, bool) { w.SetInventoryAccess(); });
    Bind(*window.chatToggle, &eui::Toggle::OnValueChanged, window,
         [](PlayerWindow& w, bool) { w.SetChatAccess(); });
    Bind(*window.destroyToggle, &eui::Toggle::OnValueChanged, window,
         [](PlayerWindow& w, bool) { w.SetDestroyAccess(); });
    // The notice covers x 276 to 496 of the box (520 - 24 - 220 and 520 - 24), clear of the
    // rights, which end at 264. The chat right can therefore stay visible beside it.
    Object& protect =
        Panel(box, "PrivModeProtect", TopRight, {-24.0f, -60.0f}, {220.0f, 76.0f}, Palette::Private);
    Label(protect, "Text", Caption("room.private_mode", "Private building:\neveryone builds on his own"),
          Centre, {0.0f, 0.0f}, {210.0f, 70.0f}, 14.0f, eui::TextAnchor::MiddleCenter);
    protect.SetActive(false);
    window.privModeProtect = engine::ObjectRef(protect);

    Object& objects = Node(box, "Objects", TopLeft, {24.0f, -200.0f}, {472.0f, 100.0f});
    Label(objects, "PropsLabel", Caption("room.props", "Props"), TopLeft, {0.0f, 0.0f}, {120.0f, 40.0f});
    window.propsCountText = Label(objects, "PropsCount", "0", TopLeft, {124.0f, 0.0f}, {80.0f, 40.0f}, 18.0f);
    eui::Button& props = Button(objects, "RemoveProps", Caption("room.remove_props", "Remove props"),
                                TopRight, {0.0f, 0.0f}, {200.0f, 40.0f}, {}, 16.0f);
    OnClick(props, window, [](PlayerWindow& w) { w.RemoveProps(); });
    Label(objects, "VehiclesLabel", Caption("room.vehicles", "Vehicles"), TopLeft, {0.0f, -52.0f},
          {120.0f, 40.0f});
    window.vehiclesCountText =
        Label(objects, "VehiclesCount", "0", TopLeft, {124.0f, -52.0f}, {80.0f, 40.0f}, 18.0f);
    eui::Button& vehicles =
        Button(objects, "RemoveVehicles", Caption("room.remove_vehicles", "Remove vehicles"), TopRight,
               {0.0f, -52.0f}, {200.0f, 40.0f}, {}, 16.0f);
    OnClick(vehicles, window, [](PlayerWindow& w) { w.RemoveVehicles(); });

    eui::Button& owner = Button(box, "MakeOwnerButton", Caption("room.make_owner", "Make owner"), BottomLeft,
                                {24.0f, 24.0f}, {220.0f, 46.0f});
    OnClick(owner, window, [](PlayerWindow& w) { w.MakeOwner(); });
    eui::Button& kick = Button(box, "KickButton", Caption("room.kick", "Kick"), BottomRight, {-24.0f, 24.0f},
                               {220.0f, 46.0f});
    kick.GetObject().GetComponent<eui::Image>()->SetColor(Kick);
    OnClick(kick, window, [](PlayerWindow& w) { w.Kick(); });

    // The building rights and the removals do not apply in private mode.
    window.rulesToHide = {engine::ObjectRef(rights.GetTransform().Find("Inventory")->GetObject()),
                          engine::ObjectRef(rights.GetTransform().Find("Destroy")->GetObject()),
                          engine::ObjectRef(objects)};

    // The stand rides with the camera, a few metres ahead and to the left, where the open side shows it.
    engine::Camera* camera = engine::Camera::Main(world);
    // Without a main camera the stand gets no parent, and the offset below then counts from the
    // world origin.
    Object& stand = world.CreateObject("SkinStand", camera != nullptr ? &camera->GetTransform() : nullptr);
    stand.GetTransform().SetLocalPosition({-1.35f, -0.95f, 3.6f});
    // Half a turn about the vertical axis makes a model that looks along the stand's forward axis
    // face the camera.
    stand.GetTransform().SetLocalEulerAngles({0.0f, 180.0f, 0.0f});
    window.skinStand = engine::ObjectRef(stand);
    root.SetActive(false);
    list.playerWindow = engine::Ref<PlayerWindow>(window);
    return root;
}

}  // namespace

void BuildPlayerList(Object& canvas, GameEngine& engine, PlayersRules& rules, PlayersList& list) {
    Object& panel = Panel(canvas, "PlayersPanel", Centre, {0.0f, 0.0f}, {720.0f, 480.0f}, Palette::Panel);
    list.serverTitle = Label(panel, "ServerTitle", "", TopLeft, {20.0f, -12.0f}, {420.0f, 34.0f}, 20.0f);
    list.playersCount = Label(panel, "PlayersCount", "0/0", TopRight, {-64.0f, -12.0f}, {100.0f, 34.0f},
                              20.0f, eui::TextAnchor::MiddleRight);
    Button(panel, "CloseButton", "X", TopRight, {-10.0f, -10.0f}, {38.0f, 38.0f}, SetShown(panel, false));
    list.playersListParent = RowList(panel, "Players", TopLeft, {16.0f, -56.0f}, {688.0f, 340.0f});
    // Passes the function itself, not a row: rows are made when the list calls it with a parent.
    list.playerListEntry = BuildRow;
    list.gameEngine = engine::Ref<GameEngine>(engine);
    list.playersRules = engine::Ref<PlayersRules>(rules);

    Object& account = Panel(panel, "PlayerPanel", BottomLeft, {16.0f, 14.0f}, {688.0f, 56.0f}, Palette::Row);
    auto& own = account.AddComponent<PlayerPanel>();
    Object& avatar = Panel(account, "Avatar", Left, {8.0f, 0.0f}, {44.0f, 44.0f}, Palette::Track);
    own.avatarHolder = *avatar.GetComponent<eui::Image>();
    own.nicknameHolder = Label(account, "Nickname", "", Left, {64.0f, 10.0f}, {300.0f, 26.0f}, 17.0f);
    own.identificatorHolder =
        Label(account, "Identificator", "", Left, {64.0f, -12.0f}, {520.0f, 22.0f}, 13.0f);
    panel.SetActive(false);

    Object& window = BuildWindow(canvas, rules, list);
    // The window's open side shows the scene: the list makes way while it is open.
    OnClick(*WindowClose(window), list, [p = engine::ObjectRef(panel)](PlayersList&) {
        if (Object* o = p.Get()) {
            o->SetActive(true);
        }
    });
    // The button is expected to exist on the canvas already. Without it the panel is still built,
    // but nothing here opens it.
    if (engine::Transform* button = canvas.GetTransform().Find("PlayerListButton")) {
        if (auto* b = button->GetObject().GetComponent<eui::Button>()) {
            OnClick(*b, list, [p = engine::ObjectRef(panel)](PlayersList& l) {
                if (Object* o = p.Get()) {
                    o->SetActive(true);
                }
                // The list is refreshed each time this button opens it. Returning from the player
                // window only shows the panel again.
                l.UpdatePlayersList();
            });
        }
    }
}

}  // namespace game
