// vehicle_templates.cpp -- the vehicles built from the catalogue: the kind's model and body with the
// occupancy components every vehicle carries.
#include "game/vehicles/vehicle_templates.h"

#include <memory>
#include <string>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/material.h"
#include "game/building/item_database.h"
#include "game/building/item_templates.h"
#include "game/building/object_data.h"
#include "game/building/placement_piece.h"
#include "game/building/remove_box.h"
#include "game/room/nick_label.h"
#include "game/vehicles/vehicle_manager.h"
#include "kits/carphysics/car_audio.h"
#include "kits/carphysics/car_controller.h"
#include "kits/vehicles/airplane_template.h"
#include "kits/vehicles/bike_template.h"
#include "kits/vehicles/engine_sounds.h"
#include "kits/vehicles/helicopter_template.h"
#include "kits/vehicles/vehicle_parts.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace game {

namespace {

using engine::Object;
using engine::Vec3;
namespace part = kit::vehicles::part;

// Sets only the local position. The parts hang under the parent, so they follow the body when a
// placed vehicle is moved.
Object& Child(Object& parent, const char* name, Vec3 local) {
    Object& o = parent.GetWorld().CreateObject(name, &parent.GetTransform());
    o.GetTransform().SetLocalPosition(local);
    return o;
}

/// The catalogue's look of the item, lifted by the body's height above the ground.
void Dress(Object& root, const ItemData* item, Vec3 groundOffset) {
    // A vehicle may be built without a catalogue item; it then keeps just what its kit draws.
    if (item == nullptr) {
        return;
    }
    for (std::size_t k = 0; k < item->m_Parts.size(); ++k) {
        const PartData& p = item->m_Parts[k];
        // One material per part, since the part's colour is stored in it; a shared one would paint
        // every part in the last colour.
        auto material = std::make_shared<engine::Material>();
        material->color = p.color;
        // Catalogue positions count from the ground point, while the root sits groundOffset above
        // it. For the car, with an offset of 0.46, a part at height 1.0 lands at local height
        // 0.54, which is 1.0 over the ground again.
        Object& child = Child(root, ("Look " + std::to_string(k)).c_str(), p.position - groundOffset);
        child.GetTransform().SetLocalRotation(engine::math::Euler(p.euler));
        child.AddComponent<engine::MeshRenderer>(ItemPartMesh(p), std::move(material));
    }
}

// Serves both the passenger seats, at 1.3 over the seat, and the vehicle's own tag at the kind's
// tagHeight.
NickLabel& Tag(Object& o, float height) {
    NickLabel& label = o.AddComponent<NickLabel>();
    label.isPlayer = false;
    label.correctionPos = Vec3(0.0f, height, 0.0f);
    return label;
}

/// The parts of one vehicle the occupancy components need, found or made by the kind's builder.
struct Frame {
    // Must be set, as Finish dereferences it unchecked. A null passengers or enterTrigger is
    // allowed: Finish then adds no passenger manager or no enter trigger.
    Object* root = nullptr;
    Object* cameraPivot = nullptr;
    Object* exitPoint = nullptr;
    Object* enterTrigger = nullptr;
    Object* passengers = nullptr;
    Object* driverSeat = nullptr;
    std::vector<engine::Collider*> bodyColliders;
    VehicleModel* model = nullptr;
    float exitDistance = 2.0f;
    float cameraDistance = 7.0f;
    float tagHeight = 2.0f;
};

// The car kit supplies the body and its controller, so the camera pivot, exit point, seats and
// trigger are made here by hand; the other kinds get theirs from their kits through FromKit.
Frame BuildCar(engine::World& world, const ItemData* item) {
    kit::carphysics::CarController& car =
        kit::carphysics::CreateCar(world, Vec3(0.0f), engine::math::Identity);
    Object& root = car.GetObject();
    // The root stays inactive while parts and references are added; Finish switches it on as its
    // last step.
    root.SetActive(false);
    Frame f;
    f.root = &root;
    // CreateCar lifts the body 0.46 m over the given ground point.
    const Vec3 ground(0.0f, 0.46f, 0.0f);
    Dress(root, item, ground);
    // Gathered before the enter trigger's box exists below. Collected later, that box would count
    // as a body collider and change layer with the body whenever SetBodyLayer runs.
    for (engine::Collider* c : root.GetComponentsInChildren<engine::Collider>(true)) {
        // Wheels are left out, so they keep their own layer when the body's is switched.
        if (dynamic_cast<engine::WheelCollider*>(c) == nullptr) {
            f.bodyColliders.push_back(c);
        }
    }
    f.cameraPivot = &Child(root, part::CameraPivot, Vec3(0.0f, 0.8f, 0.0f));
    f.exitPoint = &Child(root, part::ExitPoint, Vec3(0.0f, 0.3f, 0.3f));
    // Negative x is the driver's side, the same side the exit search takes as the driver's left.
    f.driverSeat = &Child(root, part::DriverSeat, Vec3(-0.4f, 0.3f, 0.0f));
    Object& trigger = Child(root, part::EnterTrigger, Vec3(0.0f, 0.3f, 0.0f));
    trigger.SetLayer(engine::IgnoreRaycastLayer);
    auto& box = trigger.AddComponent<engine::BoxCollider>();
    // Reaches 2.1 to each side of the centre and 2.8 ahead and behind. A driver set down at the
    // exit distance of 2.0 is therefore still within its width.
    box.SetSize(Vec3(4.2f, 2.4f, 5.6f));
    box.SetIsTrigger(true);
    f.enterTrigger = &trigger;
    Object& seats = Child(root, part::Passengers, Vec3(0.0f));
    // The order is the seat numbering: 0 is beside the driver, 1 behind him, 2 behind seat 0. Seat
    // numbers travel in the RPCs, so every client must build them in the same order.
    const Vec3 places[] = {{0.4f, 0.3f, 0.0f}, {-0.4f, 0.3f, -1.0f}, {0.4f, 0.3f, -1.0f}};
    for (int i = 0; i < 3; ++i) {
        Object& s = Child(seats, ("Seat" + std::to_string(i)).c_str(), places[i]);
        s.AddComponent<PassengerSeat>().nickLabel = engine::Ref<NickLabel>(Tag(s, 1.3f));
    }
    f.passengers = &seats;
    auto& audio = root.AddComponent<kit::carphysics::CarAudio>();
    audio.engineClip = kit::vehicles::MakeEngineSound(kit::vehicles::EngineSound::Car);
    // The adapter hides the kind's controller and audio behind VehicleModel, the type through
    // which VehicleManager holds every kind.
    auto& model = root.AddComponent<CarModel>();
    model.car = engine::Ref<kit::carphysics::CarController>(car);
    model.audio = engine::Ref<kit::carphysics::CarAudio>(audio);
    f.model = &model;
    f.exitDistance = 2.0f;
    f.cameraDistance = 7.0f;
    f.tagHeight = 1.9f;
    return f;
}

/// The kit's frame with seats, name tags and the model adapter added.
Frame FromKit(const kit::vehicles::VehicleFrame& k, VehicleModel& model, const ItemData* item, Vec3 ground) {
    Frame f;
    f.root = k.root;
    // The kit hands over transforms that may be null; a missing one stays null in the frame. The
    // exit distance, camera distance and tag height are not taken from the kit, so each caller
    // sets them afterwards.
    f.cameraPivot = k.cameraPivot != nullptr ? &k.cameraPivot->GetObject() : nullptr;
    f.exitPoint = k.exitPoint != nullptr ? &k.exitPoint->GetObject() : nullptr;
    f.enterTrigger = k.enterTrigger;
    f.driverSeat = k.driverSeat != nullptr ? &k.driverSeat->GetObject() : nullptr;
    f.passengers = k.passengers;
    f.bodyColliders = k.bodyColliders;
    f.model = &model;
    if (f.passengers != nullptr) {
        // The kit supplies bare seat places as direct children; the occupancy component and name
        // tag are added to each here.
        for (engine::Transform* seat : f.passengers->GetTransform().Children()) {
            Object& s = seat->GetObject();
            s.AddComponent<PassengerSeat>().nickLabel = engine::Ref<NickLabel>(Tag(s, 1.3f));
        }
    }
    // The kits draw their own bodies; the catalogue look is drawn only where a kit draws none.
    if (f.root->GetComponentsInChildren<engine::MeshRenderer>(true).empty()) {
        // Here ground is the root's height over the ground, subtracted by Dress just as for the
        // car.
        Dress(*f.root, item, ground);
    }
    return f;
}

Frame BuildHelicopter(engine::World& world, const ItemData* item) {
    kit::vehicles::HelicopterTemplate t = kit::vehicles::CreateHelicopter(world, Vec3(0.0f));
    t.frame.root->SetActive(false);
    auto& model = t.frame.root->AddComponent<HelicopterModel>();
    model.heli = engine::Ref<kit::vehicles::HelicopterController>(t.controller);
    // The helicopter's root is taken as 1.25 above the ground, so a catalogue part at that height
    // would sit at the root's origin.
    Frame f = FromKit(t.frame, model, item, Vec3(0.0f, 1.25f, 0.0f));
    f.exitDistance = 2.0f;
    f.cameraDistance = 12.0f;
    f.tagHeight = 2.0f;
    return f;
}

Frame BuildBike(engine::World& world, const ItemData* item) {
    kit::vehicles::BikeTemplate t = kit::vehicles::CreateBike(world, Vec3(0.0f));
    t.frame.root->SetActive(false);
    auto& model = t.frame.root->AddComponent<BikeModel>();
    model.bike = engine::Ref<kit::vehicles::BikeController>(t.controller);
    model.audio = engine::Ref<kit::vehicles::BikeAudio>(t.audio);
    Frame f = FromKit(t.frame, model, item, Vec3(0.0f));
    // The shortest exit distance of the four kinds: the rider is set down 1.2 to the side, against
    // 2.0 for the car and helicopter and 2.5 for the airplane.
    f.exitDistance = 1.2f;
    f.cameraDistance = 5.0f;
    f.tagHeight = 1.7f;
    return f;
}

Frame BuildAirplane(engine::World& world, const ItemData* item) {
    kit::vehicles::AirplaneTemplate t = kit::vehicles::CreateAirplane(world, Vec3(0.0f));
    t.frame.root->SetActive(false);
    auto& model = t.frame.root->AddComponent<AirplaneModel>();
    model.plane = engine::Ref<kit::vehicles::AirplaneController>(t.controller);
    // No offset: if the catalogue look is drawn at all, its part positions are used unchanged as
    // local ones.
    Frame f = FromKit(t.frame, model, item, Vec3(0.0f));
    f.exitDistance = 2.5f;
    f.cameraDistance = 14.0f;
    f.tagHeight = 2.4f;
    return f;
}

/// The occupancy components every kind carries, wired onto its frame; activates the root.
Object& Finish(Frame f, VehicleType type, const ItemData* item) {
    Object& root = *f.root;
    root.SetTag("Vehicle");
    // Without an item the vehicle keeps its builder's name and gets no item data or placement
    // piece; the occupancy and network parts below are added all the same.
    if (item != nullptr) {
        root.SetName(item->m_Name);
        root.AddComponent<ObjectData>(item->m_Id, item->m_Category);
        // The inventory places a vehicle as any item: its preview follows the view as a placement piece.
        root.AddComponent<PlacementPiece>(item->m_Piece);
    }
    auto& view = root.AddComponent<net::NetworkView>();
    // The driver seat goes with the view: a claim is asked of the view's controller, who referees.
    view.SetOwnershipOption(net::OwnershipOption::Request);
    // The layout differs by kind because it includes the kind's inputs, so type must match the
    // model the builder attached.
    view.SetStreamSchema(VehicleManager::Schema(type));
    root.AddComponent<RemoveBox>().root = engine::ObjectRef(root);

    auto& data = root.AddComponent<VehicleData>();
    data.type = type;
    // The height read next is a world position, so the root must not have moved since it was
    // built. For the car it comes to 0.46.
    data.cameraDistance = f.cameraDistance;
    // Every kind is built standing on the origin's ground.
    data.rootHeight = root.GetTransform().Position().y;
    auto& components = root.AddComponent<VehicleComponents>();
    // Filled for every kind, although the rider figure is shown on motorbikes.
    components.bikerSeat = engine::ObjectRef(f.driverSeat);
    components.cameraPivot = engine::ObjectRef(f.cameraPivot);
    components.exitPoint = engine::ObjectRef(f.exitPoint);
    components.vehicleData = engine::Ref<VehicleData>(data);
    components.enterTrigger = engine::ObjectRef(f.enterTrigger);
    // Added only now that the seat children exist, since the manager keeps one seat per direct
    // child of this object.
    if (f.passengers != nullptr) {
        components.passengersManager =
            engine::Ref<PassengersManager>(f.passengers->AddComponent<PassengersManager>());
    }
    for (engine::Collider* c : f.bodyColliders) {
        components.bodyCollider.emplace_back(c);
    }
    auto& manager = root.AddComponent<VehicleManager>();
    manager.vehicleComponents = engine::Ref<VehicleComponents>(components);
    manager.model = engine::Ref<VehicleModel>(f.model);
    manager.nickLabel = engine::Ref<NickLabel>(Tag(root, f.tagHeight));
    manager.exitDistance = f.exitDistance;
    // Manager and components refer to each other, so this half of the link has to wait until the
    // manager exists.
    components.vehicleManager = engine::Ref<VehicleManager>(manager);
    // Makes the manager the view's stream observer, whose OnSerializeView carries the inputs and
    // pose in the schema set above.
    view.AddObserved(manager);
    if (f.enterTrigger != nullptr) {
        f.enterTrigger->AddComponent<VehicleEnterTrigger>().vehicle = engine::Ref<VehicleManager>(manager);
    }
    // Kept last, so that the vehicle becomes active with all its references wired.
    root.SetActive(true);
    return root;
}

}  // namespace

// Keep the cases in step with BuildVehicle: RegisterVehicles dereferences that function's result
// on the strength of this check. The type may be cast from a catalogue number that matches no
// enumerator, which ends in false.
bool HasModel(VehicleType type) {
    switch (type) {
        case VehicleType::Car:
        case VehicleType::Moto:
        case VehicleType::Helicopter:
        case VehicleType::Airplane:
            return true;
    }
    return false;
}

// Each builder leaves an inactive root at the origin and Finish completes and activates it. The
// item may be null.
engine::Object* BuildVehicle(engine::World& world, VehicleType type, const ItemData* item) {
    switch (type) {
        case VehicleType::Car:
            return &Finish(BuildCar(world, item), type, item);
        case VehicleType::Moto:
            return &Finish(BuildBike(world, item), type, item);
        case VehicleType::Helicopter:
            return &Finish(BuildHelicopter(world, item), type, item);
        case VehicleType::Airplane:
            return &Finish(BuildAirplane(world, item), type, item);
    }
    return nullptr;
}

void RegisterVehicleRpcPolicies(net::NetworkClient& client) {
    // The driver owns the view, so only he can announce himself getting in or out.
    client.RegisterRpcPolicy({.method = "InAndOutEvent",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = net::RpcTargetOthers | net::RpcTargetPlayer,
                              .perSecond = 4,
                              .burst = 8});
    // A passenger never gains the view by taking a seat, so the sender cannot be limited to its
    // owner.
    client.RegisterRpcPolicy({.method = "InAndOutPassenger",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetOthers | net::RpcTargetPlayer,
                              .perSecond = 4,
                              .burst = 8});
    client.RegisterRpcPolicy({.method = "RequestSeatRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetMaster,
                              .perSecond = 2,
                              .burst = 4});
    // The limit is ten times that of a seat request, because the one master answers the requests
    // of all players.
    client.RegisterRpcPolicy({.method = "SeatGrantedRPC",
                              .senders = net::RpcSenders::Master,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 20,
                              .burst = 20});
}

int RegisterVehicles(engine::World& world) {
    // Comes before the catalogue check, so the policies are in place even when there is no
    // catalogue and the result is 0.
    RegisterVehicleRpcPolicies(net::GetNetwork(world));
    const std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    if (!db) {
        return 0;
    }
    int count = 0;
    for (const ItemCategory& category : db->Categories()) {
        for (const ItemData& item : category.Items()) {
            // Items that are no vehicles, or whose kind has no model, are skipped and keep their
            // existing template. The kind is read only after the optional is known to hold a
            // value.
            if (!item.m_Vehicle || !HasModel(static_cast<VehicleType>(*item.m_Vehicle))) {
                continue;
            }
            const auto type = static_cast<VehicleType>(*item.m_Vehicle);
            // The catalogue is shared and immutable: the builder keeps it, and so its item, alive.
            world.Templates().Register(
                item.ResourceName(),
                [db, type, it = &item](engine::World& w) -> Object& { return *BuildVehicle(w, type, it); });
            // Counts registrations, not distinct names: two items sharing a resource name add two.
            ++count;
        }
    }
    return count;
}

}  // namespace game
