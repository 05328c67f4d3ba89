// aim_manager.cpp -- the shot cycle, the shooter's ray and impact, and the checks on what replicas receive.
#include "game/character/aim_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "game/character/custom_character_controller.h"
#include "game/character/health_manager.h"
#include "game/character/hit_box.h"
#include "game/character/weapon.h"
#include "game/character/weapon_holder.h"
#include "game/core/room_property.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Handles a character's weapon choice, aim mode and trigger. ChangeWeapon, SetAimMode and Shot
// apply the owner's action locally and send it to the other copies, whose Receive handlers check
// the sender before changing the same fields. OnFrame then runs the shot cycle from those fields
// on owner and replicas alike, but just the owner's copy casts a ray, deals damage and reports the
// impact. Fields changed between frames, such as shotPressed, aimMode and weapon, are therefore
// the link between the calls and the cycle.
bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// How far beyond the longest shot an impact may lie from the shooter's copy (its pose lags).
constexpr float ImpactSlack = 20.0f;

}  // namespace

// The dust is copied from the sparks after they are filled in, so it keeps their lifetime, burst,
// spread and end colour unless a line below changes them. The one entry added to surfaces is the
// flesh effect, which CreateImpact finds with front(); keep it first if more are added.
SurfaceTable SurfaceTable::Standard() {
    SurfaceTable table;
    engine::ParticleSettings sparks;
    sparks.lifetime = 0.35f;
    sparks.burst = 14;
    sparks.speed = 2.5f;
    sparks.spreadDegrees = 60.0f;
    sparks.startColor = {1.0f, 0.85f, 0.4f, 1.0f};
    sparks.endColor = {0.4f, 0.4f, 0.4f, 0.0f};
    sparks.startSize = 0.12f;
    sparks.endSize = 0.04f;
    engine::ParticleSettings dust = sparks;
    dust.startColor = {0.75f, 0.7f, 0.6f, 0.9f};
    dust.speed = 1.2f;
    dust.startSize = 0.15f;
    dust.endSize = 0.3f;
    table.defaultSurface.impactEffects = {sparks, dust};
    engine::ParticleSettings blood = sparks;
    blood.startColor = {0.8f, 0.05f, 0.05f, 1.0f};
    blood.endColor = {0.4f, 0.0f, 0.0f, 0.0f};
    blood.speed = 1.5f;
    blood.startSize = 0.15f;
    blood.endSize = 0.06f;
    table.surfaces.push_back({{blood}});
    return table;
}

net::NetworkView* AimManager::View() const {
    return GetObject().GetComponent<net::NetworkView>();
}

// A character without a network view counts as its own owner, so offline play still casts shot
// rays.
bool AimManager::IsMine() const {
    const net::NetworkView* view = View();
    return view == nullptr || view->IsMine();
}

// Without a health manager the character counts as alive, so it can still shoot.
bool AimManager::IsAlive() const {
    const HealthManager* health = healthManager.Get();
    return health == nullptr || health->IsAlive();
}

// The component is looked up again on each call, so a weaponHolder assigned later, with a new
// skin, takes effect at once.
WeaponHolder* AimManager::Holder() const {
    const engine::Object* holder = weaponHolder.Get();
    return holder != nullptr ? holder->GetComponent<WeaponHolder>() : nullptr;
}

// With no holder the count is 0, and ChangeWeaponRPC then accepts nothing but -1.
int AimManager::WeaponCount() const {
    const WeaponHolder* holder = Holder();
    return holder != nullptr ? holder->Count() : 0;
}

// Callers must be ready for null: there may be no holder yet, and weapon is -1 while nothing is
// held.
WeaponBase* AimManager::CurrentWeapon() const {
    const WeaponHolder* holder = Holder();
    return holder != nullptr ? holder->Get(weapon) : nullptr;
}

void AimManager::OnCreate() {
    // A health manager assigned beforehand is kept.
    if (!healthManager) {
        healthManager = GetComponent<HealthManager>();
    }
    // The names must match those passed to RPC() and those in RegisterRpcPolicies letter for
    // letter, since the strings are all that ties the three together.
    if (net::NetworkView* view = View()) {
        view->RegisterRpc("ChangeWeaponRPC", *this, &AimManager::ReceiveChangeWeapon);
        view->RegisterRpc("ShotRPC", *this, &AimManager::ReceiveShot);
        view->RegisterRpc("SetAimModeRPC", *this, &AimManager::ReceiveSetAimMode);
        view->RegisterRpc("BulletFxRPC", *this, &AimManager::ReceiveBulletFx);
    }
    if (!m_AudioSource) {
        m_AudioSource = &GetObject().AddComponent<engine::AudioSource>();
    }
    // One entry is pushed per catalogue weapon, even when its clip is null, so that the index
    // stays equal to the weapon number. Clips filled in beforehand are left alone.
    if (m_AimSounds.empty()) {
        const WeaponCatalogue& catalogue = WeaponCatalogue::Of(GetWorld());
        for (const WeaponData& w : catalogue.Weapons()) {
            m_AimSounds.push_back(catalogue.Clip(w.aimSound));
        }
    }
}

void AimManager::OnStart() {
    const net::NetworkClient* client = GetWorld().GetService<net::NetworkClient>();
    const net::CurrentRoom* room = client != nullptr ? client->Room() : nullptr;
    if (room == nullptr || client->OfflineMode()) {
        return;  // offline play (and a character outside any room) keeps the template's value
    }
    // The property is read once, at start; nothing in this class follows a later change of the
    // room's value.
    const net::Value* value = room->customProperties.Find(RoomProperty::PVP);
    const bool* on = value != nullptr ? value->As<bool>() : nullptr;
    PVP = on != nullptr && *on;
}

// Each policy lets just the view's owner send and just the others receive, matching the
// RpcTargets::Others in the calls. The BulletFx limits use the same constants as the bucket in
// ReceiveBulletFx, so changing them moves both checks together.
void AimManager::RegisterRpcPolicies(net::NetworkClient& client) {
    const auto others = net::RpcTargetOthers;
    client.RegisterRpcPolicy({.method = "ChangeWeaponRPC",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = others,
                              .perSecond = 8,
                              .burst = 16});
    client.RegisterRpcPolicy({.method = "ShotRPC",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = others,
                              .perSecond = 20,
                              .burst = 20});
    client.RegisterRpcPolicy({.method = "SetAimModeRPC",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = others,
                              .perSecond = 10,
                              .burst = 20});
    client.RegisterRpcPolicy({.method = "BulletFxRPC",
                              .senders = net::RpcSenders::ViewOwner,
                              .targets = others,
                              .perSecond = static_cast<std::uint16_t>(BulletFxPerSecond),
                              .burst = static_cast<std::uint16_t>(BulletFxBurst)});
}

// --- owner operations -------------------------------------------------------------------------------------

void AimManager::ChangeWeapon() {
    // Steps through the weapons and then to empty hands: with three weapons the order is -1, 0, 1,
    // 2, -1. With no weapons the test is -1 < -1, so the result stays -1.
    const int next = weapon < WeaponCount() - 1 ? weapon + 1 : -1;
    // The change is made locally first and sent on after it was accepted, so a refused number
    // never reaches the other copies.
    if (!ChangeWeaponRPC(next)) {
        return;
    }
    if (net::NetworkView* view = View()) {
        view->RPC("ChangeWeaponRPC", net::RpcTargets::Others, next);
    }
}

// The sound is played here and not in ApplyAim, so replicas and the handshake change the mode
// silently.
void AimManager::SetAimMode(bool state) {
    if (!PVP) {
        return;
    }
    ApplyAim(state);
    // Aiming with empty hands (-1) still switches the mode but has no clip to play; the upper
    // bound covers a skin with more weapons than there are clips.
    if (state && weapon >= 0 && weapon < static_cast<int>(m_AimSounds.size())) {
        const auto& clip = m_AimSounds[static_cast<std::size_t>(weapon)];
        engine::AudioSource* source = m_AudioSource.Get();
        if (clip != nullptr && source != nullptr) {
            source->PlayOneShot(clip);
            ++m_aimSoundsPlayed;
        }
    }
    if (net::NetworkView* view = View()) {
        view->RPC("SetAimModeRPC", net::RpcTargets::Others, state);
    }
}

void AimManager::Shot(bool s) {
    // A press made while dead or with PVP off is not remembered; otherwise OnFrame would fire as
    // soon as its own checks passed again.
    if (!PVP || !IsAlive()) {
        shotPressed = false;
        return;
    }
    // This is the held state of the trigger, not a single shot. OnFrame keeps starting shots while
    // it is true, so one message for the press and one for the release are enough for the replicas
    // to run the same burst.
    shotPressed = s;
    if (net::NetworkView* view = View()) {
        view->RPC("ShotRPC", net::RpcTargets::Others, s);
    }
}

// --- state shared by owner and replicas
// ---------------------------------------------------------------------

bool AimManager::ChangeWeaponRPC(int i) {
    // The number may come from the network, so it is checked against the weapons this copy carries
    // now. A replica whose holder is not set yet refuses anything but -1.
    if (i < -1 || i >= WeaponCount()) {
        GetWorld().GetLog().Warning("ChangeWeapon on '{}': no weapon {}",
                                    net::EscapeForLog(GetObject().Name()), i);
        return false;
    }
    // This must come before weapon is changed, because CurrentWeapon looks the old weapon up by
    // that number. The rest of its pause is dropped and shotPressed is left alone, so with the
    // trigger still held the new weapon can fire on the next frame.
    if (shot) {
        // The old weapon's flash must not keep burning on a hidden object.
        if (WeaponBase* old = CurrentWeapon()) {
            old->Shot(false);
        }
        shot = false;
        nextFire = 0.0f;
    }
    weapon = i;
    if (WeaponHolder* holder = Holder()) {
        holder->SetWeapon(i);
    }
    if (CustomCharacterController* c = characterController.Get()) {
        c->SetWeapon(i);
    }
    return true;
}

// Leaves out the PVP test, the sound and the RPC that SetAimMode has.
void AimManager::SetAimModeRPC(bool mode) {
    ApplyAim(mode);
}

// The mode is kept twice: aimMode here gates the shot cycle, the controller's copy drives rotation
// and animation. Change it through this method so the two stay equal.
void AimManager::ApplyAim(bool state) {
    aimMode = state;
    if (CustomCharacterController* c = characterController.Get()) {
        c->AimMode(state);
    }
}

// --- received -------------------------------------------------------------------------------------------

bool AimManager::FromOwner(const char* method, const net::MessageInfo& info) const {
    // The owner's own copy refuses these messages too, since it already applied the action before
    // sending. For a view owned by actor 3, a message from actor 5 is logged and dropped.
    const net::NetworkView* view = View();
    if (view == nullptr || view->IsMine() || info.senderActor != view->OwnerActorNr()) {
        GetWorld().GetLog().Warning("{} on '{}' from player {}: not the owner, dropped", method,
                                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return false;
    }
    return true;
}

void AimManager::ReceiveChangeWeapon(int i, const net::MessageInfo& info) {
    if (FromOwner("ChangeWeaponRPC", info)) {
        ChangeWeaponRPC(i);
    }
}

void AimManager::ReceiveShot(bool s, const net::MessageInfo& info) {
    if (FromOwner("ShotRPC", info)) {
        // A press counts if this copy too has PVP on and the character alive; a release always
        // clears the trigger.
        shotPressed = PVP && s && IsAlive();
    }
}

void AimManager::ReceiveSetAimMode(bool state, const net::MessageInfo& info) {
    // The sender is tested first, so a message from the wrong player is logged even with PVP off.
    if (FromOwner("SetAimModeRPC", info) && PVP) {
        ApplyAim(state);
    }
}

void AimManager::ReceiveBulletFx(engine::Vec3 hitPoint, engine::Quat hitRotation, bool flesh,
                                 const net::MessageInfo& info) {
    if (!FromOwner("BulletFxRPC", info)) {
        return;
    }
    engine::Log& log = GetWorld().GetLog();
    const float length = std::sqrt(hitRotation.x * hitRotation.x + hitRotation.y * hitRotation.y +
                                   hitRotation.z * hitRotation.z + hitRotation.w * hitRotation.w);
    // An infinite or NaN component makes the length non-finite as well, so one test covers all
    // four. A length of 1.005 passes and is normalized below; 1.02 is dropped.
    if (!Finite(hitPoint) || !std::isfinite(length) || std::abs(length - 1.0f) > 0.01f) {
        log.Warning("BulletFxRPC on '{}' from player {}: not a finite point and rotation, dropped",
                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return;
    }
    // The limit uses the longest range in the catalogue, so it does not depend on which weapon
    // this copy shows at the moment. With a longest shot of 100 an impact up to 120 away is
    // accepted. The empty case is split off because max_element would return end(), which must not
    // be dereferenced.
    const float reach =
        WeaponCatalogue::Of(GetWorld()).Weapons().empty()
            ? ImpactSlack
            : ImpactSlack + std::max_element(WeaponCatalogue::Of(GetWorld()).Weapons().begin(),
                                             WeaponCatalogue::Of(GetWorld()).Weapons().end(),
                                             [](const WeaponData& a, const WeaponData& b) {
                                                 return a.shotDistance < b.shotDistance;
                                             })
                                ->shotDistance;
    if (glm::length(hitPoint - GetTransform().Position()) > reach) {
        log.Warning("BulletFxRPC on '{}' from player {}: impact out of reach, dropped",
                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return;
    }
    // A token bucket on the game clock: only the owner may send, so this view's bucket is its sender's.
    const float now = static_cast<float>(GetWorld().GetTime().TimeSinceStart());
    // The token is taken last, so messages dropped above for their shape or distance do not use up
    // the allowance.
    if (!m_fxBucket.Take(1, BulletFxPerSecond, BulletFxBurst, now)) {
        log.Warning("BulletFxRPC on '{}' from player {}: too many impacts, dropped",
                    net::EscapeForLog(GetObject().Name()), info.senderActor);
        return;
    }
    // Shows the effect and nothing more; damage was dealt on the owner's copy in FireRay.
    CreateImpact(hitPoint, engine::math::Normalized(hitRotation), flesh);
}

// --- the shot cycle ---------------------------------------------------------------------------------------

void AimManager::OnFrame() {
    // One shot lasts shotPause seconds, rounded up to whole frames. With a pause of 0.1 and frames
    // of 0.04, nextFire goes 0.06, 0.02, -0.02; the shot ends in the third frame and a held
    // trigger starts the next one in the fourth.
    if (!PVP || !IsAlive() || !aimMode || weapon < 0) {
        return;
    }
    WeaponBase* current = CurrentWeapon();
    if (current == nullptr) {
        return;
    }
    // The shot flag keeps a held trigger from restarting a running shot. Releasing the trigger
    // does not cut the shot short either, as the countdown below does not look at shotPressed.
    if (shotPressed && !shot) {
        current->Shot(true);
        if (CustomCharacterController* c = characterController.Get()) {
            c->AnimateShot(true);
        }
        ++m_shotsStarted;
        // Replicas get this far too, for the flash and the animation, but must not cast: a ray
        // from each copy would deal the damage several times. Weapons that are not hitscan get
        // just the Shot call.
        if (IsMine() && dynamic_cast<WeaponHitscan*>(current) != nullptr) {
            FireRay();
        }
        shot = true;
        nextFire = current->shotPause;
    }
    if (!shot) {
        return;
    }
    // The frame that starts a shot already counts towards its pause.
    nextFire -= GetWorld().GetTime().DeltaTime();
    if (nextFire <= 0.0f) {
        current->Shot(false);
        if (CustomCharacterController* c = characterController.Get()) {
            c->AnimateShot(false);
        }
        shot = false;
        nextFire = 0.0f;
    }
}

// Two casts are made: lookPositionRaycasted finds the point under the camera's aim, then this ray
// goes from the head to that point. Something standing between the head and the point is therefore
// hit first, even if the camera sees past it.
void AimManager::FireRay() {
    const auto* weaponNow = dynamic_cast<const WeaponHitscan*>(CurrentWeapon());
    const engine::Object* head = headTransform.Get();
    if (weaponNow == nullptr) {
        return;
    }
    // Counted before the cast, so misses are included.
    ++m_raysCast;
    const engine::Vec3 origin = head != nullptr ? head->GetTransform().Position() : GetTransform().Position();
    engine::Vec3 direction = lookPositionRaycasted() - origin;
    // The bound is on the squared length, so it means closer than 0.0001. Normalizing such a
    // vector could give NaN.
    if (!Finite(direction) || glm::dot(direction, direction) < 1e-8f) {
        // Aiming from exactly the head's point: fall back to the camera's forward, never a zero ray.
        const engine::Camera* camera = cam.Get();
        direction = camera != nullptr ? camera->GetTransform().Forward() : GetTransform().Forward();
    }
    engine::QueryFilter filter;
    filter.layerMask = shotMask;
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    // Without this the ray, which starts inside the head, could hit the shooter's own colliders.
    filter.ignoreHierarchy = &GetTransform();
    const auto hit = engine::GetPhysics(GetWorld())
                         .Raycast(origin, glm::normalize(direction), weaponNow->shotDistance, filter);
    if (!hit) {
        return;
    }
    bool flesh = false;
    if (hit->collider != nullptr) {
        if (HitBox* box = hit->collider->GetObject().GetComponent<HitBox>()) {
            box->ReceiveDamage(weaponNow->damage);
            flesh = true;
        }
    }
    // The effect is lifted 0.01 off the surface so that it does not start inside it, and its
    // forward axis is turned along the normal. The RPC sends these final values, which receivers
    // use as they are.
    const engine::Vec3 position = hit->point + hit->normal * 0.01f;
    const engine::Quat rotation = engine::math::LookRotation(hit->normal);
    CreateImpact(position, rotation, flesh);
    if (net::NetworkView* view = View()) {
        view->RPC("BulletFxRPC", net::RpcTargets::Others, position, rotation, flesh);
    }
}

void AimManager::CreateImpact(engine::Vec3 position, engine::Quat rotation, bool flesh) {
    // Flesh falls back to the default surface when the table has no entries.
    const SurfaceTable::Surface& surface =
        flesh && !surfData.surfaces.empty() ? surfData.surfaces.front() : surfData.defaultSurface;
    if (surface.impactEffects.empty()) {
        return;
    }
    engine::World& world = GetWorld();
    // Each copy draws from its own generator and the pick is not sent, so players may see
    // different effects for one impact. The empty list was ruled out above because there would be
    // no index to draw.
    const int pick = world.Rng().Range(0, static_cast<int>(surface.impactEffects.size()));
    const engine::ParticleSettings& settings = surface.impactEffects[static_cast<std::size_t>(pick)];
    engine::Object& fx = world.CreateObject(flesh ? "ImpactFlesh" : "ImpactDefault");
    fx.GetTransform().SetPositionAndRotation(position, rotation);
    auto& emitter = fx.AddComponent<engine::ParticleEmitter>();
    emitter.settings = settings;
    emitter.Play();
    // The extra 0.1 seconds lets the last particles fade before the object goes: a lifetime of
    // 0.35 gives 0.45.
    world.Destroy(fx, settings.lifetime + 0.1f);
}

// --- aim point --------------------------------------------------------------------------------------------

engine::Vec3 AimManager::lookPositionFar() const {
    const engine::Camera* camera = cam.Get();
    const engine::Object* head = headTransform.Get();
    engine::Vec3 from = head != nullptr ? head->GetTransform().Position() : GetTransform().Position();
    // The owner measures from the camera, other copies from the head, and with no camera the
    // character's own forward is used.
    if (camera != nullptr && IsMine()) {
        from = camera->GetTransform().Position();
    }
    const engine::Vec3 forward =
        camera != nullptr ? camera->GetTransform().Forward() : GetTransform().Forward();
    return from + forward * 9999.0f;
}

engine::Vec3 AimManager::lookPositionRaycasted() {
    const engine::Camera* camera = cam.Get();
    if (camera == nullptr) {
        return lookPositionFar();
    }
    const engine::Transform& t = camera->GetTransform();
    // The character's own body is skipped, since it may stand between the camera and the target. A
    // miss, such as aiming at the sky, gives the far point, so callers always get a point to aim
    // at.
    const auto hit = RaycastWithout(GetWorld(), t.Position(), t.Forward(), engine::math::Infinity,
                                    GetObject(), engine::DefaultRaycastLayers);
    return hit ? hit->point : lookPositionFar();
}

std::optional<engine::RaycastHit> AimManager::RaycastWithout(engine::World& world, engine::Vec3 origin,
                                                             engine::Vec3 direction, float maxDistance,
                                                             const engine::Object& ignore,
                                                             std::uint32_t mask) {
    // Normalizing a zero direction would produce NaN, so bad input is reported as a miss. The
    // direction need not be of unit length, as it is normalized below.
    if (!Finite(origin) || !Finite(direction) || glm::dot(direction, direction) < 1e-12f) {
        return std::nullopt;
    }
    // The query skips the hierarchy itself, so no layer is touched while the ray runs.
    engine::QueryFilter filter;
    filter.layerMask = mask;
    filter.triggers = engine::QueryTriggerInteraction::Ignore;
    filter.ignoreHierarchy = &ignore.GetTransform();
    return engine::GetPhysics(world).Raycast(origin, glm::normalize(direction), maxDistance, filter);
}

}  // namespace game
