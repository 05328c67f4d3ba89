// aim_manager.h -- a character's weapon, aim mode and trigger: the shot cycle on every copy, the shot ray on
// the owner's, and the RPCs that mirror them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/rate/token_bucket.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/physics_types.h"
#include "engine/render/particles.h"

namespace engine {
class AudioClip;
class AudioSource;
class Camera;
class Collider;
}  // namespace engine

namespace net {
class NetworkClient;
class NetworkView;
struct MessageInfo;
}  // namespace net

namespace game {

class CustomCharacterController;
class HealthManager;
class WeaponBase;
class WeaponHolder;

/// Impact effects per surface: flesh is the first surface, used when a hit box was hit.
struct SurfaceTable {
    struct Surface {
        std::vector<engine::ParticleSettings> impactEffects;
    };
    Surface defaultSurface;
    std::vector<Surface> surfaces;

    /// Sparks for hard surfaces, a red spray for flesh.
    static SurfaceTable Standard();
};

class AimManager : public engine::Component {
public:
    engine::Ref<CustomCharacterController> characterController;
    /// Alive test; found on the character when not set.
    engine::Ref<HealthManager> healthManager;
    /// The skin model's weapon holder object; none before the skin is set.
    engine::ObjectRef weaponHolder;
    std::uint32_t shotMask = engine::DefaultRaycastLayers;
    /// The aiming camera; the local character gets the scene's from WeaponManager, replicas have none.
    engine::Ref<engine::Camera> cam;
    SurfaceTable surfData = SurfaceTable::Standard();
    engine::Ref<engine::AudioSource> m_AudioSource;
    /// One clip per weapon number, played when aim mode starts; a missing one plays nothing.
    std::vector<std::shared_ptr<const engine::AudioClip>> m_AimSounds;
    bool aimMode = false;
    /// The skin's head bone object, handed over by HeadRotation: the shot ray's origin.
    engine::ObjectRef headTransform;
    float nextFire = 0.0f;
    bool shot = false;
    bool shotPressed = false;
    int weapon = -1;
    /// Combat allowed: the room's "PVP" when online (missing or not a bool reads as off).
    bool PVP = true;

    // Owner operations, from WeaponManager.
    void ChangeWeapon();
    void Shot(bool s);
    void SetAimMode(bool state);

    /// Shows weapon i (-1 for none). A number outside [-1, count-1] changes nothing (false). Also the
    /// handshake's plain call.
    bool ChangeWeaponRPC(int i);
    /// Takes aim mode as given; the handshake's plain call.
    void SetAimModeRPC(bool mode);

    /// Number of weapons the current skin carries.
    int WeaponCount() const;
    WeaponBase* CurrentWeapon() const;
    engine::Vec3 lookPositionRaycasted();
    engine::Vec3 lookPositionFar() const;
    /// A ray cast that skips ignore's hierarchy.
    static std::optional<engine::RaycastHit> RaycastWithout(engine::World& world, engine::Vec3 origin,
                                                            engine::Vec3 direction, float maxDistance,
                                                            const engine::Object& ignore, std::uint32_t mask);
    /// Creates the flesh or default impact effect locally.
    void CreateImpact(engine::Vec3 position, engine::Quat rotation, bool flesh);
    bool IsMine() const;
    bool IsAlive() const;
    /// Shots started on this copy since creation (owner and replicas alike).
    int ShotsStarted() const { return m_shotsStarted; }
    /// Shot rays cast by this copy (owner only).
    int RaysCast() const { return m_raysCast; }
    /// Aim sounds started on this copy.
    int AimSoundsPlayed() const { return m_aimSoundsPlayed; }

    /// Per-sender limit on impact effects from the network.
    static constexpr float BulletFxPerSecond = 10.0f;
    static constexpr float BulletFxBurst = 10.0f;
    /// RPC policies the server enforces for the RPCs above.
    static void RegisterRpcPolicies(net::NetworkClient& client);

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;

private:
    void ReceiveChangeWeapon(int i, const net::MessageInfo& info);
    void ReceiveShot(bool s, const net::MessageInfo& info);
    void ReceiveSetAimMode(bool state, const net::MessageInfo& info);
    void ReceiveBulletFx(engine::Vec3 hitPoint, engine::Quat hitRotation, bool flesh,
                         const net::MessageInfo& info);
    bool FromOwner(const char* method, const net::MessageInfo& info) const;
    void ApplyAim(bool state);
    void FireRay();
    net::NetworkView* View() const;
    WeaponHolder* Holder() const;

    int m_shotsStarted = 0;
    int m_raysCast = 0;
    int m_aimSoundsPlayed = 0;
    base::TokenBucket m_fxBucket{BulletFxBurst, 0.0};
};

}  // namespace game
