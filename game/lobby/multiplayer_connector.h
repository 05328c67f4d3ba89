// multiplayer_connector.h -- the connection singleton: connects, names the lobby, loads a room's map when
// this client joined as master, resumes messages after a scene load, and returns to the menu on leaving.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_client.h"

namespace game {

class MultiplayerConnector : public net::NetworkCallbacks {
public:
    /// The singleton of this world, created on first use (an existing object named "MultiplayerConnector"
    /// is taken over). Its object survives scene loads.
    static MultiplayerConnector& Instance(engine::World& world);
    /// The one lobby, "KestruneLobby"; reading it does not create the singleton.
    static const net::TypedLobby& Lobby(engine::World& world);

    /// Connects with the stored settings; nothing when already connected.
    void Connect();
    void Connect(std::string_view region);
    /// Disconnects when connected (offline mode included); otherwise nothing.
    void Disconnect();
    /// The current room's map id, or -1 (logged) when there is none.
    std::int32_t GetCurrentMap() const;

    void OnCreatedRoom() override;
    void OnJoinedRoom() override;
    void OnLeftRoom() override;
    /// The room shows why it ended (its connection overlay) this long before the menu loads.
    void OnRoomPlaceLost() override { m_placeLost = true; }
    void OnDisconnected(net::DisconnectReason cause) override;

    static constexpr double PlaceLostNoticeSeconds = 3.0;

protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    void OnSceneLoaded(int buildIndex, const std::string& name);
    net::NetworkClient& Network() const { return net::GetNetwork(GetWorld()); }

    engine::Routine MenuAfterNotice();

    std::optional<engine::Event<int, const std::string&>::Id> m_sceneLoaded;
    bool m_placeLost = false;
};

}  // namespace game
