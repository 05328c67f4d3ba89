// items_manager.cpp -- placement and removal under the master's authority.
#include "game/building/items_manager.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "engine/ui/graphics.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
#include "game/building/object_data.h"
#include "game/building/placement_preview.h"
#include "game/building/remove_box.h"
#include "game/core/room_property.h"
#include "game/core/ui_kit.h"
#include "game/startup/localization.h"
#include "kits/controls/on_screen_controls.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {
namespace {

bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Tests the squared length, so lengths from about 0.99 to 1.01 pass. That leaves room for rounding
// on the way; the master normalises the rotation before using it.
bool UnitQuat(engine::Quat q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
        return false;
    }
    const float n = engine::math::Dot(q, q);
    return n > 0.98f && n < 1.02f;
}

// A reference that is unset or whose object is gone is skipped, so each piece of UI is optional.
void SetActive(const engine::ObjectRef& ref, bool on) {
    if (engine::Object* o = ref.Get()) {
        o->SetActive(on);
    }
}

/// A placed item: instantiated over the network, carrying its identity, tagged as a placed object.
bool IsPlacedItem(const net::NetworkView& view) {
    const engine::Object& o = view.GetObject();
    return view.IsInstantiated() && o.GetComponent<ObjectData>() != nullptr &&
           (o.Tag() == "Props" || o.Tag() == "Vehicle");
}

// Reads the third entry of {category, id, creator}, the layout that Try_Place and CreateItemRPC
// write. Data of another length or type has no creator, and CountObjects then counts the object
// for the room but for no player.
std::optional<std::int32_t> CreatorOf(const net::NetworkView& view) {
    const net::ValueArray& data = view.InstantiationData();
    if (data.size() != 3) {
        return std::nullopt;
    }
    const std::int32_t* creator = data[2].As<std::int32_t>();
    return creator != nullptr ? std::optional<std::int32_t>(*creator) : std::nullopt;
}

}  // namespace

std::string BlockText(engine::World& world, PlacementBlock block) {
    switch (block) {
        case PlacementBlock::None:
            return {};
        case PlacementBlock::Spawn:
            return Translated(world, "room.block.spawn", "Too close to the spawn");
        case PlacementBlock::NoSupport:
            return Translated(world, "room.block.support", "No support: aim at a piece it fits onto");
        case PlacementBlock::Overlap:
            return Translated(world, "room.block.overlap", "Overlaps something");
        case PlacementBlock::TooFar:
            return Translated(world, "room.block.far", "Too far away");
    }
    // Reached only by a value outside the enum; the cases above all return.
    return {};
}

std::string RefusalText(engine::World& world, PlacementRefusal refusal) {
    switch (refusal) {
        case PlacementRefusal::NotAllowed:
            return Translated(world, "room.refused.not_allowed", "You were not allowed to create objects");
        case PlacementRefusal::Dead:
            return Translated(world, "room.refused.dead", "Not placed: the dead can't build");
        case PlacementRefusal::UnknownItem:
            return Translated(world, "room.refused.unknown", "Not placed: that item can't be placed here");
        case PlacementRefusal::TooSoon:
            return Translated(world, "room.refused.too_soon", "Not placed: too fast, try again");
        case PlacementRefusal::TooFar:
            return Translated(world, "room.refused.too_far", "Not placed: too far away");
        case PlacementRefusal::Spawn:
            return Translated(world, "room.refused.spawn", "Not placed: too close to the spawn");
        case PlacementRefusal::PlayerCap:
            return Translated(world, "room.refused.player_cap",
                              "Not placed: you have placed too many objects");
        case PlacementRefusal::RoomCap:
            return Translated(world, "room.refused.room_cap", "Not placed: the room holds too many objects");
        case PlacementRefusal::PrivateMode:
            return Translated(world, "room.refused.private", "Not placed: everyone builds his own here");
    }
    return {};
}

// ---- AimPreview ----

void AimPreview::Initialize(engine::Camera* camera) {
    m_camera = engine::Ref<engine::Camera>(camera);
}

// At most one preview exists, as the old one goes first. The closing ManagePreview places the new
// one and sets m_allowed at once, without waiting for the next frame.
void AimPreview::SpawnPreview(const ItemData& item) {
    ClearPreview();
    engine::Object& preview = m_world.CreateObject("Preview " + item.m_Name);
    m_preview = engine::ObjectRef(preview);
    m_correctPosition = item.m_Piece.m_CorrectPosition;
    m_allowed = false;
    ManagePreview();
}

void AimPreview::ClearPreview() {
    if (engine::Object* o = m_preview.Get()) {
        m_world.Destroy(*o);
    }
    m_preview = {};
    m_allowed = false;
}

engine::Object* AimPreview::Preview() const {
    return m_preview.Get();
}

// Casts a ray through the middle of the view and puts the preview where it hits. Placement is
// allowed only while something is hit within m_buildRange.
void AimPreview::ManagePreview() {
    engine::Object* preview = m_preview.Get();
    engine::Camera* camera = m_camera.Get();
    if (preview == nullptr || camera == nullptr) {
        m_allowed = false;
        return;
    }
    const engine::Ray ray = camera->ViewportPointToRay({0.5f, 0.5f});
    engine::QueryFilter filter;
    // Placed pieces carry sockets as trigger spheres; the ray has to pass through them to the
    // solid piece.
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    const auto hit = engine::GetPhysics(m_world).Raycast(ray.origin, ray.direction, m_buildRange, filter);
    m_allowed = hit.has_value();
    // Without a hit the preview stays at its last position, but m_allowed is already false.
    if (hit) {
        preview->GetTransform().SetPosition(hit->point + m_correctPosition);
    }
}

// ---- ItemsManager ----

void ItemsManager::OnCreate() {
    // The names must match the strings used in the RPC calls below and in
    // RegisterBuildingRpcPolicies.
    if (net::NetworkView* view = GetObject().GetComponent<net::NetworkView>()) {
        view->RegisterRpc("CreateItemRPC", &ItemsManager::CreateItemRPC);
        view->RegisterRpc("RemoveItemRPC", &ItemsManager::RemoveItemRPC);
        view->RegisterRpc("ActivatePlacingRPC", &ItemsManager::ActivatePlacingRPC);
        view->RegisterRpc("RefusePlacingRPC", &ItemsManager::RefusePlacingRPC);
    }
}

void ItemsManager::OnStart() {
    // Helpers set before the start are kept; SnappingPreview is only the default.
    if (!m_PlacementHelpers) {
        auto snapping = std::make_unique<SnappingPreview>(GetWorld());
        // The hook looks at touchesGreenZone on each call, so that function may be set after
        // OnStart. Until then nothing counts as touching a zone.
        snapping->Engine().m_TouchesGreenZone = [this](const OrientedBox& footprint) {
            return touchesGreenZone && touchesGreenZone(footprint);
        };
        m_PlacementHelpers = std::move(snapping);
    }
    // Red before the master would refuse it for its distance.
    if (auto* snapping = dynamic_cast<SnappingPreview*>(m_PlacementHelpers.get());
        snapping != nullptr && !snapping->Engine().m_OutOfReach) {
        snapping->Engine().m_OutOfReach = [this](engine::Vec3 position) { return OutOfReach(position); };
    }
    m_PlacementHelpers->Initialize(m_Camera.Get());
    ReadPrivMode();
}

// Private mode holds only when the room's property is present, is a bool and is true. Offline,
// outside a room or with a value of another type it is off.
void ItemsManager::ReadPrivMode() {
    const net::NetworkClient& client = net::GetNetwork(GetWorld());
    privMode = false;
    if (client.OfflineMode()) {
        return;
    }
    if (const net::CurrentRoom* room = client.Room()) {
        if (const net::Value* v = room->customProperties.Find(RoomProperty::Priv)) {
            const bool* on = v->As<bool>();
            privMode = on != nullptr && *on;
        }
    }
}

void ItemsManager::OnRoomPropertiesUpdate(const net::TextTable& changed) {
    // The table only tells that the property changed; its value is read again from the room.
    if (changed.Find(RoomProperty::Priv) != nullptr) {
        ReadPrivMode();
    }
}

void ItemsManager::Message(const std::string& text) const {
    if (showMessage) {
        showMessage(text);
    } else {
        GetWorld().GetLog().Info("ItemsManager: {}", text);
    }
}

// Without a provider the rights are those of a default BuildRights. CreateItem and RemoveItem ask
// this before acting outside private mode.
BuildRights ItemsManager::OwnRights() const {
    return ownRights ? ownRights() : BuildRights{};
}

// An item without an ownership marker never counts as purchased; Owned can then accept it only as
// a default item.
bool ItemsManager::HasPurchased(const ItemData& item) const {
    return hasMarker && !item.OwnershipMarker().empty() && hasMarker(item.OwnershipMarker());
}

bool ItemsManager::Owned(const ItemData& item) const {
    return item.IsDefault() || HasPurchased(item);
}

bool ItemsManager::CanPlace() const {
    return m_PlacementHelpers && m_PlacementHelpers->PlacementAllowed();
}

void ItemsManager::PlacementUI(bool b) {
    SetActive(placementUI, b);
    SetActive(interactUI, !b);
}

void ItemsManager::InventoryUI(bool b) {
    SetActive(inventoryUI, b);
    SetActive(playerUI, !b);
}

void ItemsManager::SetRemoveMode(bool b) {
    removeMode = b;
    SetActive(removeUI, b);
    SetActive(interactUI, !b);
    // Leaving the mode forgets the target, because RemoveItem acts on whatever was aimed at last.
    // Both crosshairs go too, as AimRemoveRay no longer runs to update them.
    if (!b) {
        m_itemToRemove = {};
        SetActive(removeCrosshair, false);
        SetActive(removeCrosshairHL, false);
    }
}

void ItemsManager::ShowSpinner() {
    SetActive(spinner, true);
}

// Selects an item the player owns and can place; anything else, null included, clears the
// selection and, through UpdatePreview, the preview. Only the pointer is kept, so the item must
// outlive the selection.
void ItemsManager::PreviewItem(const ItemData* itemData) {
    if (itemData != nullptr && Owned(*itemData) && itemData->IsPlaceable()) {
        selectedItem = itemData;
        PlacementUI(true);
        InventoryUI(false);
    } else {
        selectedItem = nullptr;
    }
    if (setGui) {
        setGui(true);
    }
    UpdatePreview();
}

void ItemsManager::UpdatePreview() {
    if (!m_PlacementHelpers) {
        return;
    }
    // Cleared even when nothing is selected: that is how a rejected choice removes the old
    // preview.
    m_PlacementHelpers->ClearPreview();
    if (selectedItem != nullptr && selectedItem->IsPlaceable()) {
        m_PlacementHelpers->SpawnPreview(*selectedItem);
    }
}

void ItemsManager::UpdatePreviewPos() {
    if (m_PlacementHelpers && m_PlacementHelpers->Preview() != nullptr) {
        m_PlacementHelpers->LookForSnaps();
        m_PlacementHelpers->ManagePreview();
    }
}

void ItemsManager::ClearPreview() {
    selectedItem = nullptr;
    PlacementUI(false);
    if (m_PlacementHelpers) {
        m_PlacementHelpers->ClearPreview();
    }
}

void ItemsManager::CreateItem() {
    // In private mode each player builds objects of his own and the room's inventory right is not
    // asked.
    if (privMode || OwnRights().inventory) {
        Try_Place();
    } else {
        Message(RefusalText(GetWorld(), PlacementRefusal::NotAllowed));
    }
}

// Places the selected item at the preview's pose, in one of three ways: as the player's own object
// in private mode, as a room object on the master, or by a request to the master. Returns false if
// a check stops it beforehand.
bool ItemsManager::Try_Place() {
    if (!CanPlace()) {
        return false;
    }
    if (selectedItem == nullptr || !Owned(*selectedItem)) {
        return false;
    }
    // A running placeTimer means that the master still owes an answer to the last request.
    if (!selectedItem->IsPlaceable() || placeTimer > 0.0f) {
        return false;
    }
    const engine::Object& preview = *m_PlacementHelpers->Preview();
    // The pose is copied because ClearPreview below may destroy the preview. The item reference
    // stays good, since ClearPreview only resets the selectedItem pointer.
    const engine::Vec3 position = preview.GetTransform().Position();
    const engine::Quat rotation = preview.GetTransform().Rotation();
    const ItemData& item = *selectedItem;
    const std::int32_t category = item.Category();
    const std::int32_t id = item.Id();
    net::NetworkClient& client = net::GetNetwork(GetWorld());
    // Same layout as in CreateItemRPC, but with 0 in place of a requesting actor, so these objects
    // are not charged to an actor's cap there. They do count towards the room's.
    const net::ValueArray data{category, id, std::int32_t{0}};
    bool requested = false;
    if (privMode) {
        client.Instantiate(item.ResourceName(), position, rotation, 0, data);
    } else if (client.IsMasterClient()) {
        client.InstantiateRoomObject(item.ResourceName(), position, rotation, 0, data);
    } else if (GetObject().GetComponent<net::NetworkView>() != nullptr) {
        Request(item, position, rotation);
        requested = true;
    }
    // For these categories one placement ends the preview; with the others it stays, ready to
    // place the next one.
    if (category == 2 || category == 3 || category == 4 || category == 9) {
        ClearPreview();
        InventoryUI(false);
    }
    // Only a request has an answer to wait for; direct placements leave the button usable.
    if (!requested || client.OfflineMode()) {
        return true;
    }
    // Blocks further placing until the answer sets it to zero or OnFrame counts it down, so a lost
    // answer can't lock the button for good.
    placeTimer = PlaceTimeout;
    if (engine::ui::Button* button = placeButton.Get()) {
        button->SetInteractable(false);
    }
    // The delay spares quick answers a flash of the spinner: OnFrame cancels this call when the
    // wait ends first.
    GetWorld().CallLater(*this, SpinnerDelay, [this] { ShowSpinner(); });
    return true;
}

void ItemsManager::Request(const ItemData& item, engine::Vec3 position, engine::Quat rotation) {
    // There is one slot, so a newer request replaces one still held. It keeps a pointer to the
    // item, which must live until the request is sent.
    m_deferred = PendingRequest{&item, position, rotation};
    // The master serves one request of a sender per interval: one sent sooner would only be refused.
    if (GetWorld().GetTime().TimeSinceStart() >= m_nextRequestAt) {
        SendDeferredRequest();
    }
}

void ItemsManager::SendDeferredRequest() {
    if (!m_deferred) {
        return;
    }
    const PendingRequest r = *m_deferred;
    // Emptied before the call, so the same request can't go out twice.
    m_deferred.reset();
    if (net::NetworkView* view = GetObject().GetComponent<net::NetworkView>()) {
        view->RPC("CreateItemRPC", net::RpcTargets::MasterClient, r.item->ResourceName(), r.item->Category(),
                  r.item->Id(), r.position, r.rotation);
    }
}

// Tells the preview whether the master would find the position too far away. If the character's
// position is unknown it says no and leaves the decision to the master.
bool ItemsManager::OutOfReach(engine::Vec3 position) const {
    if (!characterPosition || !m_PlacementHelpers) {
        return false;
    }
    const std::optional<engine::Vec3> at = characterPosition(net::GetNetwork(GetWorld()).LocalActorNumber());
    // Half the master's margin is left for the steps the character takes while the request travels.
    return at && glm::distance(*at, position) > m_PlacementHelpers->BuildRange() + RangeMargin * 0.5f;
}

// Counts placed items over all network views; a negative creator counts everyone's. CheckRequest
// runs it up to twice per request.
int ItemsManager::CountObjects(std::int32_t creator) const {
    int n = 0;
    for (net::NetworkView* view : net::GetNetwork(GetWorld()).Views()) {
        if (!IsPlacedItem(*view)) {
            continue;
        }
        if (creator < 0 || CreatorOf(*view) == creator) {
            ++n;
        }
    }
    return n;
}

// Returns an empty string if the request may be served, else the reason for the log. refusal is
// set ahead of each test to what that test would answer, so a new test needs its own line before
// it. After success it still holds the last value and means nothing.
std::string ItemsManager::CheckRequest(std::int32_t sender, const ItemData* item, engine::Vec3 position,
                                       engine::Quat rotation, PlacementRefusal& refusal) {
    refusal = PlacementRefusal::UnknownItem;
    if (item == nullptr) {
        return "no placeable item with that category and number";
    }
    // Must come before the distance test: a NaN position makes that comparison false and would
    // pass as near enough.
    if (!Finite(position) || !UnitQuat(rotation)) {
        return "a non-finite or unnormalised pose";
    }
    refusal = PlacementRefusal::TooSoon;
    const double now = GetWorld().GetTime().TimeSinceStart();
    // m_lastRequest holds served requests only, so a refused one doesn't make the next come too
    // soon.
    if (auto it = m_lastRequest.find(sender);
        it != m_lastRequest.end() && now - it->second < RequestInterval) {
        return "too soon after the last request";
    }
    // Without placement helpers only the margin is left as the range.
    const float range = (m_PlacementHelpers ? m_PlacementHelpers->BuildRange() : 0.0f) + RangeMargin;
    const std::optional<engine::Vec3> at = characterPosition ? characterPosition(sender) : std::nullopt;
    refusal = PlacementRefusal::Dead;
    // A sender without a known position can't be checked for range, so he is refused as dead. The
    // same happens if no characterPosition function is set.
    if (!at) {
        return "no character";
    }
    refusal = PlacementRefusal::TooFar;
    if (glm::distance(*at, position) > range) {
        return "too far from the sender's character";
    }
    const OrientedBox footprint =
        Footprint(item->m_Piece.m_Bounds, position, engine::math::Normalized(rotation));
    refusal = PlacementRefusal::Spawn;
    if (touchesGreenZone && touchesGreenZone(footprint)) {
        return "inside a green zone";
    }
    refusal = PlacementRefusal::PlayerCap;
    // The new object is not there yet, hence >=: with a cap of 50, the 50th is served and the 51st
    // refused.
    if (CountObjects(sender) >= maxObjectsPerPlayer) {
        return "the sender's object cap";
    }
    refusal = PlacementRefusal::RoomCap;
    // Passing -1 counts every placed item, including those that no actor is charged for.
    if (CountObjects(-1) >= maxObjectsPerRoom) {
        return "the room's object cap";
    }
    return {};
}

void ItemsManager::Refuse(std::int32_t sender, PlacementRefusal refusal) {
    // Every refusal is answered, so the requester's button never waits for its timeout; the server's rate
    // on CreateItemRPC bounds how many answers a flood can draw.
    net::NetworkClient& client = net::GetNetwork(GetWorld());
    const net::RoomPlayer* player = client.FindPlayer(sender);
    net::NetworkView* view = GetObject().GetComponent<net::NetworkView>();
    // A sender who has left the room gets no answer.
    if (player != nullptr && view != nullptr) {
        view->RPC("RefusePlacingRPC", *player, static_cast<int>(refusal));
    }
}

// Runs on the master and decides on another player's request. The simple tests come first, then
// CheckRequest with the ones that need the item and its pose. Past the master check, each path
// answers a sender still in the room, with RefusePlacingRPC or ActivatePlacingRPC.
void ItemsManager::CreateItemRPC(const std::string& resource, int categoryID, int itemID,
                                 engine::Vec3 position, engine::Quat rotation, const net::MessageInfo& info) {
    net::NetworkClient& client = net::GetNetwork(GetWorld());
    auto& log = GetWorld().GetLog();
    const std::int32_t sender = info.senderActor;
    if (!client.IsMasterClient()) {
        // The requester's button comes back when he learns who the master is.
        log.Warning("CreateItemRPC from actor {} ignored: not the master here", sender);
        return;
    }
    if (privMode) {
        log.Warning("CreateItemRPC from actor {} refused in private building mode", sender);
        Refuse(sender, PlacementRefusal::PrivateMode);
        return;
    }
    // Without an isAlive function this test is skipped; CheckRequest still needs a character
    // position.
    if (isAlive && !isAlive(sender)) {
        Refuse(sender, PlacementRefusal::Dead);
        return;
    }
    if (rightsOf) {
        // Only rights that are known and lack inventory refuse; a sender whose rights are unknown
        // goes on to the later tests.
        if (const auto rights = rightsOf(sender); rights && !rights->inventory) {
            Refuse(sender, PlacementRefusal::NotAllowed);
            return;
        }
    }
    // The item is looked up in the master's own catalogue; a null result is refused as UnknownItem
    // inside CheckRequest.
    const ItemData* item = m_ItemDatabase ? m_ItemDatabase->FindPlaceable(categoryID, itemID) : nullptr;
    PlacementRefusal refusal = PlacementRefusal::UnknownItem;
    if (const std::string why = CheckRequest(sender, item, position, rotation, refusal); !why.empty()) {
        log.Warning("CreateItemRPC from actor {} ({}, {}) refused: {}", sender, categoryID, itemID, why);
        Refuse(sender, refusal);
        return;
    }
    // item is not null here, as CheckRequest refuses null. The name sent only matters for this
    // warning: the catalogue's name is what gets created.
    if (resource != item->ResourceName()) {
        log.Warning("CreateItemRPC from actor {}: resource \"{}\" replaced by the catalogue's", sender,
                    net::EscapeForLog(resource));
    }
    // Starts the sender's interval. It comes after all the tests, so only a served request counts.
    m_lastRequest[sender] = GetWorld().GetTime().TimeSinceStart();
    // The object belongs to the room and not to the sender, so his actor number goes into the
    // data, where CreatorOf finds it for the player cap.
    client.InstantiateRoomObject(item->ResourceName(), position, engine::math::Normalized(rotation), 0,
                                 {item->Category(), item->Id(), sender});
    if (const net::RoomPlayer* player = client.FindPlayer(sender)) {
        if (net::NetworkView* view = GetObject().GetComponent<net::NetworkView>()) {
            view->RPC("ActivatePlacingRPC", *player);
        }
    }
}

void ItemsManager::ActivatePlacingRPC(const net::MessageInfo& info) {
    const net::NetworkClient& client = net::GetNetwork(GetWorld());
    if (info.senderActor != client.MasterActorNumber()) {
        GetWorld().GetLog().Warning("ActivatePlacingRPC from actor {}, who is not the master, ignored",
                                    info.senderActor);
        return;
    }
    // OnFrame sees the zero, enables the button again and hides the spinner.
    placeTimer = 0.0f;
    // The master served the request before this answer left it, so its interval has begun by now.
    m_nextRequestAt = GetWorld().GetTime().TimeSinceStart() + RequestInterval;
}

void ItemsManager::RefusePlacingRPC(int reason, const net::MessageInfo& info) {
    const net::NetworkClient& client = net::GetNetwork(GetWorld());
    if (info.senderActor != client.MasterActorNumber()) {
        GetWorld().GetLog().Warning("RefusePlacingRPC from actor {}, who is not the master, ignored",
                                    info.senderActor);
        return;
    }
    // The number comes over the network and is cast to the enum below, so values outside it are
    // dropped first.
    if (reason < 1 || reason > LastPlacementRefusal) {
        GetWorld().GetLog().Warning("RefusePlacingRPC with reason {} out of range, ignored", reason);
        return;
    }
    // m_nextRequestAt stays as it is: the master starts no interval for a refused request, so the
    // player may try again at once.
    placeTimer = 0.0f;
    Message(RefusalText(GetWorld(), static_cast<PlacementRefusal>(reason)));
}

// The old master's answer may never come, so the wait ends here and the next request can go out
// without delay.
void ItemsManager::OnMasterClientSwitched(const net::RoomPlayer& /*newMaster*/) {
    placeTimer = 0.0f;
    m_nextRequestAt = 0.0;
    // A request held for the old master's pacing is dropped with the rest of the pending state.
    m_deferred.reset();
}

engine::Object* ItemsManager::ItemToRemove() const {
    return m_itemToRemove.Get();
}

void ItemsManager::AimRemoveRay() {
    // Reset on each call, so looking away from a piece drops it as the target.
    m_itemToRemove = {};
    engine::Camera* camera = m_Camera.Get();
    if (camera != nullptr && m_PlacementHelpers) {
        const engine::Ray ray = camera->ViewportPointToRay({0.5f, 0.5f});
        engine::QueryFilter filter;
        filter.layerMask = m_RemoveMask;
        // Sockets are trigger volumes: they must never hide the piece behind them.
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        const auto hit = engine::GetPhysics(GetWorld())
                             .Raycast(ray.origin, ray.direction, m_PlacementHelpers->BuildRange(), filter);
        if (hit && hit->transform != nullptr) {
            // The hit object names the item's root through its RemoveBox; anything without one,
            // such as the ground, can't be a target.
            const RemoveBox* box = hit->transform->GetObject().GetComponent<RemoveBox>();
            engine::Object* root = box != nullptr ? box->root.Get() : nullptr;
            const net::NetworkView* view = root != nullptr ? root->GetComponent<net::NetworkView>() : nullptr;
            // Only objects that players or the master placed are accepted; other networked objects
            // stay out of reach of the remove tool.
            if (view != nullptr && IsPlacedItem(*view)) {
                m_itemToRemove = engine::ObjectRef(*root);
            }
        }
    }
    const bool aimed = m_itemToRemove.Get() != nullptr;
    // One crosshair or the other is shown: the highlighted one means that RemoveItem has a target.
    SetActive(removeCrosshair, !aimed);
    SetActive(removeCrosshairHL, aimed);
}

// Removes the target directly if this client may destroy it, and otherwise asks the client that
// can: the owner, or the master for a room object.
void ItemsManager::RemoveItem() {
    if (!privMode && !OwnRights().destroy) {
        Message("You were not allowed to destroy this object");
        return;
    }
    engine::Object* target = m_itemToRemove.Get();
    net::NetworkView* view = target != nullptr ? target->GetComponent<net::NetworkView>() : nullptr;
    if (view == nullptr) {
        return;
    }
    net::NetworkClient& client = net::GetNetwork(GetWorld());
    if (privMode) {
        // In private mode nobody is asked: a player can remove his own objects and only gets a
        // message about others.
        if (view->IsMine()) {
            client.Destroy(*target);
            m_itemToRemove = {};
        } else {
            // A room object (a saved map's) has no owner to name.
            const net::RoomPlayer* owner = view->Owner();
            Message("You can't destroy this object (owner: " + (owner != nullptr ? owner->nickname : "room") +
                    ")");
        }
        return;
    }
    const bool hasOwner = view->Owner() != nullptr;
    // The request branch is for another player's object, or for an ownerless one when this client
    // is not the master. The player's own objects, and ownerless ones on the master, fall through
    // to Destroy.
    if ((hasOwner || !client.IsMasterClient()) && view->OwnerActorNr() != client.LocalActorNumber()) {
        if (net::NetworkView* own = GetObject().GetComponent<net::NetworkView>()) {
            const int id = static_cast<int>(view->ViewId());
            if (hasOwner) {
                own->RPC("RemoveItemRPC", *view->Owner(), id);
            } else {
                own->RPC("RemoveItemRPC", net::RpcTargets::MasterClient, id);
            }
        }
        // The target is kept, since the object remains until the other client destroys it;
        // AimRemoveRay renews it anyway while the mode is on.
        return;
    }
    client.Destroy(*target);
    m_itemToRemove = {};
}

// Runs on the owner or the master at another player's request. A refusal sends no answer; the
// object simply stays.
void ItemsManager::RemoveItemRPC(int viewID, const net::MessageInfo& info) {
    net::NetworkClient& client = net::GetNetwork(GetWorld());
    auto& log = GetWorld().GetLog();
    const std::int32_t sender = info.senderActor;
    if (privMode) {
        log.Warning("RemoveItemRPC from actor {} ignored in private building mode", sender);
        return;
    }
    // Tested before the cast, where -1 would turn into 4294967295.
    if (viewID <= 0) {
        return;
    }
    net::NetworkView* view = client.FindView(static_cast<std::uint32_t>(viewID));
    if (view == nullptr) {
        return;
    }
    // The sender chooses the id freely, so this keeps the call from destroying a view that is no
    // placed item, such as a character.
    if (!IsPlacedItem(*view)) {
        log.Warning("RemoveItemRPC from actor {} at view {}, which is no placed item, ignored", sender,
                    viewID);
        return;
    }
    // Ownerless objects on the master skip this block. All others must belong to this client,
    // which also stops a client that is neither owner nor master.
    if (view->Owner() != nullptr || !client.IsMasterClient()) {
        // A player's own object goes only at his hand, and a driven vehicle not at all.
        if (view->OwnerActorNr() != client.LocalActorNumber() || view->GetObject().Tag() == "Vehicle") {
            return;
        }
    }
    if (isAlive && !isAlive(sender)) {
        return;
    }
    const std::optional<BuildRights> rights = rightsOf ? rightsOf(sender) : std::nullopt;
    // As in CreateItemRPC, unknown rights don't refuse; only known rights without destroy do.
    if (!rights || rights->destroy) {
        client.Destroy(*view);
    }
}

void ItemsManager::OnFrame() {
    if (removeMode) {
        AimRemoveRay();
    }
    ReadPlacementKeys();
    // Must run before the placeTimer test: the timer already runs while a request is held back,
    // and the early return would keep it from being sent until the timer had run out.
    if (m_deferred && GetWorld().GetTime().TimeSinceStart() >= m_nextRequestAt) {
        SendDeferredRequest();
    }
    if (placeTimer > 0.0f) {
        placeTimer -= GetWorld().GetTime().DeltaTime();
        // The frame in which the timer crosses zero still returns here, so the button comes back
        // one frame later.
        return;
    }
    engine::ui::Button* button = placeButton.Get();
    // The disabled button marks a wait that has just ended, so this clean-up runs once and not on
    // every frame.
    if (button != nullptr && !button->Interactable()) {
        button->SetInteractable(true);
        SetActive(spinner, false);
        // Drops a ShowSpinner call still pending; otherwise the spinner would appear after the
        // wait was over.
        GetWorld().CancelCalls(*this);
    }
}

// The preview moves first, so the hint at the end shows the block that belongs to its new pose.
void ItemsManager::OnAfterFrame() {
    UpdatePreviewPos();
    UpdateShoulderAim();
    UpdatePreviewHint();
}

// Turns keys and clicks into rotating and placing while a preview exists. A click counts only if
// pressed and released in nearly the same spot over the world, because dragging there turns the
// view.
void ItemsManager::ReadPlacementKeys() {
    engine::World& world = GetWorld();
    engine::Input& input = engine::GetInput(world);
    const bool previewing = m_PlacementHelpers && m_PlacementHelpers->Preview() != nullptr;
    if (!previewing) {
        // Disarmed so that a press made before the preview appeared can't place the item when it
        // is released.
        m_clickArmed = false;
        return;
    }
    // Typing into a field (the chat line) is no building.
    if (input.TextInputActive() || engine::ui::GetUi(world).Focused() != nullptr) {
        m_clickArmed = false;
        return;
    }
    if (input.GetKeyDown(engine::Key::R)) {
        m_PlacementHelpers->Rotate(RotateStep);
    }
    // T turns by the same step as R, the other way.
    if (input.GetKeyDown(engine::Key::T)) {
        m_PlacementHelpers->Rotate(-RotateStep);
    }
    bool place = input.GetKeyDown(engine::Key::Return);
    if (input.GetMouseButtonDown(0)) {
        // A press on a widget is the widget's; the look area is the world behind it.
        const engine::ui::HitResult hit = engine::ui::GetUi(world).Raycast(input.MousePosition());
        // Arms the click; the placing waits for the release, when it is known whether the press
        // became a drag.
        m_clickArmed =
            hit.object == nullptr || dynamic_cast<controls::TouchLookArea*>(hit.handlerComponent) != nullptr;
        m_clickFrom = input.MousePosition();
    }
    // Checked while the button is held, so a drag that returns to its starting point still doesn't
    // place.
    if (m_clickArmed && input.GetMouseButton(0) &&
        glm::distance(input.MousePosition(), m_clickFrom) > ClickSlop) {
        m_clickArmed = false;  // a look drag
    }
    if (m_clickArmed && input.GetMouseButtonUp(0)) {
        m_clickArmed = false;
        // The distance is measured again because the pointer may have moved in the very frame of
        // the release, when the test above no longer sees the button held.
        place = place || glm::distance(input.MousePosition(), m_clickFrom) <= ClickSlop;
    }
    if (place) {
        engine::ui::Button* button = placeButton.Get();
        // The keys do what the button does, and nothing while it waits for the master.
        if (button == nullptr || button->Interactable()) {
            CreateItem();
        }
    }
}

// Requests the shoulder aim while removing or previewing. m_shoulder remembers the last frame's
// wish, so the end brings one call with false and then silence, which leaves the aim to others.
void ItemsManager::UpdateShoulderAim() {
    const bool want = removeMode || (m_PlacementHelpers && m_PlacementHelpers->Preview() != nullptr);
    if (!want && !m_shoulder) {
        return;
    }
    // While wanted it is held every frame: leaving weapon aim would put the arm back behind the head.
    if (setShoulderAim) {
        setShoulderAim(want);
    }
    m_shoulder = want;
}

// Shows why the preview can't be placed and hides the panel when nothing blocks it. Does nothing
// until BuildPlacementHint or other code has set previewHint.
void ItemsManager::UpdatePreviewHint() {
    engine::Object* panel = previewHint.Get();
    engine::ui::Text* hint =
        panel != nullptr ? panel->GetComponentInChildren<engine::ui::Text>(true) : nullptr;
    if (hint == nullptr) {
        return;
    }
    const PlacementBlock block = m_PlacementHelpers ? m_PlacementHelpers->Block() : PlacementBlock::None;
    if (block == PlacementBlock::None) {
        panel->SetActive(false);
        return;
    }
    const std::string text = BlockText(GetWorld(), block);
    // This runs every frame, so the text is set only when it differs.
    if (hint->GetText() != text) {
        hint->SetText(text);
    }
    panel->SetActive(true);
}

void RegisterBuildingRpcPolicies(net::NetworkClient& client) {
    // One request every quarter second is what the master serves; the server drops floods before that.
    client.RegisterRpcPolicy({.method = "CreateItemRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetMaster,
                              .perSecond = 8,
                              .burst = 8});
    // Two kinds of target are allowed because RemoveItem writes to the object's owner if there is
    // one, and to the master otherwise.
    client.RegisterRpcPolicy({.method = "RemoveItemRPC",
                              .senders = net::RpcSenders::Anyone,
                              .targets = net::RpcTargetMaster | net::RpcTargetPlayer,
                              .perSecond = 8,
                              .burst = 8});
    // Only the master may send this, the same rule that ActivatePlacingRPC checks again on
    // arrival.
    client.RegisterRpcPolicy({.method = "ActivatePlacingRPC",
                              .senders = net::RpcSenders::Master,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 30,
                              .burst = 30});
    // One answer per request the server lets through, so above CreateItemRPC's rate.
    client.RegisterRpcPolicy({.method = "RefusePlacingRPC",
                              .senders = net::RpcSenders::Master,
                              .targets = net::RpcTargetPlayer,
                              .perSecond = 30,
                              .burst = 30});
}

void BuildPlacementHint(engine::Object& canvas, ItemsManager& manager) {
    // Under the crosshair: a piece stands on what the crosshair aims at and rises from there, so a line over
    // it would hide the red it explains. Below the Place and Cancel buttons and above the weapon's; on a
    // backdrop, readable on the sky.
    engine::Object& panel = ui_kit::Panel(canvas, "PlacementHint", ui_kit::Centre, {0.0f, -160.0f},
                                          {520.0f, 36.0f}, engine::Color{0.09f, 0.11f, 0.15f, 0.8f});
    if (auto* backdrop = panel.GetComponent<engine::ui::Image>()) {
        backdrop->SetRaycastTarget(false);  // clicks through it still place
    }
    engine::ui::Text& hint = ui_kit::Label(panel, "Text", ui_kit::Caption(""), ui_kit::Centre, {0.0f, 0.0f},
                                           {520.0f, 36.0f}, 20.0f, engine::ui::TextAnchor::MiddleCenter);
    hint.SetColor(engine::Color{1.0f, 0.55f, 0.5f, 1.0f});
    // The text lies over the backdrop and must let clicks through too; ReadPlacementKeys takes a
    // press on a widget as not meant for the world.
    hint.SetRaycastTarget(false);
    // Starts hidden; UpdatePreviewHint shows it once there is a block to explain.
    panel.SetActive(false);
    manager.previewHint = engine::ObjectRef(panel);
}

}  // namespace game
