// vehicle_manager.cpp -- occupancy, referee, exit search and the vehicle state stream.
#include "game/vehicles/vehicle_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "game/building/item_database.h"
#include "game/building/item_templates.h"
#include "game/character/health_manager.h"
#include "game/room/game_engine.h"
#include "game/room/nick_label.h"
#include "game/room/room_text.h"
#include "game/vehicles/vehicle_handlers.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Keeps the seats of a vehicle consistent across the room and streams its motion and controls. The
// driver seat is won through network ownership: the claimant requests it, the present controller
// checks him and transfers it, and the claimant then seats himself and tells the others. A
// passenger seat is reserved by the master and announced by the passenger once he sits. Whoever
// controls the vehicle writes pose and inputs to the stream; the other clients check them, replay
// the inputs on the model and blend the body toward the pose.
bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(engine::Quat q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

/// The player's character replica (or local character) in this world, or null.
engine::Object* CharacterOf(engine::World& world, std::int32_t actor) {
    // A player who takes a seat has his character network-destroyed, so null also stands for
    // "already seated somewhere", which MayBoard relies on. Inactive characters are passed over as
    // well.
    for (net::NetworkView* v : net::GetNetwork(world).Views()) {
        if (v->ResourceName() == "Character" && v->OwnerActorNr() == actor &&
            v->GetObject().ActiveInHierarchy()) {
            return &v->GetObject();
        }
    }
    return nullptr;
}

// The handlers sit on a child object of the game controller, hence the search through its
// children. A null engine gives null, so callers need to test just the result.
VehicleHandlers* HandlersOf(const GameEngine* engine) {
    return engine != nullptr ? engine->GetObject().GetComponentInChildren<VehicleHandlers>() : nullptr;
}

}  // namespace

// The list is gathered afresh from the network views on each call, so a vehicle without a view is
// not in it. The pointers are plain ones that keep nothing alive: use them at once and do not
// store them.
std::vector<VehicleManager*> AllVehicles(engine::World& world) {
    std::vector<VehicleManager*> out;
    for (net::NetworkView* v : net::GetNetwork(world).Views()) {
        if (VehicleManager* m = v->GetObject().GetComponent<VehicleManager>()) {
            out.push_back(m);
        }
    }
    return out;
}

// ---- enter trigger ----

namespace {

bool IsLocalCharacter(const engine::Collider& other) {
    const engine::Object& o = other.GetObject();
    if (o.Tag() == "Player") {
        return true;
    }
    // A limb's collider counts through the tag of its topmost ancestor. Tags on objects in between
    // are not looked at, so the character has to be the root of its hierarchy for its limbs to be
    // recognised.
    const engine::Transform* root = &o.GetTransform();
    while (root->Parent() != nullptr) {
        root = root->Parent();
    }
    return root->GetObject().Tag() == "Player";
}

}  // namespace

void VehicleEnterTrigger::OnTriggerEnter(engine::Collider& other) {
    VehicleManager* v = vehicle.Get();
    if (v == nullptr || !IsLocalCharacter(other)) {
        return;
    }
    // The character's limbs carry colliders of their own that swing in and out of the volume as he walks:
    // only his first collider in and his last one out count, or a hand leaving hides the buttons from a
    // player standing right at the vehicle.
    std::erase_if(m_inside, [&](const engine::Ref<engine::Collider>& c) { return !c || c.Get() == &other; });
    // The erase before this removes an earlier entry for the same collider along with dead
    // references, so a repeated enter event still leaves one entry. A size of 1 therefore means
    // that no other live collider of the character was inside.
    m_inside.emplace_back(other);
    if (m_inside.size() == 1) {
        GetWorld().GetLog().Info("Vehicle {}: the local character came within reach", v->GetObject().Name());
        v->OnEnterDetector();
    }
}

void VehicleEnterTrigger::OnTriggerExit(engine::Collider& other) {
    VehicleManager* v = vehicle.Get();
    if (v == nullptr || !IsLocalCharacter(other)) {
        return;
    }
    // The count from before the erase tells a real departure from a stray event: with nothing
    // inside, an exit reports nothing. If the list held just destroyed colliders, clearing them
    // out counts as leaving.
    const std::size_t before = m_inside.size();
    std::erase_if(m_inside, [&](const engine::Ref<engine::Collider>& c) { return !c || c.Get() == &other; });
    if (before > 0 && m_inside.empty()) {
        GetWorld().GetLog().Info("Vehicle {}: the local character went out of reach", v->GetObject().Name());
        v->OnExitDetector();
    }
}

// ---- passenger seats ----

void PassengerSeat::SetPlayer(std::int32_t actor, const std::string& nickname, bool nicklabel) {
    // Actor 0 stands for a free seat and clears the tag. For a real actor, nicklabel false leaves
    // the tag as it was but still records who sits here.
    NickLabel* label = nickLabel.Get();
    if (actor == 0) {
        if (label != nullptr) {
            label->labelText.clear();
            label->ownerActor = 0;
            label->SetEnabled(false);
        }
    } else if (nicklabel && label != nullptr) {
        label->labelText = nickname;
        label->ownerActor = actor;
        label->SetEnabled(true);
    }
    player = actor;
}

// Seats are the direct children that carry a PassengerSeat, numbered in child order. Those numbers
// travel in the RPCs, so the order has to be the same on the other clients. emptySeats is set here
// once and afterwards kept up by SitPassenger and EjectPassenger.
void PassengersManager::OnCreate() {
    seats.clear();
    for (engine::Transform* child : GetTransform().Children()) {
        if (PassengerSeat* seat = child->GetObject().GetComponent<PassengerSeat>()) {
            seat->SetPlayer(0, {}, true);  // free seats show no tag
            seats.emplace_back(seat);
        }
    }
    emptySeats = static_cast<int>(seats.size());
}

int PassengersManager::FirstFreeSeat() const {
    for (std::size_t i = 0; i < seats.size(); ++i) {
        if (const PassengerSeat* s = seats[i].Get(); s != nullptr && s->player == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Refuses a taken seat instead of replacing its occupant. The counter drops only when a seat
// really goes from free to taken: with three seats and one occupied, a success takes emptySeats
// from 2 to 1, and a refusal leaves it at 2.
bool PassengersManager::SitPassenger(std::int32_t actor, const std::string& nickname, int seat, bool nick) {
    if (seat < 0 || seat >= SeatCount() || actor == 0) {
        return false;
    }
    PassengerSeat* s = seats[static_cast<std::size_t>(seat)].Get();
    if (s == nullptr || s->player != 0) {
        return false;
    }
    s->SetPlayer(actor, nickname, nick);
    --emptySeats;
    return true;
}

void PassengersManager::EjectPassenger(int seat) {
    if (seat < 0 || seat >= SeatCount()) {
        return;
    }
    // A seat that is already free is left alone, so a departure applied twice does not push
    // emptySeats above the real number of free seats.
    if (PassengerSeat* s = seats[static_cast<std::size_t>(seat)].Get(); s != nullptr && s->player != 0) {
        s->SetPlayer(0, {}, true);
        ++emptySeats;
    }
}

bool PassengersManager::EjectPassengerActor(std::int32_t actor) {
    const int seat = SeatOf(actor);
    if (seat < 0) {
        return false;
    }
    EjectPassenger(seat);
    return true;
}

int PassengersManager::SeatOf(std::int32_t actor) const {
    // Free seats hold 0 as their player, so without this test a search for actor 0 would report
    // the first free seat as his.
    if (actor == 0) {
        return -1;
    }
    for (std::size_t i = 0; i < seats.size(); ++i) {
        if (const PassengerSeat* s = seats[i].Get(); s != nullptr && s->player == actor) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- vehicle manager ----

net::StreamSchema VehicleManager::Schema(VehicleType type) {
    using F = net::PackedField;
    // The list has to match, in order and type, what OnSerializeView writes and reads for the same
    // kind. Four pose fields come first, then the controls: seven fields in total for a car, seven
    // for a motorbike with a bool at the end, nine for an airplane or helicopter.
    net::StreamSchema schema;
    schema.fields = {F::Position, F::Rotation, F::Velocity, F::SlowVelocity};
    switch (type) {
        case VehicleType::Car:
            schema.fields.insert(schema.fields.end(), {F::Float, F::Float, F::Float});
            break;
        case VehicleType::Moto:
            schema.fields.insert(schema.fields.end(), {F::Float, F::Float, F::Bool});
            break;
        case VehicleType::Airplane:
        case VehicleType::Helicopter:
            schema.fields.insert(schema.fields.end(), {F::Float, F::Float, F::Float, F::Float, F::Float});
            break;
    }
    return schema;
}

net::NetworkView* VehicleManager::View() const {
    return GetObject().GetComponent<net::NetworkView>();
}

net::NetworkClient& VehicleManager::Network() const {
    return net::GetNetwork(GetWorld());
}

double VehicleManager::Now() const {
    return GetWorld().GetTime().TimeSinceStart();
}

bool VehicleManager::inMyControl() const {
    const net::NetworkClient& client = Network();
    const net::NetworkView* view = View();
    // Offline there is no owner to compare with, so the local player controls the vehicle. In a
    // room he must own it himself; being the master of an unowned vehicle is not enough.
    if (client.OfflineMode()) {
        return true;
    }
    return view != nullptr && client.InRoom() && view->OwnerActorNr() == client.LocalActorNumber();
}

PassengersManager* VehicleManager::Passengers() const {
    const VehicleComponents* c = vehicleComponents.Get();
    return c != nullptr ? c->passengersManager.Get() : nullptr;
}

int VehicleManager::EmptySeats() const {
    const PassengersManager* p = Passengers();
    return p != nullptr ? p->emptySeats : 0;
}

engine::Object* VehicleManager::ExitPointObject() const {
    const VehicleComponents* c = vehicleComponents.Get();
    return c != nullptr ? c->exitPoint.Get() : nullptr;
}

void VehicleManager::OnCreate() {
    if (!gameEngine) {
        gameEngine = engine::Ref<GameEngine>(FindGameEngine(GetWorld()));
    }
    if (const VehicleComponents* c = vehicleComponents.Get()) {
        if (const VehicleData* data = c->vehicleData.Get()) {
            vehType = data->type;
        }
    }
    // The names registered here are the strings the RPC calls below send, so renaming one means
    // changing both places. The handlers check the sender themselves, since any client's call may
    // reach them.
    if (net::NetworkView* view = View()) {
        view->RegisterRpc("InAndOutEvent", *this, &VehicleManager::InAndOutEvent);
        view->RegisterRpc("InAndOutPassenger", *this, &VehicleManager::InAndOutPassenger);
        view->RegisterRpc("RequestSeatRPC", *this, &VehicleManager::RequestSeatRPC);
        view->RegisterRpc("SeatGrantedRPC", *this, &VehicleManager::SeatGrantedRPC);
    }
    if (NickLabel* label = nickLabel.Get()) {
        label->SetEnabled(false);
    }
    ResetPoseTarget();
    if (VehicleModel* m = model.Get()) {
        m->Park();
    }
}

void VehicleManager::OnStart() {
    // Placement puts the root at the ground point; the body stands on its wheels above it.
    const net::NetworkView* view = View();
    const VehicleComponents* c = vehicleComponents.Get();
    const VehicleData* data = c != nullptr ? c->vehicleData.Get() : nullptr;
    // Only a vehicle spawned over the network with a root height is stood on the ground; one that
    // belongs to the scene keeps its placed pose.
    if (view != nullptr && view->IsInstantiated() && data != nullptr && data->rootHeight > 0.0f) {
        // Stand it on the ground below, whether it came at a ground point (placement) or at the pose it had
        // (a saved map): the ground under the raised root decides.
        engine::Transform& t = GetTransform();
        const engine::Vec3 up(0.0f, 1.0f, 0.0f);
        engine::QueryFilter filter;
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        // With a rootHeight of 1 the ray starts 1.5 above the root and is 3 long, so it ends 1.5
        // below. That reaches the ground both when the root lies on it and when the root already
        // stands 1 above it.
        const engine::Vec3 from = t.Position() + up * (data->rootHeight + 0.5f);
        // Its own colliders may not have joined its body yet on the first frame: they are skipped by hand.
        const auto own = [&t](const engine::RaycastHit& hit) {
            for (const engine::Transform* p = hit.collider != nullptr ? &hit.collider->GetTransform()
                                                                      : nullptr;
                 p != nullptr; p = p->Parent()) {
                if (p == &t) {
                    return true;
                }
            }
            return false;
        };
        // The first hit that is not the vehicle's own decides the height, which relies on the hits
        // being ordered from the nearest on. With no such hit the vehicle stays where it is.
        for (const engine::RaycastHit& hit :
             engine::GetPhysics(GetWorld()).RaycastAll(from, -up, data->rootHeight * 2.0f + 1.0f, filter)) {
            if (!own(hit)) {
                t.SetPosition(hit.point + up * data->rootHeight);
                ResetPoseTarget();
                break;
            }
        }
    }
    // Called for what it stores: the exit point's offset from the root is remembered now, while
    // the exit point object still exists, for searches made during teardown.
    CurrentExitFrame();
}

void VehicleManager::OnDestroy() {
    if (engine::Object* figure = driver.Get()) {
        GetWorld().Destroy(*figure);
    }
    GameEngine* engine = gameEngine.Get();
    // HandlersOf returns null for a null engine, so the one test below covers both and engine may
    // be followed after it.
    VehicleHandlers* handlers = HandlersOf(engine);
    if (handlers == nullptr) {
        return;
    }
    // Whoever sits here is put out beside the vehicle, never left without a character.
    if (engine->selectedVehicle.Get() == &GetObject() && (LocalInVehicle || LocalPassenger)) {
        handlers->ForceOut(*this);
    }
    handlers->LeaveVehicleTrigger(*this);
}

// ---- claims and the referee ----

bool VehicleManager::ClaimDriverSeat() {
    net::NetworkView* view = View();
    // A pending claim of either kind blocks both claim methods on this vehicle, so the local
    // player cannot be granted its driver seat and a passenger seat at the same time.
    if (view == nullptr || RemoteInVehicle || LocalInVehicle || m_driverClaim || m_seatClaim) {
        return false;
    }
    if (!view->RequestOwnership()) {
        return false;
    }
    // The claim has to be set before the shortcut below calls OnOwnershipTransferred, because a
    // transfer that finds no claim is taken as somebody else's business and seats nobody.
    m_driverClaim = Claim{Now()};
    if (view->OwnerActorNr() == Network().LocalActorNumber() && Network().InRoom()) {
        // Already ours (a vehicle this player placed in private building mode and nobody drives).
        OnOwnershipTransferred(*view, view->OwnerActorNr());
    }
    return true;
}

bool VehicleManager::ClaimPassengerSeat() {
    net::NetworkView* view = View();
    if (view == nullptr || Passengers() == nullptr || EmptySeats() <= 0 || LocalPassenger || LocalInVehicle ||
        m_seatClaim || m_driverClaim) {
        return false;
    }
    if (!view->RPC("RequestSeatRPC", net::RpcTargets::MasterClient)) {
        return false;
    }
    // The claim is recorded once the request is on its way, and OnFrame drops it after
    // ClaimTimeout. A grant that arrives later finds no claim and is ignored, so the player is not
    // pulled into a seat he has stopped waiting for.
    m_seatClaim = Claim{Now()};
    return true;
}

bool VehicleManager::MayBoard(std::int32_t actor) const {
    engine::World& world = GetWorld();
    if (actor == 0 || Network().FindPlayer(actor) == nullptr) {
        return false;
    }
    engine::Object* character = CharacterOf(world, actor);
    if (character == nullptr) {
        return false;  // already seated somewhere, or not spawned
    }
    if (const HealthManager* h = character->GetComponent<HealthManager>(); h != nullptr && !h->IsAlive()) {
        return false;
    }
    // The search covers the room's vehicles and not just this one. A player who was granted a seat
    // keeps his character until he sits down, so the character test alone would let him collect a
    // second seat elsewhere in the meantime.
    for (const VehicleManager* v : AllVehicles(world)) {
        const net::NetworkView* view = v->View();
        const bool drives = (v->RemoteInVehicle && v->driverID == actor) ||
                            (v->m_driverGrant && v->m_driverGrant->actor == actor) ||
                            (view != nullptr && view->OwnerActorNr() == actor && v->RemoteInVehicle);
        const PassengersManager* p = v->Passengers();
        const bool sits = p != nullptr && p->SeatOf(actor) >= 0;
        const bool granted = std::any_of(v->m_seatGrants.begin(), v->m_seatGrants.end(),
                                         [actor](const Grant& g) { return g.actor == actor; });
        if (drives || sits || granted) {
            return false;
        }
    }
    return true;
}

void VehicleManager::OnOwnershipRequest(net::NetworkView& view, const net::RoomPlayer& requester) {
    if (&view.GetObject() != &GetObject()) {
        return;
    }
    engine::Log& log = GetWorld().GetLog();
    const std::int32_t local = Network().LocalActorNumber();
    // The controller referees: the seat is free only while nobody drives and no grant is on its way.
    const bool free = !LocalInVehicle && !RemoteInVehicle &&
                      (view.OwnerActorNr() == 0 || view.OwnerActorNr() == local) && !m_driverGrant;
    if (!free || !MayBoard(requester.actorNumber)) {
        log.Info("Vehicle {}: driver seat refused to actor {}", view.ViewId(), requester.actorNumber);
        return;
    }
    if (view.TransferOwnership(requester.actorNumber)) {
        // Until the transfer is reported the owner still looks unchanged, and a second request
        // would pass the test above. The grant holds the seat for that time;
        // OnOwnershipTransferred clears it, or OnFrame does after twice ClaimTimeout.
        m_driverGrant = Grant{requester.actorNumber, -1, Now()};
    }
}

void VehicleManager::OnOwnershipTransferred(net::NetworkView& view, std::int32_t /*previousOwner*/) {
    if (&view.GetObject() != &GetObject()) {
        return;
    }
    m_driverGrant.reset();
    // The old pose target came from the previous controller, so it is dropped and the body is not
    // pulled until the new one has sent a state.
    ResetPoseTarget();
    const std::int32_t local = Network().LocalActorNumber();
    // Without a claim the transfer matters here just to a local driver who has lost the vehicle.
    // With one, the new owner settles it: the local actor has won and gets seated, another actor
    // means the claim is lost. The claim ends in both cases.
    if (!m_driverClaim) {
        if (LocalInVehicle && view.OwnerActorNr() != local) {
            // Somebody took the vehicle from under the local driver (the master may): he gets out.
            if (VehicleHandlers* h = HandlersOf(gameEngine.Get())) {
                h->ForceOut(*this);
            }
        }
        return;
    }
    if (view.OwnerActorNr() != local) {
        // Another claim won: the local player stays on foot.
        m_driverClaim.reset();
        return;
    }
    m_driverClaim.reset();
    VehicleHandlers* handlers = HandlersOf(gameEngine.Get());
    if (handlers == nullptr || !handlers->CompleteDriverEntry(*this)) {
        // The character died or went while waiting: the vehicle goes back to the room.
        view.TransferOwnership(0);
    }
}

void VehicleManager::RequestSeatRPC(const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    net::NetworkView* view = View();
    PassengersManager* seats = Passengers();
    if (!Network().IsMasterClient() || view == nullptr) {
        log.Warning("RequestSeatRPC from actor {} dropped: this client is not the master", info.senderActor);
        return;
    }
    if (info.sender == nullptr || seats == nullptr || !MayBoard(info.senderActor)) {
        log.Info("Vehicle {}: passenger seat refused to actor {}", view->ViewId(), info.senderActor);
        return;
    }
    const double now = Now();
    // A reservation lasts twice ClaimTimeout, longer than the requester himself waits for his
    // answer, so his seat is not offered to another player while he could still take it.
    std::erase_if(m_seatGrants, [now](const Grant& g) { return now - g.since > ClaimTimeout * 2.0; });
    int seat = -1;
    // A seat is open when nobody sits in it and no grant reserves it. With seat 0 occupied and
    // seat 1 reserved, the search gives seat 2; with two seats in total it gives -1 and the
    // request is refused.
    for (int i = 0; i < seats->SeatCount() && seat < 0; ++i) {
        const PassengerSeat* s = seats->seats[static_cast<std::size_t>(i)].Get();
        const bool reserved = std::any_of(m_seatGrants.begin(), m_seatGrants.end(),
                                          [i](const Grant& g) { return g.seat == i; });
        if (s != nullptr && s->player == 0 && !reserved) {
            seat = i;
        }
    }
    if (seat < 0) {
        log.Info("Vehicle {}: no free seat for actor {}", view->ViewId(), info.senderActor);
        return;
    }
    // This is a reservation, not an occupant: the seat itself is filled on this client when the
    // passenger's InAndOutPassenger arrives, and that also removes the grant.
    m_seatGrants.push_back(Grant{info.senderActor, seat, now});
    view->RPC("SeatGrantedRPC", *info.sender, seat);
}

void VehicleManager::SeatGrantedRPC(int seat, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    if (info.senderActor != Network().MasterActorNumber()) {
        log.Warning("SeatGrantedRPC from actor {} dropped: not the master", info.senderActor);
        return;
    }
    PassengersManager* seats = Passengers();
    // The seat number came over the network and is later used as an index, so it is checked
    // against this client's own seats. A missing claim means the wait had already timed out or no
    // seat was asked for here.
    if (!m_seatClaim || seats == nullptr || seat < 0 || seat >= seats->SeatCount()) {
        log.Warning("SeatGrantedRPC for seat {} dropped: no claim or no such seat", seat);
        return;
    }
    m_seatClaim.reset();
    if (VehicleHandlers* handlers = HandlersOf(gameEngine.Get())) {
        handlers->CompletePassengerEntry(*this, seat);
    }
}

// ---- local side ----

void VehicleManager::EnterRPC() {
    // Local state is set directly because InAndOutEvent ignores the local actor and the message
    // goes to the others. They accept an entry from the vehicle's owner alone, so ownership must
    // have arrived before this is called.
    LocalInVehicle = true;
    if (GameEngine* engine = gameEngine.Get()) {
        if (engine::Object* buttons = engine->enterButtons.Get()) {
            buttons->SetActive(false);
        }
    }
    if (net::NetworkView* view = View()) {
        view->RPC("InAndOutEvent", net::RpcTargets::Others, true);
    }
}

void VehicleManager::ExitRPC() {
    LocalInVehicle = false;
    if (net::NetworkView* view = View()) {
        // Said while still the owner, so the server lets it through; then the room gets the vehicle back.
        view->RPC("InAndOutEvent", net::RpcTargets::Others, false);
        // If another player has already become the owner, as when the vehicle was taken from under
        // the driver, it must not be handed to the room, since that would take it from him.
        if (view->OwnerActorNr() == Network().LocalActorNumber()) {
            view->TransferOwnership(0);
        }
    }
    ResetPoseTarget();
}

void VehicleManager::EnterPassenger(int seat) {
    LocalPassengerSeat = seat;
    LocalPassenger = true;
    if (net::NetworkView* view = View()) {
        view->RPC("InAndOutPassenger", net::RpcTargets::Others, true, seat);
    }
}

void VehicleManager::ExitPassenger() {
    LocalPassenger = false;
    if (PassengersManager* p = Passengers()) {
        p->EjectPassenger(LocalPassengerSeat);
    }
    if (net::NetworkView* view = View()) {
        view->RPC("InAndOutPassenger", net::RpcTargets::Others, false, LocalPassengerSeat);
    }
    // Reset last, because both the ejection and the message above still need the seat number.
    LocalPassengerSeat = -1;
}

// ---- remote events ----

void VehicleManager::InAndOutEvent(bool GetIn, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkView* view = View();
    if (view == nullptr || info.sender == nullptr || info.senderActor == Network().LocalActorNumber()) {
        log.Warning("InAndOutEvent from actor {} dropped: unknown sender", info.senderActor);
        return;
    }
    // Entering is said by the new owner, leaving by the driver in the seat.
    const bool obeyed =
        GetIn ? view->OwnerActorNr() == info.senderActor : RemoteInVehicle && driverID == info.senderActor;
    if (!obeyed) {
        log.Warning("InAndOutEvent({}) from actor {} dropped: not the vehicle's {}", GetIn, info.senderActor,
                    GetIn ? "owner" : "driver");
        return;
    }
    RemoteInVehicle = GetIn;
    // On leaving, this keeps the number of the driver who got out, so driverID means something
    // only together with RemoteInVehicle.
    driverID = info.senderActor;
    if (PassengersManager* p = Passengers(); p != nullptr && GetIn) {
        p->EjectPassengerActor(info.senderActor);  // one seat per player
    }
    if (NickLabel* label = nickLabel.Get()) {
        label->labelText = StripMarkup(info.sender->nickname);
        label->ownerActor = GetIn ? info.senderActor : 0;
        label->SetEnabled(GetIn);
    }
    SetBiker(GetIn, info.senderActor);
    SetSound(GetIn);
    if (GetIn) {
        // Another player now drives, so a claim still waiting here is lost and is dropped without
        // waiting for its timeout.
        m_driverClaim.reset();
    }
    ShowEnterTrigger();
    SelectedVehicleCheck();
}

void VehicleManager::InAndOutPassenger(bool GetIn, int seat, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    PassengersManager* seats = Passengers();
    if (info.sender == nullptr || info.senderActor == Network().LocalActorNumber()) {
        log.Warning("InAndOutPassenger from actor {} dropped: unknown sender", info.senderActor);
        return;
    }
    // A leaving passenger is matched by his actor number; only a seat taken must be one that exists.
    if (seats == nullptr || (GetIn && (seat < 0 || seat >= seats->SeatCount()))) {
        log.Warning("InAndOutPassenger from actor {} dropped: seat {} out of range", info.senderActor, seat);
        return;
    }
    if (GetIn) {
        const bool drives = RemoteInVehicle && driverID == info.senderActor;
        // The tests run from left to right, and SitPassenger, which changes the seat, comes last:
        // it is reached only by a player who neither drives this vehicle nor already sits in it.
        if (drives || seats->SeatOf(info.senderActor) >= 0 ||
            !seats->SitPassenger(info.senderActor, StripMarkup(info.sender->nickname), seat, true)) {
            log.Warning("InAndOutPassenger from actor {} dropped: seat {} taken or already seated",
                        info.senderActor, seat);
            return;
        }
        // The reservation has turned into an occupant. Left behind, it would make MayBoard refuse
        // this player after he got out again.
        std::erase_if(m_seatGrants, [&](const Grant& g) { return g.actor == info.senderActor; });
    } else if (!seats->EjectPassengerActor(info.senderActor)) {
        log.Warning("InAndOutPassenger from actor {} dropped: not seated here", info.senderActor);
        return;
    }
    ShowEnterTrigger();
    SelectedVehicleCheck();
}

void VehicleManager::OutEvent() {
    // Does the clean-up of a driver's exit for one who left the room and so cannot announce it
    // himself.
    RemoteInVehicle = false;
    driverID = -1;
    if (NickLabel* label = nickLabel.Get()) {
        label->labelText.clear();
        label->ownerActor = 0;
        label->SetEnabled(false);
    }
    SetBiker(false, 0);
    SetSound(false);
    ShowEnterTrigger();
    SelectedVehicleCheck();
}

void VehicleManager::ShowEnterTrigger() {
    const VehicleComponents* c = vehicleComponents.Get();
    if (engine::Object* trigger = c != nullptr ? c->enterTrigger.Get() : nullptr) {
        // The trigger stays while some seat can still be taken. A driven vehicle with one free
        // passenger seat keeps it, and loses it when that seat fills. A vehicle without passenger
        // seats reports 0 empty ones, so there the driver seat alone decides.
        trigger->SetActive(EmptySeats() > 0 || !RemoteInVehicle);
    }
}

void VehicleManager::SelectedVehicleCheck() {
    // The enter panel may be offering a seat that has just changed hands, so the offer for this
    // vehicle is withdrawn. OnExitDetector ignores the call while the local player sits inside.
    if (const GameEngine* engine = gameEngine.Get();
        engine != nullptr && engine->selectedVehicle.Get() == &GetObject()) {
        OnExitDetector();
    }
}

void VehicleManager::OnEnterDetector() {
    if (isPlayerIn()) {
        return;
    }
    if (VehicleHandlers* h = HandlersOf(gameEngine.Get())) {
        h->SetEnterVehicle(this);
    }
}

void VehicleManager::OnExitDetector() {
    if (LocalInVehicle || LocalPassenger) {
        return;
    }
    if (VehicleHandlers* h = HandlersOf(gameEngine.Get())) {
        h->LeaveVehicleTrigger(*this);
    }
}

void VehicleManager::SetSound(bool on) {
    if (VehicleModel* m = model.Get()) {
        m->SetSound(on);
    }
}

namespace {

/// Turns one limb of the figure about its joint: the part hangs from joint (figure space) along -y, turned
/// about x by degrees (negative swings it forward).
void Swing(engine::Object& figure, int index, const PartData& part, engine::Vec3 joint, float degrees) {
    engine::Transform* t = figure.GetTransform().Find("Part " + std::to_string(index));
    if (t == nullptr) {
        return;
    }
    const engine::Quat turn = engine::math::Euler(engine::Vec3(degrees, 0.0f, 0.0f));
    t->SetLocalRotation(turn);
    // The offset from the joint to the part's centre is turned along with the part, so the limb
    // stays attached. A leg centred 0.4 below the hip and turned by -55 degrees ends about 0.23
    // below it and 0.33 in front.
    t->SetLocalPosition(joint + turn * (part.position - joint));
}

}  // namespace

void SeatRider(engine::Object& figure, const SkinLook& look) {
    // FigureParts' order: shoes 0 and 1, legs 2 and 3, torso 4, arms 5 and 6, then the head.
    const std::vector<PartData> parts = FigureParts(look);
    // Indices up to 6 are used below, so a figure with fewer parts is left in its standing pose.
    if (parts.size() < 7) {
        return;
    }
    // The joint is the upper end of the limb, its centre plus half its height: a leg centred at
    // 0.5 and 0.6 tall has its hip at 0.8.
    const float hipY = parts[2].position.y + parts[2].size.y * 0.5f;
    const float shoulderY = parts[5].position.y + parts[5].size.y * 0.5f;
    constexpr float LegForward = -55.0f;
    constexpr float ArmForward = -65.0f;
    for (int side = 0; side < 2; ++side) {
        const PartData& leg = parts[static_cast<std::size_t>(2 + side)];
        const engine::Vec3 hip(leg.position.x, hipY, 0.0f);
        Swing(figure, 2 + side, leg, hip, LegForward);
        // The shoe turns about the hip by the leg's own angle, not about its own centre, so it
        // stays at the end of the leg.
        Swing(figure, side, parts[static_cast<std::size_t>(side)], hip, LegForward);
        const PartData& arm = parts[static_cast<std::size_t>(5 + side)];
        Swing(figure, 5 + side, arm, engine::Vec3(arm.position.x, shoulderY, 0.0f), ArmForward);
    }
    // The hips, not the soles, rest on the seat.
    engine::Transform& t = figure.GetTransform();
    // hipY is in the figure's units and the local position in the seat's, hence the scale: a hip
    // at 0.8 with a scale of 0.5 lowers the figure by 0.4. The caller must therefore set the scale
    // before seating the figure.
    t.SetLocalPosition(engine::Vec3(0.0f, -hipY * t.LocalScale().y, 0.0f));
}

void VehicleManager::SetBiker(bool isOn, std::int32_t actor) {
    engine::World& world = GetWorld();
    // The old figure goes first, whatever follows. A repeated entry event then cannot leave two
    // riders on the seat, and switching the rider off needs nothing beyond this.
    if (engine::Object* figure = driver.Get()) {
        world.Destroy(*figure);
    }
    driver = {};
    const VehicleComponents* c = vehicleComponents.Get();
    engine::Object* seat = c != nullptr ? c->bikerSeat.Get() : nullptr;
    const net::RoomPlayer* player = Network().FindPlayer(actor);
    if (!isOn || vehType != VehicleType::Moto || seat == nullptr || player == nullptr) {
        return;
    }
    const net::Value* value = player->customProperties.Find("skin");
    const auto skin = value != nullptr ? net::FromValue<std::int32_t>(*value) : std::nullopt;
    // The skin number comes from the player's room properties and may be missing, of another type
    // or negative. The motorbike is then driven without a visible rider; his seat state is not
    // affected.
    if (!skin || *skin < 0) {
        return;
    }
    const std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    const ItemData* item = db ? db->FindSkin(*skin) : nullptr;
    if (item == nullptr || item->m_WorldObject.empty()) {
        world.GetLog().Warning("Vehicle: no figure for skin {} of actor {}", *skin, actor);
        return;
    }
    engine::Object* figure =
        world.Templates().Instantiate(world, item->m_WorldObject, engine::Vec3(0.0f), engine::math::Identity);
    if (figure == nullptr) {
        return;
    }
    engine::Transform& t = figure->GetTransform();
    t.SetParent(&seat->GetTransform(), false);
    t.SetLocalPosition(engine::Vec3(0.0f));
    t.SetLocalRotation(engine::math::Identity);
    t.SetLocalScale(t.LocalScale() / 1.4f);
    if (item->m_Skin) {
        SeatRider(*figure, *item->m_Skin);
    }
    // The rider is for show: on this layer his parts are passed over by raycasts that leave the
    // layer out. Only the direct children are moved to it, not the figure's root.
    for (engine::Transform* child : t.Children()) {
        child->GetObject().SetLayer(engine::IgnoreRaycastLayer);
    }
    driver = engine::ObjectRef(*figure);
}

void VehicleManager::SetBodyLayer(int layer) {
    if (const VehicleComponents* c = vehicleComponents.Get()) {
        for (const auto& ref : c->bodyCollider) {
            if (engine::Collider* collider = ref.Get()) {
                collider->GetObject().SetLayer(layer);
            }
        }
    }
}

// ---- exit search ----

VehicleManager::ExitFrame VehicleManager::CurrentExitFrame() {
    const engine::Transform& root = GetTransform();
    if (const engine::Object* exit = ExitPointObject()) {
        // Kept relative to the root, so the search still works while the vehicle is being taken apart.
        m_exitLocalPosition = root.InverseTransformPoint(exit->GetTransform().Position());
        m_exitLocalRotation = engine::math::Inverse(root.Rotation()) * exit->GetTransform().Rotation();
    }
    // With the exit point gone, the offset stored by an earlier call is applied to the root's
    // present pose. That is why OnStart makes one call in advance.
    return {root.TransformPoint(m_exitLocalPosition), root.Rotation() * m_exitLocalRotation};
}

engine::Vec3 VehicleManager::GetExitPoint(bool driverSide) {
    // The returned point counts only when CanExitNow is true; the zero vector at the end means
    // that no side was free. With an exitDistance of 2, a driver is tried 2 units along the exit
    // frame's -x and then along +x, a passenger along +x alone.
    CanExitNow = false;
    const ExitFrame frame = CurrentExitFrame();
    engine::PhysicsWorld& physics = engine::GetPhysics(GetWorld());
    engine::QueryFilter filter;
    filter.layerMask = m_CheckMask;
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    const float s = driverSide ? 1.0f : -1.0f;
    const engine::Vec3 p = frame.position;
    const engine::Vec3 target = p + frame.rotation * (engine::Vec3(-1.0f, 0.0f, 0.0f) * exitDistance * s);
    const engine::Vec3 toTarget = target - p;
    // A zero distance counts as blocked before the ray is cast, because normalising a zero vector
    // gives no usable direction.
    bool blocked = glm::length(toTarget) <= 0.0f ||
                   physics.Raycast(p, glm::normalize(toTarget), std::abs(exitDistance), filter).has_value();
    if (!blocked) {
        // Ground is looked for up to 1 unit below the target. Finding none does not rule the place
        // out: the point 1 below is taken, so a target at height 5 with nothing under it gives
        // height 4.
        const auto ground = physics.Raycast(target, engine::Vec3(0.0f, -1.0f, 0.0f), 1.0f, filter);
        if (!ground) {
            CanExitNow = true;
            return target + engine::Vec3(0.0f, -1.0f, 0.0f);
        }
        // Cast from just above the ground point, so the ground itself does not count as the obstacle.
        const engine::Vec3 above = ground->point + engine::Vec3(0.0f, 0.02f, 0.0f);
        // The headroom ray runs from 0.02 to 1.50 above the ground point. Anything it meets there,
        // such as a low roof, makes this side unusable.
        if (!physics.Raycast(above, engine::Vec3(0.0f, 1.0f, 0.0f), 1.48f, filter)) {
            CanExitNow = true;
            return ground->point;
        }
    }
    // The second call passes false and so cannot recurse again, which ends the search after two
    // sides at most.
    if (driverSide) {
        return GetExitPoint(false);
    }
    return engine::Vec3(0.0f);
}

// ---- late joiners and leavers ----

void VehicleManager::OnPlayerEnteredRoom(const net::RoomPlayer& player) {
    net::NetworkView* view = View();
    if (view == nullptr) {
        return;
    }
    // The entry messages went to the players present at the time, so a newcomer has to be told
    // again. Each occupant speaks for himself, because receivers credit the seat to the sender of
    // the message.
    if (LocalInVehicle && view->OwnerActorNr() == Network().LocalActorNumber()) {
        view->RPC("InAndOutEvent", player, true);
    } else if (LocalPassenger) {
        view->RPC("InAndOutPassenger", player, true, LocalPassengerSeat);
    }
}

void VehicleManager::OnPlayerLeftRoom(const net::RoomPlayer& player) {
    if (RemoteInVehicle && driverID == player.actorNumber) {
        OutEvent();
    }
    if (PassengersManager* p = Passengers(); p != nullptr && p->EjectPassengerActor(player.actorNumber)) {
        ShowEnterTrigger();
        SelectedVehicleCheck();
    }
    // The leaver's reservations are released at once, so his seat does not stay blocked until they
    // expire.
    std::erase_if(m_seatGrants, [&](const Grant& g) { return g.actor == player.actorNumber; });
    if (m_driverGrant && m_driverGrant->actor == player.actorNumber) {
        m_driverGrant.reset();
    }
}

void VehicleManager::OnMasterClientSwitched(const net::RoomPlayer& /*newMaster*/) {
    // The master also streams the vehicles that have no owner, so the old pose target is dropped
    // until the new master sends one. Seat grants exist only on the client that issued them as
    // master, and ones from an earlier term must not block seats now.
    ResetPoseTarget();
    m_seatGrants.clear();
}

// ---- per frame: claims time out, controls are read or replayed ----

void VehicleManager::OnFrame() {
    const double now = Now();
    if (m_driverClaim && now - m_driverClaim->since > ClaimTimeout) {
        GetWorld().GetLog().Info("Vehicle: driver seat claim timed out");
        m_driverClaim.reset();
    }
    if (m_seatClaim && now - m_seatClaim->since > ClaimTimeout) {
        GetWorld().GetLog().Info("Vehicle: passenger seat claim timed out");
        m_seatClaim.reset();
    }
    // Twice the claimant's own waiting time, so the controller does not offer the seat to another
    // player while the first may still be seated.
    if (m_driverGrant && now - m_driverGrant->since > ClaimTimeout * 2.0) {
        m_driverGrant.reset();
    }
    ReplayControls();
}

void VehicleManager::ReplayControls() {
    VehicleModel* m = model.Get();
    if (m == nullptr) {
        return;
    }
    // The local driver's inputs are read into sync, from where the stream sends them; another
    // driver's go from sync to the model. An empty vehicle is parked every frame, so the last
    // input received cannot keep it moving.
    if (isPlayerIn()) {
        sync = m->Read();
    } else if (LocalInVehicle || RemoteInVehicle) {
        m->Write(sync);
    } else {
        m->Park();
    }
}

// ---- state stream ----

void VehicleManager::OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) {
    engine::Rigidbody* body = GetObject().GetComponent<engine::Rigidbody>();
    if (stream.IsWriting()) {
        if (body == nullptr) {
            return;
        }
        // The order and types written here are those of Schema and of the reading half below. A
        // change to one of the three has to be made in the others too.
        stream.SendNext(body->Position());
        stream.SendNext(body->Rotation());
        stream.SendNext(body->Velocity());
        stream.SendNext(body->AngularVelocity());
        switch (vehType) {
            case VehicleType::Car:
                stream.SendNext(sync.syncSteerInput);
                stream.SendNext(sync.syncAccelInput);
                stream.SendNext(sync.syncBrakeInput);
                break;
            case VehicleType::Moto:
                stream.SendNext(sync.syncSteerInput);
                stream.SendNext(sync.syncAccelInput);
                stream.SendNext(sync.motoBrakeInput);
                break;
            case VehicleType::Airplane:
            case VehicleType::Helicopter:
                stream.SendNext(sync.horizontal);
                stream.SendNext(sync.vertical);
                stream.SendNext(sync.throttle);
                stream.SendNext(sync.turn);
                stream.SendNext(sync.engineForce);
                break;
        }
        return;
    }
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkView* view = View();
    if (view != nullptr) {
        const net::NetworkClient& client = Network();
        // A vehicle without an owner is controlled by the master, so his states count then. A
        // state from anybody else, for instance a previous owner's last one still on its way, is
        // dropped before a field is read.
        const std::int32_t controller =
            view->Owner() != nullptr ? view->OwnerActorNr() : client.MasterActorNumber();
        if (info.senderActor != controller) {
            log.Warning("Vehicle: state from actor {}, who does not control view {}", info.senderActor,
                        view->ViewId());
            return;
        }
    }
    auto position = stream.ReceiveNext<engine::Vec3>();
    auto rotation = stream.ReceiveNext<engine::Quat>();
    auto velocity = stream.ReceiveNext<engine::Vec3>();
    auto angular = stream.ReceiveNext<engine::Vec3>();
    // Reading goes into a copy, so a refused state leaves sync untouched. Starting from sync also
    // keeps the fields that this kind of vehicle does not stream.
    VehicleInputs in = sync;
    bool ok = position && rotation && velocity && angular;
    const auto readFloat = [&](float& out) {
        if (auto v = stream.ReceiveNext<float>()) {
            out = *v;
        } else {
            ok = false;
        }
    };
    switch (vehType) {
        case VehicleType::Car:
            readFloat(in.syncSteerInput);
            readFloat(in.syncAccelInput);
            readFloat(in.syncBrakeInput);
            break;
        case VehicleType::Moto:
            readFloat(in.syncSteerInput);
            readFloat(in.syncAccelInput);
            if (auto b = stream.ReceiveNext<bool>()) {
                in.motoBrakeInput = *b;
            } else {
                ok = false;
            }
            break;
        case VehicleType::Airplane:
        case VehicleType::Helicopter:
            readFloat(in.horizontal);
            readFloat(in.vertical);
            readFloat(in.throttle);
            readFloat(in.turn);
            readFloat(in.engineForce);
            break;
    }
    if (!ok) {
        log.Warning("Vehicle: malformed state from actor {}: {}", info.senderActor, stream.Error());
        return;
    }
    // A rotation has length 1. Anything between 0.5 and 1.5 is taken as rounding and normalised
    // below; a length near 0 gives no direction to normalise. The negated test also refuses NaN,
    // which fails both comparisons.
    const float norm = std::sqrt(engine::math::Dot(*rotation, *rotation));
    const VehicleModel* m = model.Get();
    if (!Finite(*position) || !Finite(*rotation) || !Finite(*velocity) || !Finite(*angular) ||
        !(norm > 0.5f && norm < 1.5f) || !SanitiseInputs(in, m != nullptr ? m->Ranges() : InputRanges{})) {
        log.Warning("Vehicle: out-of-range state from actor {}", info.senderActor);
        return;
    }
    // A state may still arrive after the local player has taken the wheel, and it must not
    // overwrite the inputs he is giving.
    if (!isPlayerIn()) {
        sync = in;
    }
    // The state is as old as its trip: it is moved on by its velocity for that long (at most a second, so a
    // stale clock cannot throw the replica far).
    const std::uint32_t now = Network().ServerTimeMs();
    // A state stamped 10000 and handled at 10150 is 0.15 s old, so at a speed of 20 its position
    // moves on by 3. A stamp of 0 or one ahead of the local clock gives age 0; the unsigned
    // subtraction would otherwise wrap to a huge number.
    const float age = info.serverTimeMs != 0 && now > info.serverTimeMs
                          ? std::min(1.0f, static_cast<float>(now - info.serverTimeMs) / 1000.0f)
                          : 0.0f;
    m_syncPosition = *position + *velocity * age;
    m_syncRotation = engine::math::Normalized(*rotation);
    m_syncVelocity = *velocity;
    m_syncAngular = *angular;
    m_hasPose = true;
}

void VehicleManager::ResetPoseTarget() {
    // The target becomes the place where the vehicle stands, at rest, and m_hasPose turns false,
    // so OnPhysicsStep leaves the body alone until another state has been accepted.
    m_syncPosition = GetTransform().Position();
    m_syncRotation = GetTransform().Rotation();
    m_syncVelocity = engine::Vec3(0.0f);
    m_syncAngular = engine::Vec3(0.0f);
    m_hasPose = false;
}

void VehicleManager::OnPhysicsStep() {
    const net::NetworkView* view = View();
    // A vehicle without a view, or one not spawned over the network, is simulated locally. When
    // control changes in either direction the old target is dropped, or it would pull the body
    // back to an outdated pose.
    const bool controller = view == nullptr || !view->IsInstantiated() || view->IsMine();
    if (controller != m_wasController) {
        ResetPoseTarget();
        m_wasController = controller;
    }
    if (!controller && m_hasPose) {
        BlendReplica();
    }
}

void VehicleManager::BlendReplica() {
    engine::Rigidbody* body = GetObject().GetComponent<engine::Rigidbody>();
    if (body == nullptr) {
        return;
    }
    const float dt = GetWorld().GetTime().FixedDeltaTime();
    // The streamed pose moves on with its velocity between states, so the blend aims where the driver is.
    m_syncPosition += m_syncVelocity * dt;
    const engine::Vec3 position = body->Position();
    // A gap wider than TeleportDistance, as after a respawn or a long pause in the stream, is
    // closed in one step, velocities included, and not blended over many.
    if (glm::distance(position, m_syncPosition) > TeleportDistance) {
        body->MovePosition(m_syncPosition);
        body->MoveRotation(m_syncRotation);
        body->SetVelocity(m_syncVelocity);
        body->SetAngularVelocity(m_syncAngular);
        return;
    }
    // The share of the gap closed in this step, capped at 1 so that a long step cannot overshoot.
    // With a PullRate of 10 and steps of 0.02 it is 0.2: a gap of 1 to a resting target shrinks to
    // 0.8, then to 0.64.
    const float t = std::min(1.0f, PullRate * dt);
    body->MovePosition(engine::math::Lerp(position, m_syncPosition, t));
    body->MoveRotation(engine::math::Lerp(body->Rotation(), m_syncRotation, t));
    body->SetVelocity(engine::math::Lerp(body->Velocity(), m_syncVelocity, t));
    body->SetAngularVelocity(engine::math::Lerp(body->AngularVelocity(), m_syncAngular, t));
}

}  // namespace game
