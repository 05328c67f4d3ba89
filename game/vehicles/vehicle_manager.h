// vehicle_manager.h -- a vehicle's occupancy and synchronisation: who drives, who sits where, the enter
// trigger, the exit search and the state stream that carries the driver's inputs and the body's pose.
//
// Seats are decided by a referee so two players never share one: the driver seat goes with the vehicle's
// network view, whose ownership requests the view's controller answers (the master while the vehicle
// belongs to the room; the first claim wins), and passenger seats are granted by the master. A client takes
// a seat (and gives up its character) only once the grant has reached it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "game/vehicles/vehicle_inputs.h"
#include "net/client/network_callbacks.h"
#include "net/client/stream.h"
#include "net/protocol/packed_stream.h"

namespace engine {
class Collider;
class Rigidbody;
}  // namespace engine

namespace kit::carphysics {
class CarController;
class CarAudio;
}  // namespace kit::carphysics

namespace net {
class NetworkClient;
}

namespace game {

class GameEngine;
class NickLabel;
struct SkinLook;
class VehicleManager;
class PassengersManager;

/// The vehicle's kind and the camera distance while the local player sits in it.
class VehicleData : public engine::Component {
public:
    VehicleType type = VehicleType::Car;
    float cameraDistance = 7.0f;
    /// Height of the root over the ground it stands on: a vehicle placed at a ground point is raised by it.
    float rootHeight = 0.0f;
};

/// References wired on the vehicle template.
class VehicleComponents : public engine::Component {
public:
    engine::ObjectRef cameraPivot;
    /// Origin and frame of the exit search; its local left (-x) points to the driver's side.
    engine::ObjectRef exitPoint;
    engine::Ref<VehicleData> vehicleData;
    engine::Ref<VehicleManager> vehicleManager;
    engine::ObjectRef enterTrigger;
    engine::Ref<PassengersManager> passengersManager;
    std::vector<engine::Ref<engine::Collider>> bodyCollider;
    engine::Ref<kit::carphysics::CarAudio> carAudio;
    /// Motorbikes: the seat the rider figure sits on.
    engine::ObjectRef bikerSeat;
};

/// The trigger volume at which a player on foot is offered the enter buttons.
class VehicleEnterTrigger : public engine::Component {
public:
    engine::Ref<VehicleManager> vehicle;

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    /// The local character's colliders inside (body, limbs): he is in reach while any one is.
    std::vector<engine::Ref<engine::Collider>> m_inside;
};

/// One passenger seat: its occupant (by actor number) and his name tag.
class PassengerSeat : public engine::Component {
public:
    engine::Ref<NickLabel> nickLabel;
    /// Actor number of the occupant; 0 when free.
    std::int32_t player = 0;

    /// Stores the occupant (0 frees the seat); the tag shows his nickname when nicklabel is set.
    void SetPlayer(std::int32_t actor, const std::string& nickname, bool nicklabel);
};

/// The passenger seats: one per direct child of its object, in child order.
class PassengersManager : public engine::Component {
public:
    std::vector<engine::Ref<PassengerSeat>> seats;
    int emptySeats = 0;

    /// The first free seat for that player, or -1 when none is free.
    int FirstFreeSeat() const;
    /// Puts the player on seat; false when it is out of range or taken.
    bool SitPassenger(std::int32_t actor, const std::string& nickname, int seat, bool nick);
    void EjectPassenger(int seat);
    /// Frees the first seat of that player; false when he has none.
    bool EjectPassengerActor(std::int32_t actor);
    /// The seat of that player, or -1.
    int SeatOf(std::int32_t actor) const;
    int SeatCount() const { return static_cast<int>(seats.size()); }

protected:
    void OnCreate() override;
};

class VehicleManager : public net::NetworkCallbacks, public net::StreamObserver {
public:
    /// How long a seat claim waits for the referee's grant before the player stays on foot, seconds.
    static constexpr float ClaimTimeout = 3.0f;
    /// Beyond this gap a replica jumps to the streamed pose instead of blending, metres.
    static constexpr float TeleportDistance = 4.0f;
    /// Fraction of the pose gap a replica closes per second.
    static constexpr float PullRate = 8.0f;
    /// Object layer of the body colliders while the local player sits inside.
    static constexpr int InsideLayer = 9;

    engine::Ref<kit::carphysics::CarController> carController;
    engine::Ref<VehicleModel> model;
    engine::Ref<VehicleComponents> vehicleComponents;
    engine::Ref<NickLabel> nickLabel;
    /// Sideways distance of the exit place from the exit point.
    float exitDistance = 2.0f;
    /// Layers that block an exit.
    std::uint32_t m_CheckMask = ~((1u << 2) | (1u << InsideLayer));

    bool LocalInVehicle = false;
    bool LocalPassenger = false;
    int LocalPassengerSeat = -1;
    VehicleInputs sync;
    engine::Ref<GameEngine> gameEngine;
    /// Actor number of the remote driver last announced; -1 none.
    std::int32_t driverID = -1;
    bool CanExitNow = false;
    bool RemoteInVehicle = false;
    VehicleType vehType = VehicleType::Car;

    /// The layout of the kind's stream: pose, velocities and the kind's inputs.
    static net::StreamSchema Schema(VehicleType type);

    /// The local player controls the view (owns it, or offline).
    bool inMyControl() const;
    bool isPlayerIn() const { return inMyControl() && LocalInVehicle; }
    PassengersManager* Passengers() const;
    int EmptySeats() const;
    engine::Object* ExitPointObject() const;
    struct ExitFrame {
        engine::Vec3 position{0.0f};
        engine::Quat rotation = engine::math::Identity;
    };
    /// The exit point's world pose (from the last known local pose once the object is gone).
    ExitFrame CurrentExitFrame();

    // Seat claims of the local player: answered by the referee, completed by the game controller's handlers.
    /// Asks the referee for the driver seat; false when one is pending or the seat is taken.
    bool ClaimDriverSeat();
    bool DriverClaimPending() const { return m_driverClaim.has_value(); }
    /// Asks the master for a passenger seat.
    bool ClaimPassengerSeat();
    bool PassengerClaimPending() const { return m_seatClaim.has_value(); }

    /// Driver: marks the local player as driver and tells the others.
    void EnterRPC();
    /// Driver: tells the others and gives the vehicle back to the room.
    void ExitRPC();
    void EnterPassenger(int seat);
    void ExitPassenger();

    void InAndOutEvent(bool GetIn, const net::MessageInfo& info);
    void InAndOutPassenger(bool GetIn, int seat, const net::MessageInfo& info);
    /// Master: a player asks for the first free passenger seat.
    void RequestSeatRPC(const net::MessageInfo& info);
    /// The master's answer to RequestSeatRPC.
    void SeatGrantedRPC(int seat, const net::MessageInfo& info);
    /// The remote driver is gone without saying so.
    void OutEvent();
    void OnEnterDetector();
    void OnExitDetector();
    /// The exit place beside the vehicle; sets CanExitNow. Driver: the left side, else the right.
    engine::Vec3 GetExitPoint(bool driverSide);
    /// Layer of every body collider.
    void SetBodyLayer(int layer);
    /// Switches the kind's engine sound.
    void SetSound(bool on);
    /// Motorbikes: shows (or removes) a figure in that player's skin on the rider seat, drawn only here.
    void SetBiker(bool isOn, std::int32_t actor);
    /// The rider figure shown, if any.
    engine::ObjectRef driver;

    void OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) override;
    void OnPlayerEnteredRoom(const net::RoomPlayer& player) override;
    void OnPlayerLeftRoom(const net::RoomPlayer& player) override;
    void OnOwnershipRequest(net::NetworkView& view, const net::RoomPlayer& requester) override;
    void OnOwnershipTransferred(net::NetworkView& view, std::int32_t previousOwner) override;
    void OnMasterClientSwitched(const net::RoomPlayer& newMaster) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;
    void OnPhysicsStep() override;
    void OnDestroy() override;

private:
    struct Claim {
        double since = 0.0;
    };
    struct Grant {
        std::int32_t actor = 0;
        int seat = -1;
        double since = 0.0;
    };

    net::NetworkView* View() const;
    net::NetworkClient& Network() const;
    double Now() const;
    void ReplayControls();
    /// The streamed pose the replica blends toward.
    void BlendReplica();
    void ResetPoseTarget();
    /// The referee's checks for a claim by that player: alive, on foot, not seated anywhere.
    bool MayBoard(std::int32_t actor) const;
    void SelectedVehicleCheck();
    void ShowEnterTrigger();

    std::optional<Claim> m_driverClaim;
    std::optional<Claim> m_seatClaim;
    /// Referee: the grant of the driver seat that the server has not confirmed yet.
    std::optional<Grant> m_driverGrant;
    /// Master: passenger seats granted and not yet taken.
    std::vector<Grant> m_seatGrants;

    engine::Vec3 m_syncPosition{0.0f};
    engine::Quat m_syncRotation = engine::math::Identity;
    engine::Vec3 m_syncVelocity{0.0f};
    engine::Vec3 m_syncAngular{0.0f};
    bool m_hasPose = false;
    engine::Vec3 m_exitLocalPosition{0.0f};
    engine::Quat m_exitLocalRotation = engine::math::Identity;
    bool m_wasController = false;
};

/// Poses a standing skin figure (feet at its origin) as a rider: legs and arms swung forward, lowered so
/// that its hips rest on its parent's origin.
void SeatRider(engine::Object& figure, const SkinLook& look);

/// Every vehicle of the world, for the referee's checks.
std::vector<VehicleManager*> AllVehicles(engine::World& world);

}  // namespace game
