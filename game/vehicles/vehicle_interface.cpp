// vehicle_interface.cpp -- the enter panel, the four control panels and the passenger panel of the room
// canvas, wired to the control router and the seat handlers.
#include <string>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/vehicles/vehicle_controller.h"
#include "game/vehicles/vehicle_handlers.h"
#include "game/vehicles/vehicle_keys.h"
#include "kits/controls/on_screen_controls.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

namespace {

// Builds the on-screen vehicle controls and connects them to the router and the seat handlers.
// BuildVehicleInterface puts the router and the key bindings on the game controller's object,
// fills the enter panel, creates the handlers and then fills the control panels that are set. A
// held button writes one value to the router on press and a neutral one on release, while the
// enter and exit buttons call the seat handlers. The buttons are bound to the router and the
// handlers, so both have to exist before the panels are filled.
constexpr engine::Vec2 ButtonSize{96.0f, 56.0f};

/// A button that passes pressed while held and released on letting go to the router.
template <class F>
void Hold(Object& panel, const char* name, const char* caption, float x, VehicleController& router, F set,
          float pressed, float released) {
    eui::Button& b = Button(panel, name, caption, Left, {x, 0.0f}, ButtonSize, {}, 17.0f);
    // Both callbacks copy the setter and its value, so the lambdas declared inside the panel
    // builders may go out of scope as soon as the panel is built.
    Bind(b, &eui::Button::OnPressed, router, [set, pressed](VehicleController& r) { set(r, pressed); });
    Bind(b, &eui::Button::OnReleased, router, [set, released](VehicleController& r) { set(r, released); });
}

/// Clears the placeholder caption and makes the panel wide enough for a row of controls.
Object& Prepare(const engine::ObjectRef& ref) {
    // The reference is followed without a test, so a caller must have checked that the panel is
    // set, as both call sites do.
    Object& panel = *ref.Get();
    if (auto* rect = panel.GetComponent<eui::RectTransform>()) {
        // The joystick stays on screen while seated: the row starts to its right (stick at 60, 220 wide).
        const controls::ControlsSettings stick;
        rect->Place({0.0f, 0.0f}, {60.0f + stick.joystickSize + 12.0f, 16.0f}, {830.0f, 72.0f});
    }
    if (engine::Transform* text = panel.GetTransform().Find("Text")) {
        text->GetObject().SetActive(false);
    }
    return panel;
}

// One builder serves both roles: the flag is copied into the callback and picks the leave method
// at the click. Neither call passes forced, so these exits are the ones that may leave the player
// inside when no place is found.
void ExitButton(Object& panel, VehicleHandlers& handlers, bool passenger) {
    eui::Button& b = Button(panel, "ExitButton", Caption("vehicle.exit", "Exit"), Right, {-8.0f, 0.0f},
                            ButtonSize, {}, 17.0f);
    OnClick(b, handlers, [passenger](VehicleHandlers& h) {
        if (passenger) {
            h.PassengerExitVehicle();
        } else {
            h.ExitVehicle();
        }
    });
}

float Column(int i) {
    // Buttons are 96 wide with a gap of 8: column 0 starts at 8, column 1 at 112, and column 5,
    // the last one used, at 528. That one ends at 624 of the panel's 830, which leaves the right
    // end to the exit button.
    return 8.0f + static_cast<float>(i) * (ButtonSize.x + 8.0f);
}

void CarPanel(Object& p, VehicleController& r) {
    const auto accel = [](VehicleController& c, float v) { c.SetAccel(v); };
    const auto steer = [](VehicleController& c, float v) { c.SetSteer(v); };
    // Left and Right are the two signs of one steering value, as Gas and Reverse are of one
    // accelerator value, so the latest press or release on either button of a pair decides it.
    Hold(p, "Left", "Left", Column(0), r, steer, -1.0f, 0.0f);
    Hold(p, "Right", "Right", Column(1), r, steer, 1.0f, 0.0f);
    Hold(p, "Gas", "Gas", Column(2), r, accel, 1.0f, 0.0f);
    Hold(p, "Reverse", "Reverse", Column(3), r, accel, -1.0f, 0.0f);
    Hold(
        p, "Brake", "Brake", Column(4), r, [](VehicleController& c, float v) { c.SetBrake(v); }, 1.0f, 0.0f);
    Hold(
        p, "Handbrake", "Hand", Column(5), r, [](VehicleController& c, float v) { c.SetHandbrake(v); }, 1.0f,
        0.0f);
}

void MotoPanel(Object& p, VehicleController& r) {
    const auto accel = [](VehicleController& c, float v) { c.SetMotoAccel(v); };
    const auto steer = [](VehicleController& c, float v) { c.SetMotoSteer(v); };
    Hold(p, "Left", "Left", Column(0), r, steer, -1.0f, 0.0f);
    Hold(p, "Right", "Right", Column(1), r, steer, 1.0f, 0.0f);
    Hold(p, "Gas", "Gas", Column(2), r, accel, 1.0f, 0.0f);
    // The front brake has no value of its own: holding it sends a negative accelerator.
    Hold(p, "FrontBrake", "Front brake", Column(3), r, accel, -1.0f, 0.0f);
    // The router takes this brake as a switch, so the held number is cut at 0.5: a press sends
    // 1.0, which gives true, and letting go sends 0.0, which gives false.
    Hold(
        p, "Brake", "Brake", Column(4), r, [](VehicleController& c, float v) { c.SetMotoBrake(v > 0.5f); },
        1.0f, 0.0f);
}

void HelicopterPanel(Object& p, VehicleController& r) {
    // Just the engine and the yaw need buttons here; the flying models read the joystick
    // themselves for the stick axes.
    const auto throttle = [](VehicleController& c, float v) { c.SetHeliThrottle(v); };
    const auto turn = [](VehicleController& c, float v) { c.SetHeliTurn(v); };
    Hold(p, "Up", "Up", Column(0), r, throttle, 1.0f, 0.0f);
    Hold(p, "Down", "Down", Column(1), r, throttle, -1.0f, 0.0f);
    Hold(p, "TurnLeft", "Turn left", Column(2), r, turn, -1.0f, 0.0f);
    Hold(p, "TurnRight", "Turn right", Column(3), r, turn, 1.0f, 0.0f);
}

void AirplanePanel(Object& p, VehicleController& r) {
    const auto throttle = [](VehicleController& c, float v) { c.SetAeroThrottle(v); };
    const auto yaw = [](VehicleController& c, float v) { c.SetAeroTurn(v); };
    Hold(p, "ThrottleUp", "Throttle +", Column(0), r, throttle, 1.0f, 0.0f);
    Hold(p, "ThrottleDown", "Throttle -", Column(1), r, throttle, -1.0f, 0.0f);
    Hold(p, "YawLeft", "Yaw left", Column(2), r, yaw, -1.0f, 0.0f);
    Hold(p, "YawRight", "Yaw right", Column(3), r, yaw, 1.0f, 0.0f);
}

}  // namespace

// The enter panel object must exist, as it is followed without a test; the control panels are
// optional. Call it once per game controller: nothing looks for components left by an earlier
// call, so a second one would add another router, key reader and set of handlers.
VehicleHandlers& BuildVehicleInterface(engine::World& world, GameEngine& engine) {
    Object& controller = engine.GetObject();
    auto& router = controller.AddComponent<VehicleController>();
    controller.AddComponent<VehicleKeys>().router = engine::Ref<VehicleController>(router);

    Object& enter = *engine.enterButtons.Get();
    auto& buttons = enter.AddComponent<EnterButtons>();
    buttons.gameEngine = engine::Ref<GameEngine>(engine);
    if (engine::Camera* camera = engine::Camera::Main(world)) {
        buttons.cam = engine::ObjectRef(camera->GetObject());
    }
    engine::Transform* enterButton = enter.GetTransform().Find("Enter");
    // The driver button is expected to be in the enter panel already. Without it the pointer stays
    // null and its wiring is skipped, while the passenger button created below still works.
    Object* driver = enterButton != nullptr ? &enterButton->GetObject() : nullptr;
    eui::Button& passenger = Button(enter, "Passenger", Caption("vehicle.passenger", "Passenger"), Centre,
                                    {0.0f, 0.0f}, {150.0f, 46.0f}, {}, 18.0f);
    passenger.GetObject().SetActive(false);
    eui::Text& arrow = Label(enter, "Indicator", "^", Top, {0.0f, 30.0f}, {40.0f, 30.0f}, 24.0f,
                             eui::TextAnchor::MiddleCenter);
    buttons.enterIndicator = engine::ObjectRef(arrow.GetObject());
    buttons.passengerEnterButton = engine::ObjectRef(passenger.GetObject());
    if (driver != nullptr) {
        buttons.vehicleEnterButton = engine::ObjectRef(*driver);
        if (auto* b = driver->GetComponent<eui::Button>()) {
            buttons.enterButtonImage = engine::Ref<eui::Text>(ButtonText(*b));
        }
    }

    // Inactive until the references are in, so its creation hooks the game controller's exits.
    Object& holder = world.CreateObject("VehicleHandlers", &controller.GetTransform());
    holder.SetActive(false);
    auto& handlers = holder.AddComponent<VehicleHandlers>();
    handlers.gameEngine = engine::Ref<GameEngine>(engine);
    handlers.vehicleController = engine::Ref<VehicleController>(router);
    handlers.enterButtons = engine::Ref<EnterButtons>(buttons);
    holder.SetActive(true);
    if (driver != nullptr) {
        OnClick(*driver->GetComponent<eui::Button>(), handlers, [](VehicleHandlers& h) { h.GetInVehicle(); });
    }
    OnClick(passenger, handlers, [](VehicleHandlers& h) { h.PassengerGetInVehicle(); });

    const struct {
        engine::ObjectRef panel;
        void (*build)(Object&, VehicleController&);
    } panels[] = {{engine.carUI, CarPanel},
                  {engine.motoUI, MotoPanel},
                  {engine.helicopterUI, HelicopterPanel},
                  {engine.airplaneUI, AirplanePanel}};
    // The driver panels differ in their control row alone, so preparation and the driver's exit
    // button are shared. A panel that is not set is passed over.
    for (const auto& p : panels) {
        if (p.panel) {
            Object& panel = Prepare(p.panel);
            p.build(panel, router);
            ExitButton(panel, handlers, false);
        }
    }
    // A passenger controls nothing, so his panel gets no row of controls, just the exit button for
    // his role.
    if (engine.passengerUI) {
        ExitButton(Prepare(engine.passengerUI), handlers, true);
    }
    return handlers;
}

}  // namespace game
