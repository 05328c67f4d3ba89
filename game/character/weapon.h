// weapon.h -- the weapons a skin carries: their data, the shot's visible effects and the built weapon
// objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"

namespace engine {
class AudioClip;
class AudioSource;
class ParticleEmitter;
class Texture;
class World;
class Object;
}  // namespace engine

namespace game {

/// One weapon as the content describes it.
struct WeaponData {
    std::string name;
    /// Seconds of one shot cycle.
    float shotPause = 0.2f;
    /// Length of the shot ray in metres.
    float shotDistance = 50.0f;
    /// Damage per hit before the hit box's multiplier.
    float damage = 10.0f;
    engine::Color iconColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::string aimSound;
    std::string shotSound;
    engine::Vec3 size{0.05f, 0.12f, 0.25f};
};

/// The weapons shipped with the game (content/weapons/weapons.json), in weapon-number order, checked once per
/// world. Bad entries are left out with a log line.
class WeaponCatalogue {
public:
    static const WeaponCatalogue& Of(engine::World& world);
    /// Parses json; entries with a missing name or a value that is not a positive finite number are dropped.
    static WeaponCatalogue Parse(const std::string& json, std::vector<std::string>* errors = nullptr);

    const std::vector<WeaponData>& Weapons() const { return m_weapons; }
    /// The largest damage any weapon deals per hit, before multipliers.
    float MaxDamage() const;
    /// Sound clips by file name from content/sounds, loaded once; none when missing.
    std::shared_ptr<const engine::AudioClip> Clip(const std::string& file) const;
    /// Icon of weapon number n (-1 is empty hands).
    std::shared_ptr<const engine::Texture> Icon(int n) const;

private:
    std::vector<WeaponData> m_weapons;
    std::vector<std::shared_ptr<const engine::Texture>> m_icons;  // [0] empty hands, n + 1 weapon n
};

/// A weapon: one shot cycle lasts shotPause. Shot starts (true) or stops (false) its visible effects.
class WeaponBase : public engine::Component {
public:
    float shotPause = 0.2f;
    virtual void Shot(bool /*s*/) {}
};

/// A weapon that fires a ray: muzzle flash and shot sound with each shot.
class WeaponHitscan : public WeaponBase {
public:
    float shotDistance = 50.0f;
    float damage = 10.0f;
    engine::Ref<engine::ParticleEmitter> muzzleFlash;
    engine::Ref<engine::AudioSource> shotSound;
    engine::Vec3 shotDirection{0.0f, 0.0f, 1.0f};

    void Shot(bool s) override;
};

/// Builds weapon data as an inactive child of holder: a box model, its muzzle flash at the front and its
/// shot sound.
WeaponHitscan& BuildWeapon(engine::World& world, engine::Object& holder, const WeaponData& data);

}  // namespace game
