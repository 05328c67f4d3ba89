// lobby_setup.cpp -- the lobby and single-player panels of the menu canvas, their row and cell templates,
// and the map scenes.
#include "game/lobby/lobby_setup.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/core/world.h"
#include "game/core/menu_panels.h"
#include "game/core/message.h"
#include "game/core/message_manager.h"
#include "game/core/ui_kit.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"
#include "game/lobby/lobby_windows.h"
#include "game/lobby/singleplayer_manager.h"

namespace game {

namespace {

using namespace ui_kit;
using engine::Object;
using engine::Ref;
using engine::World;
namespace eui = engine::ui;

/// Hides panel and shows the main menu beside it again.
std::function<void()> BackToMenu(Object& panel) {
    // The callback outlives this function and is kept by the Back button, so it holds an ObjectRef
    // and looks the panel up again on each click. A panel that has gone by then gives null and the
    // click does nothing.
    const engine::ObjectRef ref(panel);
    return [ref] {
        Object* p = ref.Get();
        if (p == nullptr) {
            return;
        }
        p->SetActive(false);
        // The menu is looked up by name among the panel's siblings, at click time, so the order in
        // which the menu and this panel are built does not matter. Without a parent or a
        // "MainMenu" child the panel is still hidden, with nothing shown in its place.
        if (engine::Transform* parent = p->GetTransform().Parent()) {
            if (engine::Transform* menu = parent->Find("MainMenu")) {
                menu->GetObject().SetActive(true);
            }
        }
    };
}

// Tries three outlets in turn and stops at the first that exists: the Message component of the
// canvas's message box, then the world's MessageManager, then a warning in the log. The text is
// therefore never dropped silently, even when the menu canvas is not there.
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

// Builds one small tag for the right edge of a room row. It starts hidden, so a fresh row claims
// nothing about its room until the entry's fields are used to switch tags on.
Object& Marker(Object& parent, const char* name, const char* text, float x, engine::Color colour) {
    Object& marker = Panel(parent, name, Right, {x, 0.0f}, {44.0f, 24.0f}, colour);
    Label(marker, "Label", text, Centre, {0.0f, 0.0f}, {44.0f, 24.0f}, 12.0f, eui::TextAnchor::MiddleCenter);
    marker.SetActive(false);
    return marker;
}

// Builder behind the "Lobby/RoomEntry" template. It creates the widgets and stores them in the
// LobbyRoomEntry fields, but leaves the texts empty and lobbyManager unset; both belong to a
// particular room and have to be supplied before the row can be used.
Object& BuildRoomEntry(World& world) {
    Object& row = world.CreateObject("RoomEntry");
    auto& rect = row.AddComponent<eui::RectTransform>();
    rect.SetSizeDelta({0.0f, 38.0f});
    row.AddComponent<eui::Image>().SetColor(Palette::Row);
    auto& entry = row.AddComponent<LobbyRoomEntry>();
    // The button sits on the row object itself, so the whole row is the click target and not just
    // one of its labels.
    OnClick(row.AddComponent<eui::Button>(), entry, [](LobbyRoomEntry& e) { e.ConnectToRoom(); });
    // The columns are placed by hand and must not overlap: the name runs from 12 to 432, the map
    // from 440 to 680 and the slots from 690 to 780. Widening one means moving those after it.
    entry.serverName = Label(row, "ServerName", "", Left, {12.0f, 0.0f}, {420.0f, 34.0f});
    entry.mapName = Label(row, "MapName", "", Left, {440.0f, 0.0f}, {240.0f, 34.0f});
    entry.slotInfo = Label(row, "SlotInfo", "", Left, {690.0f, 0.0f}, {90.0f, 34.0f});
    // The tags are 44 wide and set 50 apart (-12, -62, -112), which leaves 6 units between
    // neighbours. Each has a fixed place, so a hidden tag leaves a gap and the others do not
    // shift.
    entry.protect = Marker(row, "Protect", "PW", -12.0f, Palette::Lock);
    entry.pvp = Marker(row, "Pvp", "PVP", -62.0f, Palette::Combat);
    entry.priv = Marker(row, "Priv", "PRIV", -112.0f, Palette::Private);
    return row;
}

// Shared by the lobby and single-player grids. Cell can be any component with the fields button,
// m_IconImage and m_TitleText; the icon and title are left blank for the code that creates the
// cell to fill.
template <class Cell>
Object& BuildMapCell(World& world, const char* name) {
    Object& cell = world.CreateObject(name);
    // The same 136 by 136 that MapGrid gives its cells. The icon and title offsets below are laid
    // out for this size, so change both places together.
    cell.AddComponent<eui::RectTransform>().SetSizeDelta({136.0f, 136.0f});
    cell.AddComponent<eui::Image>().SetColor(Palette::Row);
    auto& data = cell.AddComponent<Cell>();
    data.button = cell.AddComponent<eui::Button>();
    Object& icon = Node(cell, "Icon", Top, {0.0f, -6.0f}, {96.0f, 96.0f});
    auto& image = icon.AddComponent<eui::Image>();
    // The icon is decoration: with raycasts off it does not take the pointer from the cell's own
    // image and button.
    image.SetRaycastTarget(false);
    data.m_IconImage = image;
    data.m_TitleText =
        Label(cell, "Title", "", Bottom, {0.0f, 4.0f}, {132.0f, 28.0f}, 14.0f, eui::TextAnchor::MiddleCenter);
    return cell;
}

// Shared by both saved-map lists. Row must offer SelectSavedMap() and the fields image, title and
// date; a button field is optional.
template <class Row>
Object& BuildSavedRow(World& world, const char* name) {
    Object& row = world.CreateObject(name);
    row.AddComponent<eui::RectTransform>().SetSizeDelta({0.0f, 37.0f});
    row.AddComponent<eui::Image>().SetColor(Palette::Row);
    auto& entry = row.AddComponent<Row>();
    auto& button = row.AddComponent<eui::Button>();
    OnClick(button, entry, [](Row& r) { r.SelectSavedMap(); });
    // Only some row types keep a reference to their button. The requires test is resolved for each
    // Row at compile time, so a type without the field skips the assignment and still compiles.
    if constexpr (requires { entry.button; }) {
        entry.button = button;
    }
    Object& icon = Node(row, "Icon", Left, {4.0f, 0.0f}, {32.0f, 32.0f});
    auto& image = icon.AddComponent<eui::Image>();
    image.SetRaycastTarget(false);
    entry.image = image;
    entry.title = Label(row, "Title", "", Left, {44.0f, 0.0f}, {260.0f, 34.0f});
    entry.date =
        Label(row, "Date", "", Right, {-8.0f, 0.0f}, {180.0f, 34.0f}, 13.0f, eui::TextAnchor::MiddleRight);
    return row;
}

// Ties each template name to its builder. Both grids name their objects "MapCell" and both saved
// lists "SavedMapEntry", so it is the "Lobby/" or "Single/" prefix of the key that selects the
// component type on the copy.
void RegisterTemplates(World& world) {
    auto& templates = world.Templates();
    // This key must stay equal to the default of LobbyManager::serverEntryTemplate, which is how
    // the room list asks for its rows.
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
eui::RectTransform& MapGrid(Object& parent, Vec2 anchor, Vec2 position, Vec2 size) {
    // ScrollList returns the scrolled content, not the view around it. The layout group goes on
    // the content, and callers reach outwards with Parent() when they need the object that holds
    // it.
    eui::RectTransform& content = ScrollList(parent, "Maps", anchor, position, size);
    auto& grid = content.GetObject().AddComponent<eui::GridLayoutGroup>();
    // Three cells and two gaps take 3 * 136 + 2 * 8 = 424 units, which fits the 460 wide views
    // both callers ask for. A larger cell or a fourth column needs a wider view.
    grid.SetCellSize({136.0f, 136.0f});
    grid.SetSpacing({8.0f, 8.0f});
    grid.SetConstraint(eui::GridConstraint::FixedColumnCount, 3);
    return content;
}

/// A label over a list, shown by its owner while the list is empty.
Object& EmptyListNote(Object& list, Caption text) {
    // Callers pass the scroll view's object, not the row container, so the note is not one of the
    // rows and stays in place when rows are added or cleared.
    Object& note = Label(list, "Empty", std::move(text), Centre, {0.0f, 0.0f}, {300.0f, 40.0f}, 18.0f,
                         eui::TextAnchor::MiddleCenter)
                       .GetObject();
    note.SetActive(false);
    return note;
}

// Builds the room creation window and returns its component, so that the caller can attach the
// buttons that open it. loadingUI is the lobby's own overlay, shared with this window, and
// therefore has to exist before this call.
LobbyCreateRoom& BuildCreateRoomWindow(Object& panel, LobbyManager& lobby, Object& loadingUI) {
    Object& window = Window(panel, "CreateRoomWindow", {900.0f, 600.0f}, {"create.title", "CREATE ROOM"});
    Object& box = WindowBox(window);
    auto& create = window.AddComponent<LobbyCreateRoom>();
    create.lobbyManager = lobby;
    create.mapDatabase = MapDatabase::BuiltIn();
    create.loadingUI = loadingUI;

    Label(box, "NameLabel", {"create.room_name", "Room name"}, TopLeft, {24.0f, -60.0f}, {300.0f, 24.0f});
    create.serverName = Field(box, "NameField", "Room name", TopLeft, {24.0f, -86.0f}, {300.0f, 36.0f});
    create.serverName->SetCharacterLimit(32);

    Label(box, "MaxPlayersLabel", {"create.players", "Players"}, TopLeft, {24.0f, -136.0f}, {200.0f, 24.0f});
    auto& slider =
        Slider(box, "MaxPlayersSlider", 2.0f, 16.0f, true, TopLeft, {24.0f, -164.0f}, {240.0f, 24.0f});
    // The starting value is set silently and before the handler is bound, because ChangeMaxPlayers
    // must not run while maxPlayersValue, created a few lines below, is still unset.
    slider.SetValueWithoutNotify(8.0f);
    Bind(slider, &eui::Slider::OnValueChanged, create,
         [](LobbyCreateRoom& c, float) { c.ChangeMaxPlayers(); });
    create.maxPlayersSlider = slider;
    // The silent start value above never reaches this label, so its "8" is written by hand and has
    // to be changed together with the slider's.
    create.maxPlayersValue = Label(box, "MaxPlayersValue", "8", TopLeft, {276.0f, -164.0f}, {48.0f, 24.0f});

    create.passwordToggle =
        Toggle(box, "PasswordToggle", {"create.password", "Password"}, TopLeft, {24.0f, -206.0f});
    create.passwordField =
        Field(box, "PasswordField", "Password", TopLeft, {24.0f, -240.0f}, {300.0f, 36.0f});
    create.passwordField->SetContentType(eui::ContentType::Password);
    create.pvpToggle = Toggle(box, "PvpToggle", {"create.combat", "Combat"}, TopLeft, {24.0f, -290.0f});
    create.privToggle =
        Toggle(box, "PrivToggle", {"create.private", "Private building"}, TopLeft, {24.0f, -326.0f});

    Object& selected = Node(box, "SelectedMap", TopLeft, {24.0f, -372.0f}, {300.0f, 150.0f});
    Object& selectedImage = Node(selected, "Image", TopLeft, {0.0f, 0.0f}, {110.0f, 110.0f});
    create.selectedMapImage = selectedImage.AddComponent<eui::Image>();
    create.selectedMapText = Label(selected, "Text", "", TopLeft, {120.0f, -40.0f}, {180.0f, 30.0f});

    eui::RectTransform& grid = MapGrid(box, TopRight, {-24.0f, -60.0f}, {460.0f, 440.0f});
    // The selection component lives on the content's parent, while mapsParent points at the
    // content where the cells go. Emptying the content then cannot touch the component that
    // manages it.
    auto& selection = grid.GetObject().GetTransform().Parent()->GetObject().AddComponent<LobbyMapSelection>();
    selection.lobbyCreateRoom = create;
    selection.mapsParent = grid;
    // The window and its grid share one map database, so a map picked in the grid comes from the
    // same catalogue the window uses.
    selection.mapDatabase = create.mapDatabase;
    // Must be set before the window is returned: OpenWindowButton reads mapSelection while it
    // builds a button, and with none there it adds no handler to clear the grid.
    create.mapSelection = selection;

    // Made inside the creation window's box, not on the panel, so it is hidden along with that
    // window.
    Object& saved =
        Window(box, "SavedMapsWindow", {480.0f, 440.0f}, {"create.saved_maps_title", "SAVED MAPS"});
    create.savedMapsWindow = saved;
    eui::ScrollRect* list = nullptr;
    // RowList returns the container for the rows and hands back the scroll view through its last
    // argument. The next line needs the view, so it has to come after this call.
    create.savedMapsParent = RowList(WindowBox(saved), "List", Top, {0.0f, -54.0f}, {440.0f, 370.0f}, &list);
    create.noSavedMaps = EmptyListNote(list->GetObject(), {"create.no_saved_maps", "NO SAVED MAPS"});
    auto& savedButton = Button(box, "SavedMapsButton", {"create.saved_maps", "Saved maps"}, BottomLeft,
                               {24.0f, 24.0f}, {180.0f, 44.0f});
    OnClick(savedButton, create, [](LobbyCreateRoom& c) { c.ShowSavedMaps(); });
    auto& createButton = Button(box, "CreateButton", {"create.create", "Create"}, BottomRight,
                                {-24.0f, 24.0f}, {180.0f, 44.0f});
    OnClick(createButton, create, [](LobbyCreateRoom& c) { c.StartServer(); });
    // The saved maps window was created before the two buttons at the bottom of the box, and later
    // siblings draw on top. Moving it to the end puts it over them.
    saved.GetTransform().SetAsLastSibling();
    return create;
}

/// A lobby button that shows the creation window and prepares it with open. Every way into the window starts
/// with no grid cell chosen; the catalogue or saved map it preselects shows beside the grid.
eui::Button& OpenWindowButton(Object& panel, const char* name, Caption text, float x, LobbyCreateRoom& create,
                              void (*open)(LobbyCreateRoom&)) {
    auto& button = Button(panel, name, std::move(text), BottomLeft, {x, 24.0f}, {180.0f, 44.0f});
    // This check is made once, when the button is built, and not on each click.
    if (LobbyMapSelection* grid = create.mapSelection.Get()) {
        // Hooked up ahead of the handler that calls open. The clearing belongs before the opening,
        // since open may preselect a map and a later clearing would work against that choice.
        OnClick(button, *grid, [](LobbyMapSelection& g) { g.DeselectAllMaps(); });
    }
    // open is a plain function pointer copied into the handler, so callers can pass only lambdas
    // without captures; whatever they need must be reachable from the LobbyCreateRoom argument.
    // The window is shown first, so open works on an active object.
    OnClick(button, create, [open](LobbyCreateRoom& c) {
        c.GetObject().SetActive(true);
        open(c);
    });
    return button;
}

// Builds the search, nickname and password windows with the panel buttons that open the first two.
// The password window has no such button: it is reached through lobby.passwordWindow when a
// protected room is clicked. lobby.nicknameText must already be set.
void BuildLobbyWindows(Object& panel, LobbyManager& lobby) {
    Object& search = Window(panel, "SearchWindow", {480.0f, 220.0f}, {"search.title", "SEARCH"});
    auto& searchWindow = search.AddComponent<LobbySearchWindow>();
    searchWindow.lobbyManager = lobby;
    searchWindow.searchField =
        Field(WindowBox(search), "SearchField", "Room name", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    OnClick(Button(WindowBox(search), "SearchButton", {"search.search", "Search"}, Bottom, {0.0f, 20.0f},
                   {180.0f, 44.0f}),
            searchWindow, [](LobbySearchWindow& w) { w.Search(); });
    // Two buttons share the name "SearchButton": the one in the window's box runs the search, this
    // one on the panel only shows the window. The lobby keeps this one, to switch it on and off.
    lobby.searchButton = Button(panel, "SearchButton", {"lobby.search", "Search"}, BottomLeft,
                                {404.0f, 24.0f}, {180.0f, 44.0f}, SetShown(search, true));

    Object& nick = Window(panel, "NicknameWindow", {480.0f, 220.0f}, {"nickname_window.title", "NICKNAME"});
    auto& nickWindow = nick.AddComponent<LobbyNicknameWindow>();
    nickWindow.lobbyManager = lobby;
    // Copies the reference as it is now, which is why the nickname label has to be created before
    // this function is called.
    nickWindow.nicknameText = lobby.nicknameText;
    nickWindow.nicknameField =
        Field(WindowBox(nick), "NicknameField", "Nickname", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    OnClick(Button(WindowBox(nick), "EnterButton", "OK", Bottom, {0.0f, 20.0f}, {180.0f, 44.0f}), nickWindow,
            [](LobbyNicknameWindow& w) { w.EnterNickname(); });
    Button(panel, "NicknameButton", {"lobby.change_nickname", "Change"}, TopRight, {-160.0f, -16.0f},
           {120.0f, 40.0f}, SetShown(nick, true));

    Object& password = Window(panel, "PasswordWindow", {480.0f, 220.0f}, {"password.title", "PASSWORD"});
    auto& passwordWindow = password.AddComponent<LobbyPasswordWindow>();
    passwordWindow.lobbyManager = lobby;
    passwordWindow.passwordField =
        Field(WindowBox(password), "PasswordField", "Password", Top, {0.0f, -64.0f}, {400.0f, 40.0f});
    passwordWindow.passwordField->SetContentType(eui::ContentType::Password);
    eui::Text& error = Label(WindowBox(password), "ErrorText", "", Top, {0.0f, -110.0f}, {400.0f, 30.0f},
                             18.0f, eui::TextAnchor::MiddleCenter);
    error.SetColor(Palette::Error);
    // Hidden through its object, because the field is meant to show a reason only after a refusal.
    error.GetObject().SetActive(false);
    passwordWindow.errorText = error;
    OnClick(Button(WindowBox(password), "EnterButton", {"password.join", "Join"}, Bottom, {0.0f, 20.0f},
                   {180.0f, 44.0f}),
            passwordWindow, [](LobbyPasswordWindow& w) { w.EnterToRoom(); });
    // Lobby and window now refer to each other: the lobby opens the window for a room, and the
    // window sends its join back through the lobby.
    lobby.passwordWindow = passwordWindow;
}

// Builds the lobby in an order its parts depend on: the nickname label before the windows that
// copy it, the loading overlay before the creation window that shares it, that window before the
// buttons that open it, and the stacking order last of all.
void BuildLobbyPanel(World& world, Object& canvas) {
    RegisterMapIcons(world, *MapDatabase::BuiltIn());
    Object& panel = Overlay(canvas, "LobbyPanel", Palette::Panel);
    // Switched off before LobbyManager is added, so the manager's many references are filled in
    // while the panel is hidden. It is shown only when the menu asks for it.
    panel.SetActive(false);
    auto& lobby = panel.AddComponent<LobbyManager>();
    // The lambda keeps world by reference, so the world has to outlive the lobby component that
    // stores it.
    lobby.message = [&world](const std::string& title, const std::string& text) {
        ShowMenuMessage(world, title, text);
    };

    Label(panel, "Title", {"lobby.title", "LOBBY"}, TopLeft, {24.0f, -16.0f}, {300.0f, 40.0f}, 28.0f);
    Button(panel, "BackButton", {"lobby.back", "Back"}, TopRight, {-24.0f, -16.0f}, {120.0f, 40.0f},
           BackToMenu(panel));
    lobby.nicknameText = Label(panel, "Nickname", "", TopRight, {-300.0f, -16.0f}, {200.0f, 40.0f});

    // servers and players point at the lobby's own reference fields, which lets one loop create
    // the labels and store them where UpdateStatistics and the rest of the manager can reach them.
    struct Tab {
        const char* name;
        Caption title;
        Ref<eui::Text>* servers;
        Ref<eui::Text>* players;
    };
    // The position in this array is the tab type passed to SetDisplayServersType: 0 lists all
    // rooms, 1 those without a password, 2 those with one. Reordering the entries would make the
    // titles disagree with the lists.
    const Tab tabs[3] = {
        {"AllTab", {"lobby.tab_all", "All rooms"}, &lobby.allServersStats, &lobby.allPlayersStats},
        {"FreeTab", {"lobby.tab_open", "Open"}, &lobby.freeServersStats, &lobby.freePlayersStats},
        {"PrivTab", {"lobby.tab_password", "Password"}, &lobby.privServersStats, &lobby.privPlayersStats},
    };
    for (int i = 0; i < 3; ++i) {
        const Tab& tab = tabs[i];
        // Tabs start at 24, 224 and 424 and are 190 wide, so 10 units separate them. The two
        // statistics labels split that width: under the second tab they start at 224 and 319.
        const float x = 24.0f + 200.0f * static_cast<float>(i);
        // i is captured by value, since the handler runs long after the loop variable has gone.
        OnClick(Button(panel, tab.name, tab.title, TopLeft, {x, -70.0f}, {190.0f, 40.0f}), lobby,
                [i](LobbyManager& l) { l.SetDisplayServersType(i); });
        *tab.servers =
            Label(panel, std::string(tab.name) + "Servers", Caption("lobby.servers_unknown", "- servers"),
                  TopLeft, {x, -112.0f}, {95.0f, 24.0f}, 13.0f);
        *tab.players =
            Label(panel, std::string(tab.name) + "Players", Caption("lobby.players_unknown", "- players"),
                  TopLeft, {x + 95.0f, -112.0f}, {95.0f, 24.0f}, 13.0f);
    }

    eui::ScrollRect* scroll = nullptr;
    lobby.serverListRect = RowList(panel, "ServerList", Top, {0.0f, -144.0f}, {1180.0f, 450.0f}, &scroll);
    lobby.serversScrollRect = scroll;
    Object& list = scroll->GetObject();
    // Unlike the two notes below, this one is left visible, so the first time the panel appears it
    // reads as loading and not as an empty list.
    lobby.loadingIndicator = Label(list, "LoadingIndicator", {"lobby.loading", "LOADING..."}, Centre,
                                   {0.0f, 0.0f}, {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                                 .GetObject();
    // Takes the same spot as the loading text, so the two are meant to take turns. The connection
    // failure text sits 40 units lower and can be read next to either.
    Object& none = Label(list, "NoServerFound", {"lobby.no_rooms", "NO ROOMS FOUND"}, Centre, {0.0f, 0.0f},
                         {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                       .GetObject();
    none.SetActive(false);
    lobby.noServerFound = none;
    Object& failed = Label(list, "ConnectionFailed", {"lobby.connection_failed", "CONNECTION FAILED"}, Centre,
                           {0.0f, -40.0f}, {300.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter)
                         .GetObject();
    failed.SetActive(false);
    lobby.connectionFailed = failed;

    // The paging controls are symmetrical about the panel's centre: the 180 wide range label
    // reaches 90 units each way and the 48 wide buttons begin at 96. A wider label would run under
    // them.
    auto& prev = Button(panel, "PrevPage", "<", Bottom, {-120.0f, 80.0f}, {48.0f, 40.0f});
    OnClick(prev, lobby, [](LobbyManager& l) { l.PrevPage(); });
    lobby.prevPageButton = prev.GetObject();
    auto& next = Button(panel, "NextPage", ">", Bottom, {120.0f, 80.0f}, {48.0f, 40.0f});
    OnClick(next, lobby, [](LobbyManager& l) { l.NextPage(); });
    lobby.nextPageButton = next.GetObject();
    lobby.displayerServersCount = Label(panel, "RangeLabel", "-", Bottom, {0.0f, 80.0f}, {180.0f, 40.0f},
                                        16.0f, eui::TextAnchor::MiddleCenter);

    // One overlay serves both joining and creating a room, so it is made here and handed to the
    // creation window as well.
    Object& loadingUI = Overlay(panel, "LoadingUI", Palette::Loading);
    Label(loadingUI, "Text", {"lobby.loading", "LOADING..."}, Centre, {0.0f, 0.0f}, {400.0f, 60.0f}, 28.0f,
          eui::TextAnchor::MiddleCenter);
    loadingUI.SetActive(false);
    lobby.loadingUI = loadingUI;

    LobbyCreateRoom& create = BuildCreateRoomWindow(panel, lobby, loadingUI);
    // This button and the next open the same window and differ only in how they prepare it. Both
    // go through OpenWindowButton, so both clear the grid first.
    auto& createButton = OpenWindowButton(panel, "CreateButton", {"lobby.create_room", "Create room"}, 24.0f,
                                          create, [](LobbyCreateRoom& c) { c.OpenCreateWindow(); });
    auto& loadButton = OpenWindowButton(panel, "LoadButton", {"lobby.load_map", "Load map"}, 214.0f, create,
                                        [](LobbyCreateRoom& c) {
                                            c.OpenLoadWindow();
                                            // Loading a map goes one step further than creating a
                                            // room: the saved maps window is brought up at once
                                            // over the creation window, so the player begins by
                                            // choosing a save.
                                            if (Object* saved = c.savedMapsWindow.Get()) {
                                                saved->SetActive(true);
                                            }
                                        });
    lobby.roomCreateButton = createButton;
    lobby.loadButton = loadButton;

    BuildLobbyWindows(panel, lobby);
    OnClick(Button(panel, "RefreshButton", {"lobby.refresh", "Refresh"}, BottomRight, {-214.0f, 24.0f},
                   {180.0f, 44.0f}),
            lobby, [](LobbyManager& l) { l.RefreshServerList(); });
    OnClick(Button(panel, "DisconnectButton", {"lobby.disconnect", "Disconnect"}, BottomRight,
                   {-24.0f, 24.0f}, {180.0f, 44.0f}),
            lobby, [](LobbyManager& l) { l.Disconnect(); });
    // The panel is built before there is any connection, so the controls that need one start
    // disabled. This has to follow BuildLobbyWindows, which sets searchButton. Nothing in this
    // builder enables them again; that is up to the holder of these references.
    for (auto* b : {&lobby.roomCreateButton, &lobby.loadButton, &lobby.searchButton}) {
        (*b)->SetInteractable(false);
    }

    // Windows cover (and take the clicks of) every control of the panel; the loading overlay covers them too.
    for (const char* window : {"CreateRoomWindow", "SearchWindow", "NicknameWindow", "PasswordWindow"}) {
        // Each call moves a window to the front, so the last name listed ends up on top, and the
        // overlay must be moved after the loop. The names have to match those given to Window,
        // because the result of Find is used directly.
        panel.GetTransform().Find(window)->SetAsLastSibling();
    }
    loadingUI.GetTransform().SetAsLastSibling();
}

// Builds the offline counterpart of the lobby. There are two ways to start: the panel's Play
// button goes through SingleplayerManager for a map from the grid, and the button in the saved
// maps window goes through SingleSavedMaps.
void BuildSinglePlayerPanel(World& world, Object& canvas) {
    // Repeated here although the lobby builder does the same, so neither panel depends on the
    // other having been built first.
    RegisterMapIcons(world, *MapDatabase::BuiltIn());
    Object& panel = Overlay(canvas, "SinglePlayerPanel", Palette::Panel);
    panel.SetActive(false);
    auto& manager = panel.AddComponent<SingleplayerManager>();
    Label(panel, "Title", {"single.title", "SINGLE PLAYER"}, TopLeft, {24.0f, -16.0f}, {400.0f, 40.0f},
          28.0f);
    Button(panel, "BackButton", {"single.back", "Back"}, TopRight, {-24.0f, -16.0f}, {120.0f, 40.0f},
           BackToMenu(panel));

    eui::RectTransform& grid = MapGrid(panel, Top, {0.0f, -80.0f}, {460.0f, 480.0f});
    auto& selection = grid.GetTransform().Parent()->GetObject().AddComponent<SingleMapSelection>();
    selection.singleplayerManager = manager;
    selection.mapsParent = grid;
    selection.mapDatabase = MapDatabase::BuiltIn();

    OnClick(
        Button(panel, "PlayButton", {"single.play", "Play"}, BottomRight, {-24.0f, 24.0f}, {180.0f, 44.0f}),
        manager, [](SingleplayerManager& m) { m.PreCreateRoom(); });

    Object& saved =
        Window(panel, "SavedMapsWindow", {560.0f, 500.0f}, {"single.saved_maps_title", "SAVED MAPS"});
    auto& savedMaps = saved.AddComponent<SingleSavedMaps>();
    // Takes the database the grid uses, so that saved maps and built-in maps are looked up in one
    // catalogue.
    savedMaps.mapDatabase = selection.mapDatabase;
    eui::ScrollRect* list = nullptr;
    savedMaps.savedMapsParent =
        RowList(WindowBox(saved), "List", Top, {0.0f, -54.0f}, {520.0f, 360.0f}, &list);
    savedMaps.noSavedMaps = EmptyListNote(list->GetObject(), {"single.no_saved_maps", "NO SAVED MAPS"});
    auto& load = Button(WindowBox(saved), "LoadButton", {"single.play_saved", "Play"}, Bottom, {0.0f, 20.0f},
                        {180.0f, 44.0f});
    OnClick(load, savedMaps, [](SingleSavedMaps& s) { s.PreCreateRoom(); });
    // No saved map is chosen when the window is built, so there is nothing to play yet. The
    // reference stored next lets SingleSavedMaps change this.
    load.SetInteractable(false);
    savedMaps.loadButton = load;
    // Leaving the saved-map choice forgets the chosen saved map.
    auto* close =
        WindowBox(saved).GetTransform().Find("CloseButton")->GetObject().GetComponent<eui::Button>();
    // The close button is made by Window and not here, so it is fetched by name from the window's
    // box to have this handler attached.
    OnClick(*close, savedMaps, [](SingleSavedMaps& s) { s.LoadCancel(); });
    Button(panel, "SavedMapsButton", {"single.saved_maps", "Saved maps"}, BottomLeft, {24.0f, 24.0f},
           {180.0f, 44.0f}, SetShown(saved, true));
}

}  // namespace

// Entry point for the lobby and single-player menus. The templates are registered at once, while
// the panels are only handed over as builder functions for MenuPanels to call with a world and a
// canvas.
void RegisterLobby(World& world) {
    // A type local to this function serves as the key for the per-world state, so no other code
    // can name it or share the flag by accident.
    struct Registered {
        bool done = false;
    };
    // Once per world: a second call would add the panels twice.
    if (std::exchange(world.ClassState<Registered>().done, true)) {
        return;
    }
    // Comes before the panels are added, so the row and cell names can be resolved by the time a
    // panel exists to ask for them.
    RegisterTemplates(world);
    MenuPanels& panels = GetMenuPanels(world);
    panels.Add("LobbyPanel", BuildLobbyPanel);
    panels.Add("SinglePlayerPanel", BuildSinglePlayerPanel);
}

}  // namespace game
