// vehicle_handlers.h -- the game controller's side of vehicles: the enter buttons, taking and leaving the
// driver and passenger seats, and the forced exits of respawn and removal.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "engine/ui/widgets.h"
#include "game/vehicles/vehicle_inputs.h"

namespace game {

class GameEngine;
class VehicleController;
class VehicleManager;

/// The enter panel: the driver button (with the kind's caption), the passenger button and the arrow that
/// turns toward the selected vehicle.
class EnterButtons : public engine::Component {
public:
    engine::Ref<GameEngine> gameEngine;
    engine::Ref<engine::ui::Text> enterButtonImage;
    engine::ObjectRef vehicleEnterButton;
    engine::ObjectRef passengerEnterButton;
    engine::ObjectRef enterIndicator;
    engine::ObjectRef cam;
    engine::ObjectRef handle;
    engine::ObjectRef player;

    void SetEnterButton(bool driver, int emptySeats, engine::Object* p, engine::Object* h, VehicleType type);
    /// The arrow's signed angle, degrees: positive when the vehicle lies left of the camera's view.
    static float IndicatorAngle(engine::Vec3 cameraForward, engine::Vec3 playerPosition,
                                engine::Vec3 vehiclePosition);

protected:
    void OnFrame() override;
};

/// On the game controller's object; GameEngine's exit hooks call into it.
class VehicleHandlers : public engine::Component {
public:
    engine::Ref<GameEngine> gameEngine;
    engine::Ref<VehicleController> vehicleController;
    engine::Ref<EnterButtons> enterButtons;

    /// The vehicle the local player stands at (none hides the enter panel). Ignored while he sits in one.
    void SetEnterVehicle(VehicleManager* vehicle);
    /// The local player walked out of that vehicle's trigger: the panel goes if it was this vehicle's.
    void LeaveVehicleTrigger(VehicleManager& vehicle);
    /// Driver button: claims the seat; the player enters once the referee's grant arrives.
    void GetInVehicle();
    /// Passenger button: asks the master for a seat.
    void PassengerGetInVehicle();
    /// Leave buttons. forced: never stays inside (respawn, removal), falling back to above the vehicle and
    /// then to a spawn point.
    void ExitVehicle(bool forced = false);
    void PassengerExitVehicle(bool forced = false);

    /// Called when the driver seat's grant has arrived; false when there is no living character to seat.
    bool CompleteDriverEntry(VehicleManager& vehicle);
    void CompletePassengerEntry(VehicleManager& vehicle, int seat);
    /// Puts the local player out of that vehicle whatever his role.
    void ForceOut(VehicleManager& vehicle);

protected:
    void OnCreate() override;

private:
    VehicleManager* Selected() const;
    engine::Object* Panel(VehicleType type) const;
    /// A free place beside, then above the vehicle, then a spawn point.
    engine::Vec3 FallbackExit(VehicleManager& vehicle) const;
    void SeatCamera(VehicleManager& vehicle);
    /// Carries the character's health over and network-destroys it.
    void StoreCharacter();
    void LeaveDriverSeat(VehicleManager& vehicle, engine::Vec3 position);
    void LeavePassengerSeat(VehicleManager& vehicle, bool forced);
    /// The on-foot controls beside the joystick (weapon, building) go with it while seated, each back as it
    /// was on leaving.
    void ShowOnFootControls(bool shown);

    std::vector<engine::ObjectRef> m_hiddenOnFoot;
};

/// Builds the vehicle panels (enter, car, motorbike, helicopter, airplane, passenger) into the room canvas
/// and wires the handlers onto the game controller.
VehicleHandlers& BuildVehicleInterface(engine::World& world, GameEngine& engine);

}  // namespace game
