// vehicle_handlers.cpp -- entering and leaving vehicles on the local client, and the vehicle panels.
#include "game/vehicles/vehicle_handlers.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "game/character/health_manager.h"
#include "game/character/scene_camera.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/room/player_manager.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_manager.h"
#include "net/client/network_client.h"

namespace game {

namespace {

// Runs the local player's way into and out of vehicles: it offers the enter buttons, claims a
// seat, swaps the character for the vehicle's camera and controls, and spawns the character again
// on exit. The handlers share state in GameEngine, above all selectedVehicle, which names the
// vehicle they act on, and player, which is empty while seated. Entry has two steps, a claim and
// then a Complete call that makes the changes. Leaving undoes those changes and clears the
// selection last.
void SetShown(const engine::ObjectRef& object, bool shown) {
    if (engine::Object* o = object.Get()) {
        o->SetActive(shown);
    }
}

const char* EnterCaption(VehicleType type) {
    switch (type) {
        case VehicleType::Car:
            return "Drive";
        case VehicleType::Moto:
            return "Ride";
        case VehicleType::Airplane:
            return "Fly plane";
        case VehicleType::Helicopter:
            return "Fly heli";
    }
    // Reached for a value outside the four enumerators.
    return "Drive";
}

}  // namespace

// ---- enter buttons ----

void EnterButtons::SetEnterButton(bool driver, int emptySeats, engine::Object* p, engine::Object* h,
                                  VehicleType type) {
    // Both are kept for OnFrame, which turns the arrow from the player towards this handle.
    handle = engine::ObjectRef(h);
    player = engine::ObjectRef(p);
    engine::Object* driverButton = vehicleEnterButton.Get();
    // `driver` means that the driver's seat is taken. The driver's button is hidden in that case,
    // so its caption is set just when the seat is free.
    if (!driver) {
        if (engine::ui::Text* caption = enterButtonImage.Get()) {
            caption->SetText(EnterCaption(type));
        }
    }
    if (driverButton != nullptr) {
        driverButton->SetActive(!driver);
    }
    engine::Object* passenger = passengerEnterButton.Get();
    if (passenger == nullptr) {
        return;
    }
    // A full vehicle offers no passenger button, whatever the state of the driver's seat.
    if (emptySeats <= 0) {
        passenger->SetActive(false);
        return;
    }
    if (auto* rect = passenger->GetComponent<engine::ui::RectTransform>()) {
        // Under the driver's button when both show, each whole, so each takes its own press.
        rect->SetAnchoredPosition(driver ? engine::Vec2(0.0f, 0.0f) : engine::Vec2(0.0f, -54.0f));
    }
    passenger->SetActive(true);
}

// Signed angle in degrees, seen from above, between the camera's view and the direction to the
// vehicle. Heights are dropped, acos gives the size and the cross product the sign. With forward
// (0,0,-1), a vehicle towards +x gives +90 and one towards -x gives -90; one straight behind gives
// 180.
float EnterButtons::IndicatorAngle(engine::Vec3 cameraForward, engine::Vec3 playerPosition,
                                   engine::Vec3 vehiclePosition) {
    engine::Vec3 forward{cameraForward.x, 0.0f, cameraForward.z};
    engine::Vec3 toVehicle = vehiclePosition - playerPosition;
    toVehicle.y = 0.0f;
    // A camera looking straight up or down, or a vehicle right above the player, leaves no flat
    // direction to normalize.
    if (glm::length(forward) <= 1e-6f || glm::length(toVehicle) <= 1e-6f) {
        return 0.0f;
    }
    forward = glm::normalize(forward);
    toVehicle = glm::normalize(toVehicle);
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    const float angle = glm::degrees(std::acos(std::clamp(glm::dot(forward, toVehicle), -1.0f, 1.0f)));
    const float side = glm::dot(toVehicle, glm::cross(forward, engine::Vec3(0.0f, 1.0f, 0.0f)));
    return side < 0.0f ? -angle : angle;
}

void EnterButtons::OnFrame() {
    const engine::Object* h = handle.Get();
    const engine::Object* p = player.Get();
    const engine::Object* c = cam.Get();
    engine::Object* arrow = enterIndicator.Get();
    if (h == nullptr || p == nullptr || c == nullptr || arrow == nullptr) {
        return;
    }
    const float angle = IndicatorAngle(c->GetTransform().Forward(), p->GetTransform().Position(),
                                       h->GetTransform().Position());
    arrow->GetTransform().SetLocalEulerAngles({0.0f, 0.0f, angle});
}

// ---- seat handlers ----

void VehicleHandlers::OnCreate() {
    GameEngine* engine = gameEngine.Get();
    if (engine == nullptr) {
        return;
    }
    // The callbacks hold a reference instead of `this`, so a call that comes after this component
    // is gone does nothing.
    const engine::Ref<VehicleHandlers> self(*this);
    engine->exitVehicleHandler = [self](bool forced) {
        if (VehicleHandlers* h = self.Get()) {
            h->ExitVehicle(forced);
        }
    };
    engine->passengerExitHandler = [self](bool forced) {
        if (VehicleHandlers* h = self.Get()) {
            h->PassengerExitVehicle(forced);
        }
    };
}

// The vehicle that the get-in and exit handlers work on. Null without an engine, without a
// selection, or when the selected object has no VehicleManager.
VehicleManager* VehicleHandlers::Selected() const {
    const GameEngine* engine = gameEngine.Get();
    engine::Object* selected = engine != nullptr ? engine->selectedVehicle.Get() : nullptr;
    return selected != nullptr ? selected->GetComponent<VehicleManager>() : nullptr;
}

engine::Object* VehicleHandlers::Panel(VehicleType type) const {
    const GameEngine* engine = gameEngine.Get();
    if (engine == nullptr) {
        return nullptr;
    }
    switch (type) {
        case VehicleType::Car:
            return engine->carUI.Get();
        case VehicleType::Moto:
            return engine->motoUI.Get();
        case VehicleType::Airplane:
            return engine->airplaneUI.Get();
        case VehicleType::Helicopter:
            return engine->helicopterUI.Get();
    }
    return nullptr;
}

void VehicleHandlers::LeaveVehicleTrigger(VehicleManager& vehicle) {
    const GameEngine* engine = gameEngine.Get();
    // Triggers can overlap: leaving A after B has been selected must not take away B's buttons.
    if (engine != nullptr && engine->selectedVehicle.Get() == &vehicle.GetObject()) {
        SetEnterVehicle(nullptr);
    }
}

// Makes the vehicle the current choice and shows the buttons that fit its free seats; null
// withdraws the offer. A vehicle that is full, driver included, stays selected but shows no
// buttons.
void VehicleHandlers::SetEnterVehicle(VehicleManager* vehicle) {
    GameEngine* engine = gameEngine.Get();
    if (engine == nullptr) {
        return;
    }
    // Null differs from the seated vehicle as well, so leaving a trigger during a ride does not
    // clear the selection that the exit handlers need.
    if (const VehicleManager* seated = Selected();
        seated != nullptr && seated != vehicle && (seated->LocalInVehicle || seated->LocalPassenger)) {
        return;  // seated in another vehicle: its selection stays for the whole ride
    }
    engine->selectedVehicle =
        vehicle != nullptr ? engine::ObjectRef(vehicle->GetObject()) : engine::ObjectRef();
    if (vehicle == nullptr) {
        SetShown(engine->enterButtons, false);
        return;
    }
    const int seats = vehicle->EmptySeats();
    if (seats <= 0 && vehicle->RemoteInVehicle) {
        SetShown(engine->enterButtons, false);
        return;
    }
    SetShown(engine->enterButtons, true);
    PlayerManager* character = engine->player.Get();
    const VehicleComponents* c = vehicle->vehicleComponents.Get();
    if (EnterButtons* buttons = enterButtons.Get()) {
        // The driver's seat may be taken while passenger seats are free; then just the passenger
        // button appears.
        buttons->SetEnterButton(vehicle->RemoteInVehicle, seats,
                                character != nullptr ? &character->GetObject() : nullptr,
                                c != nullptr ? c->enterTrigger.Get() : nullptr, vehicle->vehType);
    }
}

// Checks and claims, nothing more. The player keeps the character until CompleteDriverEntry runs,
// and that method tests the player and health again for itself.
void VehicleHandlers::GetInVehicle() {
    GameEngine* engine = gameEngine.Get();
    VehicleManager* vehicle = Selected();
    if (engine == nullptr || vehicle == nullptr || vehicle->RemoteInVehicle ||
        engine->player.Get() == nullptr || !engine->healthManager || !engine->PlayerAlive()) {
        return;
    }
    vehicle->ClaimDriverSeat();
}

void VehicleHandlers::PassengerGetInVehicle() {
    GameEngine* engine = gameEngine.Get();
    VehicleManager* vehicle = Selected();
    // Unlike the driver's claim, this one does not care whether someone is driving, but it needs a
    // free seat.
    if (engine == nullptr || vehicle == nullptr || engine->player.Get() == nullptr ||
        !engine->PlayerAlive() || vehicle->EmptySeats() <= 0) {
        return;
    }
    vehicle->ClaimPassengerSeat();
}

// Hides or restores the weapon, interact, jump and fire controls. m_hiddenOnFoot lists what this
// method itself switched off, so showing them again does not bring up a control that was already
// off before the ride.
void VehicleHandlers::ShowOnFootControls(bool shown) {
    if (shown) {
        for (const engine::ObjectRef& ref : m_hiddenOnFoot) {
            if (engine::Object* o = ref.Get()) {
                o->SetActive(true);
            }
        }
        m_hiddenOnFoot.clear();
        return;
    }
    std::vector<engine::Object*> onFoot;
    for (const char* path : {"RoomCanvas/WeaponUI", "RoomCanvas/InteractUI"}) {
        onFoot.push_back(GetWorld().FindByPath(path));
    }
    // The joystick, the look area and the voice button stay: a pilot steers, looks round and talks.
    if (const GameEngine* engine = gameEngine.Get(); engine != nullptr && engine->playerUI) {
        for (const char* name : {"Jump", "Fire3"}) {
            engine::Transform* t = engine->playerUI->GetTransform().Find(name);
            onFoot.push_back(t != nullptr ? &t->GetObject() : nullptr);
        }
    }
    for (engine::Object* o : onFoot) {
        // An inactive control is skipped, so a second hide in a row adds no duplicates to the
        // list.
        if (o != nullptr && o->ActiveSelf()) {
            o->SetActive(false);
            m_hiddenOnFoot.emplace_back(*o);
        }
    }
}

// Needs a live gameEngine, which both Complete methods check before calling. The body layer
// changes even when there is no camera to move; the two Leave methods set it back to 0.
void VehicleHandlers::SeatCamera(VehicleManager& vehicle) {
    GameEngine& engine = *gameEngine.Get();
    vehicle.SetBodyLayer(VehicleManager::InsideLayer);
    SceneCamera* camera = engine.sceneCamera.Get();
    const VehicleComponents* c = vehicle.vehicleComponents.Get();
    if (camera == nullptr || c == nullptr) {
        return;
    }
    camera->SetTarget(&vehicle.GetObject(), c->cameraPivot.Get());
    camera->m_UpdateType = UpdateType::PhysicsStep;
    // Look along the way the vehicle goes once the player stops dragging: facing mode alone never turns
    // the rig in vehicle mode.
    camera->followVelocity = true;
    const VehicleData* data = c->vehicleData.Get();
    // 7 is the distance for a vehicle without data.
    camera->SetCameraMode(false, data != nullptr ? data->cameraDistance : 7.0f);
}

// Removes the walking character for the length of the ride. Afterwards engine.player is empty,
// which ExitVehicle and PassengerExitVehicle require before they let anyone out.
void VehicleHandlers::StoreCharacter() {
    GameEngine& engine = *gameEngine.Get();
    // Health has to be read before the character that carries it is destroyed.
    if (const HealthManager* h = engine.healthManager.Get()) {
        engine.health = h->Health();
    }
    if (PlayerManager* p = engine.player.Get()) {
        engine.NetworkDestroy(p->GetObject());
    }
    engine.player = {};
    engine.healthManager = {};
}

// Turns a claimed driver's seat into a ride. The checks come before the first change, so a false
// result leaves everything as it was.
bool VehicleHandlers::CompleteDriverEntry(VehicleManager& vehicle) {
    GameEngine* engine = gameEngine.Get();
    if (engine == nullptr || engine->player.Get() == nullptr || !engine->PlayerAlive() ||
        !engine->healthManager) {
        return false;
    }
    engine->selectedVehicle = engine::ObjectRef(vehicle.GetObject());
    ShowOnFootControls(false);
    SeatCamera(vehicle);
    vehicle.EnterRPC();
    VehicleModel* model = vehicle.model.Get();
    if (VehicleController* router = vehicleController.Get()) {
        // A vehicle without a model passes null, which clears the router.
        router->Drive(model);
    }
    if (engine::Object* panel = Panel(vehicle.vehType)) {
        panel->SetActive(true);
    }
    if (model != nullptr) {
        model->Write(model->Read());  // out of park: the hand brake lets go
        model->SetSound(true);
        model->SetPilot(true);
    }
    vehicle.SetBiker(true, net::GetNetwork(GetWorld()).LocalActorNumber());
    // Last, because it empties engine->player and engine->healthManager, which the checks above
    // need.
    StoreCharacter();
    return true;
}

void VehicleHandlers::CompletePassengerEntry(VehicleManager& vehicle, int seat) {
    GameEngine* engine = gameEngine.Get();
    PassengersManager* seats = vehicle.Passengers();
    // SitPassenger changes the seats, so it stands last in the condition: when an earlier check
    // fails, no seat is taken.
    if (engine == nullptr || seats == nullptr || engine->player.Get() == nullptr || !engine->PlayerAlive() ||
        !seats->SitPassenger(net::GetNetwork(GetWorld()).LocalActorNumber(), {}, seat, false)) {
        GetWorld().GetLog().Info("Vehicle: granted seat {} could not be taken", seat);
        return;
    }
    engine->selectedVehicle = engine::ObjectRef(vehicle.GetObject());
    vehicle.EnterPassenger(seat);
    SeatCamera(vehicle);
    ShowOnFootControls(false);
    SetShown(engine->enterButtons, false);
    StoreCharacter();
    SetShown(engine->passengerUI, true);
}

// Finds a place for a player who must get out although the normal exit points are blocked. It
// tries above the vehicle first and a spawn point after that, so it returns a position in any
// case.
engine::Vec3 VehicleHandlers::FallbackExit(VehicleManager& vehicle) const {
    engine::World& world = GetWorld();
    engine::PhysicsWorld& physics = engine::GetPhysics(world);
    engine::QueryFilter filter;
    // The vehicle's own check mask decides what blocks a spot; triggers do not count, as they are
    // not solid.
    filter.layerMask = vehicle.m_CheckMask;
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    // Above the vehicle: the first spot over its roof with room for a standing character.
    const engine::Vec3 base = vehicle.GetTransform().Position();
    // Five heights are tried: 2.5, 3.5, 4.5, 5.5 and 6.5.
    for (float up = 2.5f; up <= 6.5f; up += 1.0f) {
        const engine::Vec3 spot = base + engine::Vec3(0.0f, up, 0.0f);
        // The sphere's centre is 0.9 above the spot and its radius is 0.9, so it covers from the
        // spot itself to 1.8 above it. At height 2.5 that is 2.5 to 4.3 over the vehicle's
        // position.
        if (!physics.CheckSphere(spot + engine::Vec3(0.0f, 0.9f, 0.0f), 0.9f, filter)) {
            return spot;
        }
    }
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
    // The spawn point's rotation is not passed on; the callers turn the character by the vehicle's
    // exit frame.
    GameEngine::GetSpawnPoint(world, position, rotation);
    return position;
}

// Reverses CompleteDriverEntry and puts the character at the given position. The caller must have
// chosen that position and checked gameEngine, which is used here without a test.
void VehicleHandlers::LeaveDriverSeat(VehicleManager& vehicle, engine::Vec3 position) {
    GameEngine& engine = *gameEngine.Get();
    SetShown(engine.playerUI, true);
    ShowOnFootControls(true);
    if (engine::Object* panel = Panel(vehicle.vehType)) {
        panel->SetActive(false);
    }
    if (VehicleController* router = vehicleController.Get()) {
        // Cut the buttons off from the model before it is shut down.
        router->Drive(nullptr);
    }
    if (VehicleModel* model = vehicle.model.Get()) {
        model->SetPilot(false);
        model->SetSound(false);
    }
    vehicle.SetBiker(false, 0);
    vehicle.ExitRPC();
    vehicle.SetBodyLayer(0);
    // The x angle is dropped, so a vehicle pointing up or down does not tilt the character that
    // way.
    const engine::Vec3 angles = engine::math::EulerAngles(vehicle.CurrentExitFrame().rotation);
    engine.SpawnPlayer(position, engine::math::Euler({0.0f, angles.y, angles.z}), true);
    // Cleared at the end of the ride, so that SetEnterVehicle can offer a vehicle again.
    engine.selectedVehicle = {};
}

// Acts for a local driver whose character is stored away. A blocked exit ends the attempt unless
// it is forced, in which case FallbackExit supplies the place.
void VehicleHandlers::ExitVehicle(bool forced) {
    GameEngine* engine = gameEngine.Get();
    VehicleManager* vehicle = Selected();
    if (engine == nullptr || vehicle == nullptr || engine->player.Get() != nullptr ||
        !vehicle->LocalInVehicle) {
        return;
    }
    // GetExitPoint has to run before CanExitNow is read; the passenger's exit keeps the same
    // order.
    engine::Vec3 position = vehicle->GetExitPoint(true);
    if (!vehicle->CanExitNow) {
        if (!forced) {
            return;  // both sides blocked: the driver stays inside and may try again
        }
        position = FallbackExit(*vehicle);
    }
    LeaveDriverSeat(*vehicle, position);
}

void VehicleHandlers::LeavePassengerSeat(VehicleManager& vehicle, bool /*forced*/) {
    GameEngine& engine = *gameEngine.Get();
    SetShown(engine.passengerUI, false);
    SetShown(engine.playerUI, true);
    ShowOnFootControls(true);
    // The seat is given up before the exit point is looked for, which works because FallbackExit
    // covers a blocked exit. The driver's exit point comes first instead, since that attempt may
    // still be called off.
    vehicle.ExitPassenger();
    vehicle.SetBodyLayer(0);
    engine::Vec3 position = vehicle.GetExitPoint(false);
    if (!vehicle.CanExitNow) {
        // A passenger's exit always completes.
        position = FallbackExit(vehicle);
    }
    const engine::Vec3 angles = engine::math::EulerAngles(vehicle.CurrentExitFrame().rotation);
    engine.SpawnPlayer(position, engine::math::Euler({0.0f, angles.y, angles.z}), true);
    engine.selectedVehicle = {};
}

void VehicleHandlers::PassengerExitVehicle(bool forced) {
    GameEngine* engine = gameEngine.Get();
    VehicleManager* vehicle = Selected();
    // An existing character means that the player is not seated, so there is nothing to leave.
    if (engine == nullptr || vehicle == nullptr || engine->player.Get() != nullptr ||
        !vehicle->LocalPassenger) {
        return;
    }
    LeavePassengerSeat(*vehicle, forced);
}

// Puts the local player out of this vehicle from whichever seat is held, as a forced exit.
void VehicleHandlers::ForceOut(VehicleManager& vehicle) {
    GameEngine* engine = gameEngine.Get();
    if (engine == nullptr) {
        return;
    }
    // Both exit methods find their vehicle through Selected(), so the selection must point at this
    // one before they are called.
    engine->selectedVehicle = engine::ObjectRef(vehicle.GetObject());
    if (vehicle.LocalInVehicle) {
        ExitVehicle(true);
    } else if (vehicle.LocalPassenger) {
        PassengerExitVehicle(true);
    }
}

}  // namespace game
