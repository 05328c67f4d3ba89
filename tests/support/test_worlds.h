// test_worlds.h -- a room server and several client worlds in one process, stepped together, over the
// memory transport or ENet on loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "net/client/network_callbacks.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "tests/support/client_world.h"
#include "tests/support/test_server.h"

namespace net::testing {

/// Every RPC and stream a world's probes received, in order.
struct ProbeCall {
    std::string method;
    std::uint32_t viewId = 0;
    std::int32_t sender = 0;
    bool senderKnown = false;
    std::string args;
};
struct ProbeLog {
    std::vector<ProbeCall> calls;
    std::size_t Count(std::string_view method) const;
};

/// On the test templates and the map scenes' "GameEngine" object: typed RPC handlers and a state stream.
class Probe : public NetworkCallbacks, public StreamObserver {
public:
    void HitRPC(int damage, float force, const std::string& weapon, engine::Vec3 at, const MessageInfo& info);
    void PingRPC(bool flag, const MessageInfo& info);
    void ListRPC(std::vector<int> values, engine::Quat q);
    void OnSerializeView(StreamBuffer& stream, MessageInfo& info) override;

    float speed = 0.0f;
    bool writeWrongType = false;
    engine::Vec3 receivedPosition{0.0f};
    int reads = 0;
    int failedReads = 0;
    bool createdAsMine = false;
    std::int32_t ownerAtCreate = -1;

protected:
    void OnCreate() override;

private:
    void Record(const char* method, const MessageInfo& info, std::string args);
};

/// A second observer after Probe, to show that a failed read stops the message.
class Tail : public engine::Component, public StreamObserver {
public:
    void OnSerializeView(StreamBuffer& stream, MessageInfo& info) override;
    int reads = 0;
    int value = 0;
};

/// Records every callback as a line ("PlayerEntered:2").
class Recorder : public NetworkCallbacks {
public:
    std::vector<std::string> lines;
    std::vector<RoomListEntry> lastRoomList;
    std::size_t Count(std::string_view prefix) const;
    bool Has(std::string_view line) const;

    void OnConnectedToMaster() override { lines.push_back("ConnectedToMaster"); }
    void OnJoinedLobby() override { lines.push_back("JoinedLobby"); }
    void OnRoomListUpdate(const std::vector<RoomListEntry>& rooms) override;
    void OnCreatedRoom() override { lines.push_back("CreatedRoom"); }
    void OnCreateRoomFailed(ErrorCode code, const std::string&) override;
    void OnJoinedRoom() override { lines.push_back("JoinedRoom"); }
    void OnJoinRoomFailed(ErrorCode code, const std::string& message) override;
    void OnJoinRandomFailed(ErrorCode code, const std::string&) override;
    void OnLeftRoom() override { lines.push_back("LeftRoom"); }
    void OnDisconnected(DisconnectReason cause) override;
    void OnPlayerEnteredRoom(const RoomPlayer& player) override;
    void OnPlayerLeftRoom(const RoomPlayer& player) override;
    void OnMasterClientSwitched(const RoomPlayer& newMaster) override;
    void OnRoomPropertiesUpdate(const TextTable& changed) override;
    void OnPlayerPropertiesUpdate(const RoomPlayer& player, const TextTable& changed) override;
    void OnOwnershipTransferred(NetworkView& view, std::int32_t previousOwner) override;
    void OnRemovedFromRoom(const std::string& reason) override;
    void OnInstantiateRefused(const std::string& resource, InstantiateRefusal reason) override;
    void OnRpcRefused(const std::string& method, RpcRefusal reason) override;
    void OnConnectionLost(DisconnectReason cause) override;
    void OnConnectionResumed() override { lines.push_back("ConnectionResumed"); }
    void OnRoomPlaceLost() override { lines.push_back("RoomPlaceLost"); }
    void OnServerDraining(std::uint32_t secondsLeft) override {
        lines.push_back("ServerDraining:" + std::to_string(secondsLeft));
    }
    void OnPlayerAway(const RoomPlayer& player, bool away) override;
};

/// Templates and scenes of the net-layer test worlds (never the game's setup): "Character" (player object,
/// Probe observed, then Tail), "Prop" (no view in the template), "Runner" (Probe observed through a declared
/// layout with a quantised position), "Vehicle" (takeover ownership); scenes 0 "Menu", 1 "Map", 2 "Island",
/// the maps with a "GameEngine" scene view of id 1.
void RegisterContent(engine::World& world);

struct TestClient {
    std::string name;
    std::unique_ptr<engine::World> world;
    engine::Ref<Recorder> recorder;

    NetworkClient& Net() const { return GetNetwork(*world); }
    Recorder& Rec() const { return *recorder; }
    ProbeLog& Probes() const { return world->ClassState<ProbeLog>(); }
    /// The network object of that view id here, or null.
    NetworkView* View(std::uint32_t viewId) const { return Net().FindView(viewId); }
    /// Live network-instantiated views built from resource.
    std::vector<NetworkView*> ViewsOf(std::string_view resource) const;
};

/// Client worlds and the test server, stepped together. Offline: the first client to connect goes offline
/// and the others attach to its local server.
class TestWorlds : public ::testing::TestWithParam<TransportKind> {
protected:
    void SetUp() override;
    /// What a new client world registers: the test content here; the game's setup in GameWorlds.
    virtual void BuildContent(engine::World& world) { RegisterContent(world); }
    void TearDown() override;

    /// A world whose client is set up for the test server, not connected.
    TestClient& AddClient(const std::string& name);
    /// A world connected and in the lobby "KestruneLobby".
    TestClient& AddInLobby(const std::string& name);

    /// One frame of every world and a service of the server.
    void Step();
    template <typename Pred>
    bool StepUntil(Pred pred, int maxSteps = 2000) {
        return testing::StepUntil([this] { Step(); }, pred, maxSteps);
    }
    /// Steps frames until everything in flight has arrived (at least frames of them).
    void Settle(int frames = 30);

    void CreateRoom(TestClient& c, const std::string& name, std::uint8_t maxPlayers = 8);
    void JoinRoom(TestClient& c, const std::string& name);

    TestServer m_host;
    std::vector<std::unique_ptr<TestClient>> m_clients;

private:
    /// Offline: the world whose local server everyone shares.
    TestClient* m_offlineHost = nullptr;
};

}  // namespace net::testing
