// lobby_manager.cpp -- the room list, its pages, tabs and statistics, search, and joining.
#include "game/lobby/lobby_manager.h"

#include <algorithm>
#include <utility>

#include "engine/core/world.h"
#include "game/core/captions.h"
#include "game/core/md5.h"
#include "game/core/red_flash.h"
#include "game/core/room_property.h"
#include "game/core/safe_name.h"
#include "game/lobby/lobby_windows.h"
#include "game/lobby/multiplayer_connector.h"
#include "game/lobby/saved_maps.h"
#include "game/startup/client.h"
#include "game/startup/localization.h"

namespace game {

namespace {

// Keeps the room list the server sends and turns it into rows the player can join from.
// OnRoomListUpdate caches the list, RebuildTabLists splits it by password, and DrawList or
// ShowSearch draws it; roomListReceived and m_search decide which of the two redraws an update and
// whether it scrolls to the top. A row's click goes to JoinRoom, by way of the password window
// when the room has a password. JoinRoom waits two seconds before asking the server, and the
// answer comes back through OnJoinedRoom or OnJoinRoomFailed, which also settle the waiting
// advert.
constexpr float RowHeight = 38.0f;

const net::Value* Listed(const RoomDescription& room, const char* key) {
    return room.listedProperties.Find(key);
}

bool ListedTrue(const RoomDescription& room, const char* key) {
    const net::Value* v = Listed(room, key);
    // A key that is not listed and a value of another type both end as false, so a room with odd
    // properties shows no icon instead of failing.
    const bool* b = v != nullptr ? v->As<bool>() : nullptr;
    return b != nullptr && *b;
}

// The player's sentence for a refusal, by its code: the text the server sent is not shown.
std::string RoomErrorText(engine::World& world, net::ErrorCode code) {
    const char* english = net::ErrorMessage(code);
    // There is no default case: None, or a code without a case of its own, leaves the switch and
    // gets the untranslated English text.
    switch (code) {
        case net::ErrorCode::None:
            break;
        case net::ErrorCode::GameFull:
            return Translated(world, "room_error.game_full", english);
        case net::ErrorCode::GameClosed:
            return Translated(world, "room_error.game_closed", english);
        case net::ErrorCode::GameDoesNotExist:
            return Translated(world, "room_error.game_does_not_exist", english);
        case net::ErrorCode::GameNameTaken:
            return Translated(world, "room_error.game_name_taken", english);
        case net::ErrorCode::WrongPassword:
            return Translated(world, "room_error.wrong_password", english);
        case net::ErrorCode::NoMatchFound:
            return Translated(world, "room_error.no_match_found", english);
        case net::ErrorCode::ServerRoomLimit:
            return Translated(world, "room_error.server_room_limit", english);
        case net::ErrorCode::InvalidArguments:
            return Translated(world, "room_error.invalid_arguments", english);
        case net::ErrorCode::InvalidState:
            return Translated(world, "room_error.invalid_state", english);
        case net::ErrorCode::RegistryUnavailable:
            return Translated(world, "room_error.registry_unavailable", english);
    }
    return english;
}

void SetShown(const engine::ObjectRef& object, bool shown) {
    if (engine::Object* o = object.Get()) {
        o->SetActive(shown);
    }
}

void SetLabel(const engine::Ref<engine::ui::Text>& label, std::string text) {
    if (engine::ui::Text* t = label.Get()) {
        t->SetText(std::move(text));
    }
}

/// Room names reach the server as at most 64 bytes; a list row shows no more than that many characters.
constexpr std::size_t MaxShownRoomName = 64;

}  // namespace

bool HasPasswordProperty(const RoomDescription& room) {
    const net::Value* v = Listed(room, RoomProperty::Password);
    // The value itself is not looked at: anything listed that is not null marks the room as
    // protected.
    return v != nullptr && !v->IsNull();
}

// Counts characters by skipping continuation bytes: a letter stored as C3 A9 counts once, for C3,
// since A9 & C0 is 80. OnEnable needs this because the nickname's minimum is in characters, and
// size() would give 2 for that letter.
std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// ---- LobbyRoomEntry ----

void LobbyRoomEntry::Populate(LobbyManager& lobby, const RoomDescription& room) {
    lobbyManager = &lobby;
    // A copy, because the lists the room came from are replaced at the next update while the row
    // may still be clicked. It also keeps the name as the server sent it, which the join request
    // needs; only the label gets the cleaned form.
    roomInfo = room;
    // Names and listed texts are other players' writing: shown as written (the labels obey no markup),
    // without what could hide or reorder the text around them.
    SetLabel(serverName, SafeName(room.name, MaxShownRoomName, NameMarkup::Keep));
    SetLabel(slotInfo, std::to_string(room.playerCount) + "/" + std::to_string(room.maxPlayers));
    const net::Value* map = Listed(room, RoomProperty::Map);
    const std::string* title = map != nullptr ? map->As<std::string>() : nullptr;
    SetLabel(mapName,
             title != nullptr ? SafeName(*title, MaxShownRoomName, NameMarkup::Keep) : std::string());
    // isPrivate is about the password and decides the way ConnectToRoom takes. The priv icon below
    // shows a separate property, so a room can have either one without the other.
    isPrivate = HasPasswordProperty(room);
    SetShown(protect, isPrivate);
    SetShown(pvp, ListedTrue(room, RoomProperty::PVP));
    SetShown(priv, ListedTrue(room, RoomProperty::Priv));
}

void LobbyRoomEntry::ConnectToRoom() {
    LobbyManager* lobby = lobbyManager.Get();
    if (lobby == nullptr) {
        return;
    }
    if (isPrivate) {
        lobby->DisplayPasswordWindow(roomInfo);
    } else {
        lobby->JoinRoom(roomInfo);
    }
}

// ---- LobbyPasswordWindow ----

void LobbyPasswordWindow::InitWindow(const RoomDescription& room) {
    // The window is reused from room to room, so the last password and error are cleared before it
    // is shown.
    if (engine::ui::InputField* field = passwordField.Get()) {
        field->SetText("");
    }
    if (engine::ui::Text* error = errorText.Get()) {
        error->GetObject().SetActive(false);
    }
    // Copied, so the list behind the window can be redrawn while the player types.
    selectedRoom = room;
    GetObject().SetActive(true);
}

void LobbyPasswordWindow::EnterToRoom() {
    LobbyManager* lobby = lobbyManager.Get();
    engine::ui::InputField* field = passwordField.Get();
    if (lobby == nullptr || field == nullptr) {
        return;
    }
    const std::optional<std::string> digest = Md5Sum(field->GetText());
    const net::Value* pw = selectedRoom.listedProperties.Find(RoomProperty::Password);
    const std::string* listed = pw != nullptr ? pw->As<std::string>() : nullptr;
    // A missing, null or empty-string value means no password is needed. The marker CreateRoom
    // lists, or a value that is not a string at all, means one is.
    const bool protectedRoom = pw != nullptr && !pw->IsNull() && !(listed != nullptr && listed->empty());
    // The list never carries the digest, so only an empty answer to a protected room can be refused here;
    // everything else is the server's to judge.
    if (protectedRoom && !digest) {
        ShowError(Translated(GetWorld(), "password.empty", "Enter the room's password"));
        return;
    }
    // The window is left open: if the server refuses the password, OnJoinRoomFailed finds it
    // active and shows the error in it.
    lobby->JoinRoom(selectedRoom, digest.value_or(std::string()));
}

void LobbyPasswordWindow::FieldError() {
    StartRedFlash(*this, passwordField.Get(), inputAnimated);
}

void LobbyPasswordWindow::ShowError(const std::string& reason) {
    if (engine::ui::Text* error = errorText.Get()) {
        error->SetText(reason);
        error->GetObject().SetActive(true);
    }
    // Both refusals, an empty answer here and a wrong password from the server, come through this
    // method and so flash the field.
    FieldError();
}

std::optional<std::string> LobbyPasswordWindow::Md5Sum(std::string_view text) {
    // Without the game:: prefix this would call itself.
    return game::Md5Sum(text);
}

// ---- LobbyManager ----

void LobbyManager::OnEnable() {
    NetworkCallbacks::OnEnable();
    engine::World& world = GetWorld();
    net::NetworkClient& network = Network();
    network.SetOfflineMode(false);
    // Both branches lead to OnJoinedLobby: a live connection joins the lobby directly, a new one
    // joins from OnConnectedToMaster.
    if (network.IsConnected()) {
        network.JoinLobby(MultiplayerConnector::Lobby(world));
    } else {
        MultiplayerConnector::Instance(world).Connect();
    }
    engine::Prefs& prefs = world.GetPrefs();
    std::string nickname;
    if (prefs.HasKey("nickname")) {
        // Cleaned on reading as well as in ChangeNickname, so a stored name that breaks the rules
        // is not sent on as it stands.
        nickname = SafeName(prefs.GetString("nickname"), LobbyNicknameWindow::MaxLength);
    }
    if (nickname.empty()) {
        // The name chosen at first start, as far as a room nickname holds it.
        if (const Client* client = Client::Instance(world); client != nullptr && client->HasNickname()) {
            nickname = SafeName(*client->Nickname, LobbyNicknameWindow::MaxLength);
        }
        // A first-start name that is too short after cleaning is dropped whole, and the generated
        // name below takes its place.
        if (CharacterCount(nickname) < LobbyNicknameWindow::MinLength) {
            nickname.clear();
        }
    }
    if (nickname.empty()) {
        nickname = "Player" + std::to_string(world.Rng().Range(1000, 9999));
        // The generated name is saved so the player keeps it on later visits. A name taken from
        // the client is not saved here, so it is read afresh until ChangeNickname stores one.
        prefs.SetString("nickname", nickname);
        prefs.Save();
    }
    network.SetNickname(nickname);
    SetLabel(nicknameText, nickname);
}

void LobbyManager::OnDisable() {
    // The loading cover is hidden here too, so it is not still up when the lobby is enabled again.
    SetShown(loadingUI, false);
    NetworkCallbacks::OnDisable();
}

void LobbyManager::OnConnectedToMaster() {
    GetWorld().GetLog().Info("OnConnectedToMaster");
    Network().JoinLobby(MultiplayerConnector::Lobby(GetWorld()));
}

void LobbyManager::OnJoinedLobby() {
    // OnDisconnected and Disconnect turn these buttons off. They come back once the lobby is
    // joined, not as soon as the connection stands.
    SetButtonsInteractable(true);
}

void LobbyManager::OnRoomListUpdate(const std::vector<net::RoomListEntry>& rooms) {
    // Kept so that RefreshServerList can rebuild the tabs without waiting for the server.
    cachedRoomList = rooms;
    // Rooms appear, fill and go while the player looks: drawn again on the tab, page (or search) and
    // scroll position he is at.
    const bool drawn = roomListReceived;
    RebuildTabLists(cachedRoomList);
    UpdateStatistics();
    if (drawn && m_search) {
        // DrawList would reset m_search and end the search, so an update during a search has to be
        // drawn by ShowSearch.
        ShowSearch(*m_search, false);
    } else {
        DrawList(!drawn);
    }
}

void LobbyManager::RebuildTabLists(const std::vector<RoomDescription>& rooms) {
    allRoomsList = rooms;
    freeRoomsList.clear();
    privRoomsList.clear();
    // Each room goes into exactly one of the two lists, in the order of the full one, so their
    // sizes add up to its size.
    for (const RoomDescription& room : allRoomsList) {
        (HasPasswordProperty(room) ? privRoomsList : freeRoomsList).push_back(room);
    }
}

// Counts the full lists of all three tabs, whichever tab, page or search is on screen, so it has
// to run after RebuildTabLists.
void LobbyManager::UpdateStatistics() {
    auto players = [](const std::vector<RoomDescription>& list) {
        int sum = 0;
        for (const RoomDescription& room : list) {
            sum += room.playerCount;
        }
        return sum;
    };
    auto show = [&](const std::vector<RoomDescription>& list, const engine::Ref<engine::ui::Text>& servers,
                    const engine::Ref<engine::ui::Text>& playersLabel) {
        engine::World& world = GetWorld();
        SetLabel(servers, CountText(world, "lobby.servers", static_cast<std::int64_t>(list.size()),
                                    "{0} server", "{0} servers"));
        SetLabel(playersLabel, CountText(world, "lobby.players", players(list), "{0} player", "{0} players"));
    };
    show(allRoomsList, allServersStats, allPlayersStats);
    show(freeRoomsList, freeServersStats, freePlayersStats);
    show(privRoomsList, privServersStats, privPlayersStats);
}

const std::vector<RoomDescription>& LobbyManager::TabList() const {
    if (displayServersType == 0) {
        return allRoomsList;
    }
    // Type 0 is all rooms and 1 the rooms without password; any other value shows those with one.
    return displayServersType == 1 ? freeRoomsList : privRoomsList;
}

void LobbyManager::DrawList(bool toTop) {
    roomListReceived = true;
    // An ordinary drawing ends a search, so turning a page or changing the tab during one goes
    // back to the tab's own list.
    m_search.reset();
    SetShown(loadingIndicator, false);
    ClearRows();

    const std::vector<RoomDescription>& list = TabList();
    // A page size of 0 or less would break the division below, so it counts as 1.
    const int perPage = std::max(roomsPerPage, 1);
    const int count = static_cast<int>(list.size());
    // Rounds up: 21 rooms at 10 a page give 30 / 10 = 3 pages, and no rooms give 9 / 10 = 0.
    pagesCount = (count + perPage - 1) / perPage;
    // Rooms may have gone since the page was chosen: on page index 2 with 12 rooms left there are
    // 2 pages, so index 1 is shown. The inner max keeps the upper bound at 0 for an empty list, as
    // clamp needs its bounds in order.
    currentPage = std::clamp(currentPage, 0, std::max(pagesCount - 1, 0));
    const int first = perPage * currentPage;
    // The last page may be short: with 21 rooms, page index 2 runs from 20 to min(30, 21) = 21,
    // one row.
    const int last = std::min(first + perPage, count);
    for (int i = first; i < last; ++i) {
        AddRow(list[static_cast<std::size_t>(i)]);
    }
    SetShown(prevPageButton, currentPage > 0);
    // For an empty list this compares 0 with -1, so the button is hidden.
    SetShown(nextPageButton, currentPage < pagesCount - 1);
    SetShown(noServerFound, list.empty());
    SetRowContainerHeight(static_cast<std::size_t>(last - first), toTop);
    // The range is shown counting from 1: first 20 and last 21 read "21-21".
    SetLabel(displayerServersCount,
             list.empty() ? std::string("0") : std::to_string(first + 1) + "-" + std::to_string(last));
}

void LobbyManager::SetRowContainerHeight(std::size_t rows, bool toTop) {
    if (engine::ui::RectTransform* rect = serverListRect.Get()) {
        // The height follows the rows drawn, not the whole list: 10 rows take 380 units.
        rect->SetHeight(RowHeight * static_cast<float>(rows));
    }
    if (engine::ui::ScrollRect* scroll = serversScrollRect.Get(); scroll != nullptr && toTop) {
        scroll->SetVerticalNormalizedPosition(1.0f);
        // Movement left over from the player's scrolling would carry the list away from the top
        // again.
        scroll->StopMovement();
    }
}

void LobbyManager::ClearRows() {
    engine::ui::RectTransform* rect = serverListRect.Get();
    if (rect == nullptr) {
        return;
    }
    engine::World& world = GetWorld();
    // Copied into a vector of its own, because detaching a child changes the parent's children
    // during the loop.
    const std::vector<engine::Transform*> children = rect->GetTransform().Children();
    for (engine::Transform* child : children) {
        // Detached at once so the rows drawn next are the only children; destroyed at the end of the frame.
        child->SetParent(nullptr, false);
        // The object lives until the end of the frame, so it is made inactive for that time.
        child->GetObject().SetActive(false);
        world.Destroy(child->GetObject());
    }
}

void LobbyManager::AddRow(const RoomDescription& room) {
    engine::ui::RectTransform* rect = serverListRect.Get();
    if (rect == nullptr) {
        return;
    }
    engine::Object* row = GetWorld().Instantiate(serverEntryTemplate);
    if (row == nullptr) {
        return;
    }
    // Parented before it is named, so ChildCount includes the new row and the first one after
    // ClearRows is "Row 1".
    row->GetTransform().SetParent(&rect->GetTransform(), false);
    // Named by position so scripts and tests can address a row by path.
    row->SetName("Row " + std::to_string(rect->GetTransform().ChildCount()));
    if (LobbyRoomEntry* entry = row->GetComponent<LobbyRoomEntry>()) {
        entry->Populate(*this, room);
    }
}

void LobbyManager::NextPage() {
    // With no pages this is 0 < -1 and nothing happens. DrawList clamps the page again in case the
    // list has shrunk.
    if (currentPage < pagesCount - 1) {
        ++currentPage;
        DrawList();
    }
}

void LobbyManager::PrevPage() {
    if (currentPage > 0) {
        --currentPage;
        DrawList();
    }
}

void LobbyManager::SetDisplayServersType(std::int32_t type) {
    displayServersType = type;
    // The other tab has its own number of pages, so it starts from the first one.
    currentPage = 0;
    // Before a list has come the choice is only remembered; the first DrawList reads it through
    // TabList.
    if (roomListReceived) {
        DrawList();
    }
}

void LobbyManager::RefreshServerList() {
    // While this is false a tab change draws nothing, and the next list from the server counts as
    // the first and goes to the top. In the connected branch DrawList sets it again at once.
    roomListReceived = false;
    SetShown(loadingIndicator, true);
    if (Network().IsConnected()) {
        currentPage = 0;
        // Drawn from the cached list: no new one is requested from the server here.
        RebuildTabLists(cachedRoomList);
        UpdateStatistics();
        DrawList();
    } else {
        // Both notices are hidden so that the loading indicator stands alone while the connection
        // is made.
        SetShown(noServerFound, false);
        SetShown(connectionFailed, false);
        MultiplayerConnector::Instance(GetWorld()).Connect();
    }
}

void LobbyManager::SearchServer(const std::string& name) {
    ShowSearch(name, true);
}

void LobbyManager::ShowSearch(const std::string& name, bool toTop) {
    // When OnRoomListUpdate redraws a search, name refers to the string inside m_search, so this
    // assigns it to itself. Resetting m_search first would leave name dangling.
    m_search = name;
    ClearRows();
    const std::string needle = LowerCase(name);
    std::size_t found = 0;
    // Searches all rooms whatever tab is open, and draws the matches without pages. Both sides are
    // lower-cased, so case does not matter, and an empty search text matches every room.
    for (const RoomDescription& room : allRoomsList) {
        if (LowerCase(room.name).find(needle) != std::string::npos) {
            AddRow(room);
            ++found;
        }
    }
    SetRowContainerHeight(found, toTop);
    SetShown(noServerFound, found == 0);
    SetLabel(displayerServersCount, "Found: " + std::to_string(found));
}

void LobbyManager::ChangeNickname(const std::string& text) {
    const std::string nickname = SafeName(text, LobbyNicknameWindow::MaxLength);
    // A name with nothing left after cleaning is refused and the present one stays.
    if (nickname.empty()) {
        return;
    }
    engine::Prefs& prefs = GetWorld().GetPrefs();
    prefs.SetString("nickname", nickname);
    prefs.Save();
    Network().SetNickname(nickname);
    SetLabel(nicknameText, nickname);
}

void LobbyManager::ShowError(const std::string& text) {
    // Without a message handler the text is dropped.
    if (message) {
        message("ERROR", text);
    }
}

void LobbyManager::SetButtonsInteractable(bool on) {
    for (const auto* button : {&roomCreateButton, &loadButton, &searchButton}) {
        if (engine::ui::Button* b = button->Get()) {
            b->SetInteractable(on);
        }
    }
}

void LobbyManager::OnDisconnected(net::DisconnectReason cause) {
    SetShown(loadingIndicator, false);
    SetShown(connectionFailed, true);
    SetButtonsInteractable(false);
    // Only the rows go: the cached lists stay, and RefreshServerList is the way to connect again.
    ClearRows();
    GetWorld().GetLog().Warning("OnDisconnected. Cause: {}", net::ToString(cause));
}

void LobbyManager::Disconnect() {
    ClearRows();
    for (const auto* label : {&allServersStats, &freeServersStats, &privServersStats}) {
        SetLabel(*label, "- servers");
    }
    for (const auto* label : {&allPlayersStats, &freePlayersStats, &privPlayersStats}) {
        SetLabel(*label, "- players");
    }
    SetLabel(displayerServersCount, "-");
    // Resetting the flag makes the next list count as the first, drawn from the top of page one.
    roomListReceived = false;
    pagesCount = 0;
    currentPage = 0;
    SetShown(loadingIndicator, true);
    SetShown(noServerFound, false);
    SetShown(connectionFailed, false);
    SetButtonsInteractable(false);
    // Comes last, so a callback it raises finds the lobby already reset.
    Network().Disconnect();
}

void LobbyManager::DisplayPasswordWindow(const RoomDescription& room) {
    if (LobbyPasswordWindow* window = passwordWindow.Get()) {
        window->InitWindow(room);
    }
}

void LobbyManager::JoinRoom(const RoomDescription& room, std::string passwordDigest) {
    SetShown(loadingUI, true);
    // Only handed over here: OnJoinedRoom runs it, and the two failure callbacks drop it.
    AdvertWhenInRoom(requestInterstitial);
    StartRoutine(JoinAfterDelay(room, std::move(passwordDigest)));
}

// Room and digest are taken by value: the room belongs to a row, and a list update during the wait
// may destroy that row.
engine::Routine LobbyManager::JoinAfterDelay(RoomDescription room, std::string passwordDigest) {
    co_await engine::WaitSeconds(2.0);
    _JoinRoom(room, passwordDigest);
}

void LobbyManager::_JoinRoom(const RoomDescription& room, const std::string& passwordDigest) {
    net::NetworkClient& network = Network();
    // Tested after the wait, since the connection may have gone during it. Without one, a new
    // connection is started in place of the join request.
    if (network.IsConnected()) {
        network.JoinRoom(room.name, passwordDigest);
    } else {
        MultiplayerConnector::Instance(GetWorld()).Connect();
    }
}

void LobbyManager::ReportFailure(const std::string& messageText) {
    SetShown(loadingUI, false);
    if (message) {
        message("CONNECTION FAILED", "Error: " + messageText);
    }
}

void LobbyManager::OnJoinedRoom() {
    // The advert waits for the room to take the player: a refusal is told at once, without one.
    if (const std::function<void()> advert = std::exchange(m_pendingAdvert, {})) {
        advert();
    }
}

void LobbyManager::OnJoinRoomFailed(net::ErrorCode code, const std::string& messageText) {
    GetWorld().GetLog().Warning("OnJoinRoomFailed: {}", messageText);
    // Dropped so that a later successful join does not run the advert of this refused attempt.
    m_pendingAdvert = {};
    LobbyPasswordWindow* window = passwordWindow.Get();
    // The window must also be open on screen: otherwise the error would be written where nobody
    // sees it, so the refusal goes to the general message below.
    if (code == net::ErrorCode::WrongPassword && window != nullptr &&
        window->GetObject().ActiveInHierarchy()) {
        // The server judged the password: the window stays open and says so.
        SetShown(loadingUI, false);
        window->ShowError(Translated(GetWorld(), "password.wrong", "Wrong password"));
        return;
    }
    // Joined from a row the list still showed: its room closed, or its server went, since.
    ReportFailure(code == net::ErrorCode::GameDoesNotExist
                      ? Translated(GetWorld(), "lobby.room_gone", "This room is no longer open")
                      : RoomErrorText(GetWorld(), code));
}

void LobbyManager::OnCreateRoomFailed(net::ErrorCode code, const std::string& messageText) {
    // The server's own text goes to the log; the player reads the sentence RoomErrorText finds for
    // the code.
    GetWorld().GetLog().Warning("OnCreateRoomFailed: {}", messageText);
    m_pendingAdvert = {};
    ReportFailure(RoomErrorText(GetWorld(), code));
}

}  // namespace game
