// lobby_setup.cpp -- the lobby and single-player panels of the menu canvas, their row and cell templates,
// and the map scenes.
#include "game/lobby/lobby_setup.h"

#include <utility>

#include "engine/core/world.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/core/message_manager.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/lobby_windows.h"
#include "game/maps/map_scenes.h"
#include "game/lobby/singleplayer_manager.h"
#include "game/lobby/ui_kit.h"

namespace game {

namespace {

using namespace ui_kit;
using engine::Color;
using engine::Object;
using engine::Ref;
using engine::World;
namespace eui = engine::ui;

constexpr Color PanelColour{0.09f, 0.11f, 0.15f, 0.97f};
constexpr Color WindowColour{0.14f, 0.16f, 0.21f, 1.0f};
constexpr Color RowColour{0.18f, 0.21f, 0.27f, 1.0f};
constexpr Color DimColour{0.0f, 0.0f, 0.0f, 0.6f};
constexpr Color MarkerLock{0.85f, 0.65f, 0.15f, 1.0f};
constexpr Color MarkerPvp{0.80f, 0.25f, 0.22f, 1.0f};
constexpr Color MarkerPriv{0.30f, 0.65f, 0.35f, 1.0f};

/// Calls fn on the component while it exists (buttons outlive nothing, but stay safe if they do).
template <class C, class F>
std::function<void()> On(C& component, F fn) {
    const Ref<C> ref(component);
    return [ref, fn] {
        if (C* c = ref.Get()) {
            fn(*c);
        }
    };
}

std::function<void()> Show(Object& object, bool shown) {
    const engine::ObjectRef ref(object);
    return [ref, shown] {
        if (Object* o = ref.Get()) {
            o->SetActive(shown);
        }
    };
}

/// Hides panel and shows the main menu beside it again.
std::function<void()> BackToMenu(Object& panel) {
    const engine::ObjectRef ref(panel);
    return [ref] {
        Object* p = ref.Get();
        if (p == nullptr) {
            return;
        }
        p->SetActive(false);
        if (engine::Transform* parent = p->GetTransform().Parent()) {
            if (engine::Transform* menu = parent->Find("MainMenu")) {
                menu->GetObject().SetActive(true);
            }
        }
    };
}

void ShowMenuMessage(World& world, const std::string& title, const std::string& text) {
    if (Object* box = world.FindByPath("MenuCanvas/MessageBox")) {
        if (Message* message = box->GetComponent<Message>()) {
            message->ShowMessage(title, text);
            return;
        }
    }
    if (MessageManager* manager = MessageManager::Instance(world)) {
        manager->Show(title, text);
        return;
    }
    world.GetLog().Warning("{}: {}", title, text);
}

Object& Marker(World& world, Object& parent, const char* name, const char* text, float x, Color colour) {
    Object& marker = Panel(world, parent, name, {1.0f, 0.5f}, {x, 0.0f}, {44.0f, 24.0f}, colour);
    Label(world, marker, "Label", text, Centre, {0.0f, 0.0f}, {44.0f, 24.0f}, 12.0f,
          eui::TextAnchor::MiddleCenter);
    marker.SetActive(false);
    return marker;
}

Object& BuildRoomEntry(World& world) {
    Object& row = world.CreateObject("RoomEntry");
    auto& rect = row.AddComponent<eui::RectTransform>();
    rect.SetSizeDelta({0.0f, 38.0f});
    row.AddComponent<eui::Image>().SetColor(RowColour);
    auto& entry = row.AddComponent<LobbyRoomEntry>();
    row.AddComponent<eui::Button>().OnClick().Subscribe(
        On(entry, [](LobbyRoomEntry& e) { e.ConnectToRoom(); }));
    entry.serverName = Label(world, row, "ServerName", "", {0.0f, 0.5f}, {12.0f, 0.0f}, {420.0f, 34.0f});
    entry.mapName = Label(world, row, "MapName", "", {0.0f, 0.5f}, {440.0f, 0.0f}, {240.0f, 34.0f});
    entry.slotInfo = Label(world, row, "SlotInfo", "", {0.0f, 0.5f}, {690.0f, 0.0f}, {90.0f, 34.0f});
    entry.protect = Marker(world, row, "Protect", "PW", -12.0f, MarkerLock);
    entry.pvp = Marker(world, row, "Pvp", "PVP", -62.0f, MarkerPvp);
    entry.priv = Marker(world, row, "Priv", "PRIV", -112.0f, MarkerPriv);
    return row;
}

template <class Cell>
Object& BuildMapCell(World& world, const char* name) {
    Object& cell = world.CreateObject(name);
    cell.AddComponent<eui::RectTransform>().SetSizeDelta({136.0f, 136.0f});
    cell.AddComponent<eui::Image>().SetColor(RowColour);
    auto& data = cell.AddComponent<Cell>();
    data.button = cell.AddComponent<eui::Button>();
    Object& icon = Node(world, cell, "Icon", Top, {0.0f, -6.0f}, {96.0f, 96.0f});
    auto& image = icon.AddComponent<eui::Image>();
    image.SetRaycastTarget(false);
    data.m_IconImage = image;
    data.m_TitleText = Label(world, cell, "Title", "", Bottom, {0.0f, 4.0f}, {132.0f, 28.0f}, 14.0f,
                             eui::TextAnchor::MiddleCenter);
    return cell;
}

template <class Row>
Object& BuildSavedRow(World& world, const char* name) {
    Object& row = world.CreateObject(name);
    row.AddComponent<eui::RectTransform>().SetSizeDelta({0.0f, 37.0f});
    row.AddComponent<eui::Image>().SetColor(RowColour);
    auto& entry = row.AddComponent<Row>();
    auto& button = row.AddComponent<eui::Button>();
    button.OnClick().Subscribe(On(entry, [](Row& r) { r.SelectSavedMap(); }));
    if constexpr (requires { entry.button; }) {
        entry.button = button;
    }
    Object& icon = Node(world, row, "Icon", {0.0f, 0.5f}, {4.0f, 0.0f}, {32.0f, 32.0f});
    auto& image = icon.AddComponent<eui::Image>();
    image.SetRaycastTarget(false);
    entry.image = image;
    entry.title = Label(world, row, "Title", "", {0.0f, 0.5f}, {44.0f, 0.0f}, {260.0f, 34.0f});
    entry.date = Label(world, row, "Date", "", {1.0f, 0.5f}, {-8.0f, 0.0f}, {180.0f, 34.0f}, 13.0f,
                       eui::TextAnchor::MiddleRight);
    return row;
}

void RegisterTemplates(World& world) {
    auto& templates = world.Templates();
    templates.Register("Lobby/RoomEntry", BuildRoomEntry);
    templates.Register("Lobby/MapCell",
                       [](World& w) -> Object& { return BuildMapCell<MapSelectData>(w, "MapCell"); });
    templates.Register("Single/MapCell",
                       [](World& w) -> Object& { return BuildMapCell<SingleMapSelectData>(w, "MapCell"); });
    templates.Register("Lobby/SavedMapEntry",
                       [](World& w) -> Object& { return BuildSavedRow<SavedMapSelect>(w, "SavedMapEntry"); });
    templates.Register("Single/SavedMapEntry",
                       [](World& w) -> Object& { return BuildSavedRow<SavedMapSingle>(w, "SavedMapEntry"); });
}

/// A grid of 3 cells a row, 144 units a row, inside a scroll view.
eui::RectTransform& MapGrid(World& world, Object& parent, Vec2 anchor, Vec2 position, Vec2 size) {
    eui::RectTransform& content = ScrollList(world, parent, "Maps", anchor, position, size);
    auto& grid = content.GetObject().AddComponent<eui::GridLayoutGroup>();
    grid.SetCellSize({136.0f, 136.0f});
    grid.SetSpacing({8.0f, 8.0f});
    grid.SetConstraint(eui::GridConstraint::FixedColumnCount, 3);
    return content;
}

eui::RectTransform& RowList(World& world, Object& parent, const char* name, Vec2 anchor, Vec2 position,
                            Vec2 size, eui::ScrollRect** scroll = nullptr) {
    eui::RectTransform& content = ScrollList(world, parent, name, anchor, position, size, scroll);
    content.GetObject().AddComponent<eui::VerticalLayoutGroup>();
    return content;
}

Object& Window(World& world, Object& panel, const char* name, Vec2 size, const char* title) {
    Object& dim = Overlay(world, panel, name, DimColour);
    Object& box = Panel(world, dim, "Box", Centre, {0.0f, 0.0f}, size, WindowColour);
    Label(world, box, "Title", title, Top, {0.0f, -10.0f}, {size.x - 40.0f, 32.0f}, 20.0f,
          eui::TextAnchor::MiddleCenter);
    Button(world, box, "CloseButton", "X", TopRight, {-8.0f, -8.0f}, {36.0f, 36.0f}, Show(dim, false));
    dim.SetActive(false);
    return dim;
}

Object& Box(Object& window) {
    return window.GetTransform().Find("Box")->GetObject();
}

LobbyCreateRoom& BuildCreateRoomWindow(World& world, Object& panel, LobbyManager& lobby, Object& loadingUI) {
    Object& window = Window(world, panel, "CreateRoomWindow", {900.0f, 600.0f}, "CREATE ROOM");
    Object& box = Box(window);
    auto& create = window.AddComponent<LobbyCreateRoom>();
    create.lobbyManager = lobby;
    create.mapDatabase = MapDatabase::BuiltIn();
    create.loadingUI = loadingUI;

    Label(world, box, "NameLabel", "Room name", TopLeft, {24.0f, -60.0f}, {300.0f, 24.0f});
    create.serverName =
        Field(world, box, "NameField", "Room name", TopLeft, {24.0f, -86.0f}, {300.0f, 36.0f});
    create.serverName->SetCharacterLimit(32);

    Label(world, box, "MaxPlayersLabel", "Players", TopLeft, {24.0f, -136.0f}, {200.0f, 24.0f});
    Object& sliderObject = Panel(world, box, "MaxPlayersSlider", TopLeft, {24.0f, -164.0f}, {240.0f, 24.0f},
                                 {0.3f, 0.3f, 0.35f, 1.0f});
    auto& slider = sliderObject.AddComponent<eui::Slider>();
    slider.SetRange(2.0f, 16.0f);
    slider.SetWholeNumbers(true);
    slider.SetValueWithoutNotify(8.0f);
    slider.OnValueChanged().Subscribe([ref = Ref<LobbyCreateRoom>(create)](float) {
        if (LobbyCreateRoom* c = ref.Get()) {
            c->ChangeMaxPlayers();
        }
    });
    create.maxPlayersSlider = slider;
    create.maxPlayersValue =
        Label(world, box, "MaxPlayersValue", "8", TopLeft, {276.0f, -164.0f}, {48.0f, 24.0f});

    create.passwordToggle = Toggle(world, box, "PasswordToggle", "Password", TopLeft, {24.0f, -206.0f});
    create.passwordField =
        Field(world, box, "PasswordField", "Password", TopLeft, {24.0f, -240.0f}, {300.0f, 36.0f});
    create.passwordField->SetContentType(eui::ContentType::Password);
    create.pvpToggle = Toggle(world, box, "PvpToggle", "Combat", TopLeft, {24.0f, -290.0f});
    create.privToggle = Toggle(world, box, "PrivToggle", "Private building", TopLeft, {24.0f, -326.0f});

    Object& selected = Node(world, box, "SelectedMap", TopLeft, {24.0f, -372.0f}, {300.0f, 150.0f});
    Object& selectedImage = Node(world, selected, "Image", TopLeft, {0.0f, 0.0f}, {110.0f, 110.0f});
    create.selectedMapImage = selectedImage.AddComponent<eui::Image>();
    create.selectedMapText = Label(world, selected, "Text", "", TopLeft, {120.0f, -40.0f}, {180.0f, 30.0f});

    eui::RectTransform& grid = MapGrid(world, box, TopRight, {-24.0f, -60.0f}, {460.0f, 440.0f});
    auto& selection = grid.GetObject().GetTransform().Parent()->GetObject().AddComponent<LobbyMapSelection>();
    selection.lobbyCreateRoom = create;
    selection.mapsParent = grid;
    selection.mapDatabase = create.mapDatabase;

    Object& saved = Window(world, box, "SavedMapsWindow", {480.0f, 440.0f}, "SAVED MAPS");
    create.savedMapsWindow = saved;
    create.savedMapsParent = RowList(world, Box(saved), "List", Top, {0.0f, -54.0f}, {440.0f, 370.0f});
    Button(world, box, "SavedMapsButton", "Saved maps", BottomLeft, {24.0f, 24.0f}, {180.0f, 44.0f},
           Show(saved, true));
    Button(world, box, "CreateButton", "Create", BottomRight, {-24.0f, 24.0f}, {180.0f, 44.0f},
           On(create, [](LobbyCreateRoom& c) { c.StartServer(); }));
    saved.GetTransform().SetAsLastSibling();
    return create;
}

void BuildLobbyPanel(World& world, Object& canvas) {
    RegisterMapIcons(world, *MapDatabase::BuiltIn());
    Object& panel = Overlay(world, canvas, "LobbyPanel", PanelColour);
    panel.SetActive(false);
    auto& lobby = panel.AddComponent<LobbyManager>();
    lobby.message = [&world](const std::string& title, const std::string& text) {
        ShowMenuMessage(world, title, text);
    };

    Label(world, panel, "Title", "LOBBY", TopLeft, {24.0f, -16.0f}, {300.0f, 40.0f}, 28.0f);
    Button(world, panel, "BackButton", "Back", TopRight, {-24.0f, -16.0f}, {120.0f, 40.0f},
           BackToMenu(panel));
    lobby.nicknameText = Label(world, panel, "Nickname", "", TopRight, {-300.0f, -16.0f}, {200.0f, 40.0f});

    const char* tabs[3] = {"AllTab", "FreeTab", "PrivTab"};
    const char* titles[3] = {"All rooms", "Open", "Password"};
    Ref<eui::Text>* servers[3] = {&lobby.allServersStats, &lobby.freeServersStats, &lobby.privServersStats};
    Ref<eui::Text>* players[3] = {&lobby.allPlayersStats, &lobby.freePlayersStats, &lobby.privPlayersStats};
    for (int i = 0; i < 3; ++i) {
        const float x = 24.0f + 200.0f * static_cast<float>(i);
        Button(world, panel, tabs[i], titles[i], TopLeft, {x, -70.0f}, {190.0f, 40.0f},
               On(lobby, [i](LobbyManager& l) { l.SetDisplayServersType(i); }));
        *servers[i] = Label(world, panel, std::string(tabs[i]) + "Servers", "- servers", TopLeft,
                            {x, -112.0f}, {95.0f, 24.0f}, 13.0f);
        *players[i] = Label(world, panel, std::string(tabs[i]) + "Players", "- players", TopLeft,
                            {x + 95.0f, -112.0f}, {95.0f, 24.0f}, 13.0f);
    }

    eui::ScrollRect* scroll = nullptr;
    lobby.serverListRect =
        RowList(world, panel, "ServerList", Top, {0.0f, -144.0f}, {1180.0f, 450.0f}, &scroll);
    lobby.serversScrollRect = scroll;
    Object& list = scroll->GetObject();
    lobby.loadingIndicator = Label(world, list, "LoadingIndicator", "LOADING...", Centre, {0.0f, 0.0f},
                                   {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                                 .GetObject();
    Object& none = Label(world, list, "NoServerFound", "NO ROOMS FOUND", Centre, {0.0f, 0.0f},
                         {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                       .GetObject();
    none.SetActive(false);
    lobby.noServerFound = none;
    Object& failed = Label(world, list, "ConnectionFailed", "CONNECTION FAILED", Centre, {0.0f, -40.0f},
                           {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                         .GetObject();
    failed.SetActive(false);
    lobby.connectionFailed = failed;

    lobby.prevPageButton = Button(world, panel, "PrevPage", "<", Bottom, {-120.0f, 80.0f}, {48.0f, 40.0f},
                                  On(lobby, [](LobbyManager& l) { l.PrevPage(); }))
                               .GetObject();
    lobby.nextPageButton = Button(world, panel, "NextPage", ">", Bottom, {120.0f, 80.0f}, {48.0f, 40.0f},
                                  On(lobby, [](LobbyManager& l) { l.NextPage(); }))
                               .GetObject();
    lobby.displayerServersCount = Label(world, panel, "RangeLabel", "-", Bottom, {0.0f, 80.0f},
                                        {180.0f, 40.0f}, 16.0f, eui::TextAnchor::MiddleCenter);

    Object& loadingUI = Overlay(world, panel, "LoadingUI", {0.0f, 0.0f, 0.0f, 0.8f});
    Label(world, loadingUI, "Text", "LOADING...", Centre, {0.0f, 0.0f}, {400.0f, 60.0f}, 28.0f,
          eui::TextAnchor::MiddleCenter);
    loadingUI.SetActive(false);
    lobby.loadingUI = loadingUI;

    LobbyCreateRoom* create = &BuildCreateRoomWindow(world, panel, lobby, loadingUI);
    Object& savedWindow = *create->savedMapsWindow.Get();

    auto openCreate = [ref = Ref<LobbyCreateRoom>(create)] {
        if (LobbyCreateRoom* c = ref.Get()) {
            c->GetObject().SetActive(true);
            c->OpenCreateWindow();
        }
    };
    auto openLoad = [ref = Ref<LobbyCreateRoom>(create), saved = engine::ObjectRef(savedWindow)] {
        if (LobbyCreateRoom* c = ref.Get()) {
            c->GetObject().SetActive(true);
            c->OpenLoadWindow();
            if (Object* s = saved.Get()) {
                s->SetActive(true);
            }
        }
    };
    const float y = 24.0f;
    lobby.roomCreateButton = Button(world, panel, "CreateButton", "Create room", BottomLeft, {24.0f, y},
                                    {180.0f, 44.0f}, openCreate);
    lobby.loadButton =
        Button(world, panel, "LoadButton", "Load map", BottomLeft, {214.0f, y}, {180.0f, 44.0f}, openLoad);

    Object& search = Window(world, panel, "SearchWindow", {480.0f, 220.0f}, "SEARCH");
    auto& searchWindow = search.AddComponent<LobbySearchWindow>();
    searchWindow.lobbyManager = lobby;
    searchWindow.searchField =
        Field(world, Box(search), "SearchField", "Room name", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    Button(world, Box(search), "SearchButton", "Search", Bottom, {0.0f, 20.0f}, {180.0f, 44.0f},
           On(searchWindow, [](LobbySearchWindow& w) { w.Search(); }));
    lobby.searchButton = Button(world, panel, "SearchButton", "Search", BottomLeft, {404.0f, y},
                                {180.0f, 44.0f}, Show(search, true));
    Button(world, panel, "RefreshButton", "Refresh", BottomRight, {-214.0f, y}, {180.0f, 44.0f},
           On(lobby, [](LobbyManager& l) { l.RefreshServerList(); }));
    Button(world, panel, "DisconnectButton", "Disconnect", BottomRight, {-24.0f, y}, {180.0f, 44.0f},
           On(lobby, [](LobbyManager& l) { l.Disconnect(); }));
    for (auto* b : {&lobby.roomCreateButton, &lobby.loadButton, &lobby.searchButton}) {
        (*b)->SetInteractable(false);
    }

    Object& nick = Window(world, panel, "NicknameWindow", {480.0f, 220.0f}, "NICKNAME");
    auto& nickWindow = nick.AddComponent<LobbyNicknameWindow>();
    nickWindow.lobbyManager = lobby;
    nickWindow.nicknameText = lobby.nicknameText;
    nickWindow.nicknameField =
        Field(world, Box(nick), "NicknameField", "Nickname", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    Button(world, Box(nick), "EnterButton", "OK", Bottom, {0.0f, 20.0f}, {180.0f, 44.0f},
           On(nickWindow, [](LobbyNicknameWindow& w) { w.EnterNickname(); }));
    Button(world, panel, "NicknameButton", "Change", TopRight, {-160.0f, -16.0f}, {120.0f, 40.0f},
           Show(nick, true));

    Object& password = Window(world, panel, "PasswordWindow", {480.0f, 220.0f}, "PASSWORD");
    auto& passwordWindow = password.AddComponent<LobbyPasswordWindow>();
    passwordWindow.lobbyManager = lobby;
    passwordWindow.passwordField =
        Field(world, Box(password), "PasswordField", "Password", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    passwordWindow.passwordField->SetContentType(eui::ContentType::Password);
    Button(world, Box(password), "EnterButton", "Join", Bottom, {0.0f, 20.0f}, {180.0f, 44.0f},
           On(passwordWindow, [](LobbyPasswordWindow& w) { w.EnterToRoom(); }));
    lobby.passwordWindow = passwordWindow;

    // The overlay covers everything of the panel, windows included.
    loadingUI.GetTransform().SetAsLastSibling();
}

void BuildSinglePlayerPanel(World& world, Object& canvas) {
    RegisterMapIcons(world, *MapDatabase::BuiltIn());
    Object& panel = Overlay(world, canvas, "SinglePlayerPanel", PanelColour);
    panel.SetActive(false);
    auto& manager = panel.AddComponent<SingleplayerManager>();
    Label(world, panel, "Title", "SINGLE PLAYER", TopLeft, {24.0f, -16.0f}, {400.0f, 40.0f}, 28.0f);
    Button(world, panel, "BackButton", "Back", TopRight, {-24.0f, -16.0f}, {120.0f, 40.0f},
           BackToMenu(panel));

    eui::RectTransform& grid = MapGrid(world, panel, Top, {0.0f, -80.0f}, {460.0f, 480.0f});
    auto& selection = grid.GetTransform().Parent()->GetObject().AddComponent<SingleMapSelection>();
    selection.singleplayerManager = manager;
    selection.mapsParent = grid;
    selection.mapDatabase = MapDatabase::BuiltIn();

    Button(world, panel, "PlayButton", "Play", BottomRight, {-24.0f, 24.0f}, {180.0f, 44.0f},
           On(manager, [](SingleplayerManager& m) { m.PreCreateRoom(); }));

    Object& saved = Window(world, panel, "SavedMapsWindow", {560.0f, 500.0f}, "SAVED MAPS");
    auto& savedMaps = saved.AddComponent<SingleSavedMaps>();
    savedMaps.mapDatabase = selection.mapDatabase;
    savedMaps.savedMapsParent = RowList(world, Box(saved), "List", Top, {0.0f, -54.0f}, {520.0f, 360.0f});
    auto& load = Button(world, Box(saved), "LoadButton", "Play", Bottom, {0.0f, 20.0f}, {180.0f, 44.0f},
                        On(savedMaps, [](SingleSavedMaps& s) { s.PreCreateRoom(); }));
    load.SetInteractable(false);
    savedMaps.loadButton = load;
    // Leaving the saved-map choice forgets the chosen saved map.
    Box(saved)
        .GetTransform()
        .Find("CloseButton")
        ->GetObject()
        .GetComponent<eui::Button>()
        ->OnClick()
        .Subscribe(On(savedMaps, [](SingleSavedMaps& s) { s.LoadCancel(); }));
    Button(world, panel, "SavedMapsButton", "Saved maps", BottomLeft, {24.0f, 24.0f}, {180.0f, 44.0f},
           Show(saved, true));
}

}  // namespace

void RegisterLobby(World& world) {
    struct Registered {
        bool done = false;
    };
    // Once per world: a second call would add the panels twice.
    if (std::exchange(world.ClassState<Registered>().done, true)) {
        return;
    }
    RegisterTemplates(world);
    RegisterMapScenes(world);
    MenuPanels& panels = GetMenuPanels(world);
    panels.Add("LobbyPanel", BuildLobbyPanel);
    panels.Add("SinglePlayerPanel", BuildSinglePlayerPanel);
}

}  // namespace game
