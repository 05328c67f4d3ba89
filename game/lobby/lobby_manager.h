// lobby_manager.h -- the lobby panel: brings the client online, lists the lobby's rooms in pages and tabs
// with statistics, searches them, and joins a room (asking for its password first when it has one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_client.h"

namespace game {

class LobbyManager;
class LobbyPasswordWindow;

/// A room as the lobby lists it.
using RoomDescription = net::RoomListEntry;

/// Whether the room's listed "PW" is set (any value but null counts, an empty text too).
bool HasPasswordProperty(const RoomDescription& room);

/// One row of the room list.
class LobbyRoomEntry : public engine::Component {
public:
    engine::Ref<engine::ui::Text> serverName;
    engine::Ref<engine::ui::Text> mapName;
    engine::Ref<engine::ui::Text> slotInfo;
    engine::ObjectRef protect;
    engine::ObjectRef priv;
    engine::ObjectRef pvp;
    engine::Ref<LobbyManager> lobbyManager;
    RoomDescription roomInfo;
    bool isPrivate = false;

    void Populate(LobbyManager& lobby, const RoomDescription& room);
    /// The row's click: the password window for a protected room, else a join.
    void ConnectToRoom();
};

/// Asks for a room's password. The typed text's digest goes with the join request and the room server
/// decides; a refusal comes back as a red flash of the field and its reason under it.
class LobbyPasswordWindow : public engine::Component {
public:
    engine::Ref<LobbyManager> lobbyManager;
    engine::Ref<engine::ui::InputField> passwordField;
    /// Why the last attempt was refused; hidden until one was.
    engine::Ref<engine::ui::Text> errorText;
    RoomDescription selectedRoom;
    bool inputAnimated = false;

    /// Shows the window for room with an empty field.
    void InitWindow(const RoomDescription& room);
    /// The confirm button.
    void EnterToRoom();
    /// Flashes the field (wrong password); one flash at a time.
    void FieldError();
    /// The reason under the field, and the flash.
    void ShowError(const std::string& reason);
    static std::optional<std::string> Md5Sum(std::string_view text);
};

class LobbyManager : public net::NetworkCallbacks {
public:
    // Scene references.
    engine::Ref<engine::ui::ScrollRect> serversScrollRect;
    engine::Ref<engine::ui::RectTransform> serverListRect;
    /// Template name of a row (a LobbyRoomEntry).
    std::string serverEntryTemplate = "Lobby/RoomEntry";
    engine::ObjectRef loadingIndicator;
    engine::ObjectRef noServerFound;
    engine::ObjectRef connectionFailed;
    engine::Ref<engine::ui::Button> roomCreateButton;
    engine::Ref<engine::ui::Button> loadButton;
    engine::Ref<engine::ui::Button> searchButton;
    engine::Ref<LobbyPasswordWindow> passwordWindow;
    engine::ObjectRef prevPageButton;
    engine::ObjectRef nextPageButton;
    engine::Ref<engine::ui::Text> displayerServersCount;
    engine::ObjectRef loadingUI;
    /// Shows the current room nickname.
    engine::Ref<engine::ui::Text> nicknameText;
    engine::Ref<engine::ui::Text> allServersStats, allPlayersStats;
    engine::Ref<engine::ui::Text> freeServersStats, freePlayersStats;
    engine::Ref<engine::ui::Text> privServersStats, privPlayersStats;
    /// Message box (title, text); the panel builder wires it to the menu's message boxes.
    std::function<void(const std::string& title, const std::string& text)> message;
    /// Asks for an interstitial advert once a join from this panel has been accepted (a refused join shows
    /// its error without one); none wired while adverts are not in the game.
    std::function<void()> requestInterstitial;

    // State.
    std::int32_t roomsPerPage = 20;
    bool roomListReceived = false;
    std::int32_t displayServersType = 0;
    std::int32_t pagesCount = 0;
    std::int32_t currentPage = 0;
    std::vector<RoomDescription> allRoomsList;
    std::vector<RoomDescription> freeRoomsList;
    std::vector<RoomDescription> privRoomsList;
    std::vector<RoomDescription> cachedRoomList;

    void RefreshServerList();
    void NextPage();
    void PrevPage();
    void SetDisplayServersType(std::int32_t type);
    void Disconnect();
    void SearchServer(const std::string& name);
    /// Cleaned as SafeName does; a name with nothing left is ignored.
    void ChangeNickname(const std::string& nickname);
    void ShowError(const std::string& text);
    /// Overlay, a 2 second wait, then the join; the advert follows its acceptance. passwordDigest goes to the
    /// server ("" none).
    void JoinRoom(const RoomDescription& room, std::string passwordDigest = {});
    /// Shows this advert once the room being created or joined takes the player; a refusal drops it.
    void AdvertWhenInRoom(std::function<void()> advert) { m_pendingAdvert = std::move(advert); }
    void _JoinRoom(const RoomDescription& room, const std::string& passwordDigest = {});
    void DisplayPasswordWindow(const RoomDescription& room);

    /// The tab's list (0 all, 1 without password, else with password).
    const std::vector<RoomDescription>& TabList() const;

    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnRoomListUpdate(const std::vector<net::RoomListEntry>& rooms) override;
    void OnDisconnected(net::DisconnectReason cause) override;
    void OnJoinedRoom() override;
    void OnJoinRoomFailed(net::ErrorCode code, const std::string& messageText) override;
    void OnCreateRoomFailed(net::ErrorCode code, const std::string& messageText) override;

protected:
    void OnEnable() override;
    /// Hiding the panel stops a pending join; its overlay goes with it so the panel is usable when shown
    /// again.
    void OnDisable() override;

private:
    void RebuildTabLists(const std::vector<RoomDescription>& rooms);
    void UpdateStatistics();
    /// toTop: scrolled back to the first row (a new page, tab or refresh; not a list the server updated).
    void DrawList(bool toTop = true);
    void ShowSearch(const std::string& name, bool toTop);
    void ClearRows();
    void AddRow(const RoomDescription& room);
    void SetButtonsInteractable(bool on);
    void SetRowContainerHeight(std::size_t rows, bool toTop);
    engine::Routine JoinAfterDelay(RoomDescription room, std::string passwordDigest);
    void ReportFailure(const std::string& messageText);
    /// A join asked for from this panel has not been answered yet.
    std::function<void()> m_pendingAdvert;
    /// The name searched for while the rows shown are a search's.
    std::optional<std::string> m_search;
    net::NetworkClient& Network() const { return net::GetNetwork(GetWorld()); }
};

/// Number of code points in a UTF-8 text (what the player sees as characters).
std::size_t CharacterCount(std::string_view utf8);

}  // namespace game
