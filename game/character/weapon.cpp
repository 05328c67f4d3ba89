// weapon.cpp -- the weapon catalogue, its icons and sounds, and the weapon objects with their shot effects.
#include "game/character/weapon.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/particles.h"
#include "engine/render/texture.h"

namespace game {

// JSON text that WeaponCatalogue::Of parses. A const at namespace scope has internal linkage
// unless declared extern, so the definition needs an extern declaration too.
extern const char* const BuiltInWeaponCatalogue;

namespace {

// Writes out only on success. A missing key, a value of another type, zero, a negative or a
// non-finite number all return false and leave out as it was.
bool PositiveNumber(const nlohmann::json& j, const char* key, float& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) {
        return false;
    }
    const float v = it->get<float>();
    if (!std::isfinite(v) || v <= 0.0f) {
        return false;
    }
    out = v;
    return true;
}

/// 32x32: a grey open hand (a disc) for empty hands, a weapon-coloured side view (barrel and grip) else.
std::shared_ptr<const engine::Texture> MakeIcon(const WeaponData* data) {
    constexpr int Size = 32;
    // The buffer starts at zero, alpha included, so pixels that put never touches stay
    // transparent.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(Size * Size * 4), 0);
    const auto put = [&](int x, int y, engine::Color c) {
        const std::size_t i = static_cast<std::size_t>((y * Size + x) * 4);
        px[i + 0] = static_cast<std::uint8_t>(c.r * 255.0f);
        px[i + 1] = static_cast<std::uint8_t>(c.g * 255.0f);
        px[i + 2] = static_cast<std::uint8_t>(c.b * 255.0f);
        px[i + 3] = 255;
    };
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (data == nullptr) {
                const int dx = x - 16;
                const int dy = y - 16;
                // The disc has a radius of 10 pixels around (16, 16), as 100 is 10 squared.
                if (dx * dx + dy * dy <= 100) {
                    put(x, y, {0.7f, 0.7f, 0.7f, 1.0f});
                }
                continue;
            }
            // The barrel grows with the weapon's length: 0.3 ends it before column 18, 0.6 before
            // column 30. Longer weapons are capped there, which keeps the drawing inside the 32
            // columns.
            const int barrelEnd = 6 + static_cast<int>(std::min(1.0f, data->size.z / 0.6f) * 24.0f);
            const bool barrel = y >= 10 && y < 16 && x >= 4 && x < barrelEnd;
            const bool grip = y >= 16 && y < 26 && x >= 6 && x < 12;
            if (barrel || grip) {
                put(x, y, data->iconColor);
            }
        }
    }
    return std::make_shared<engine::Texture>(Size, Size, std::move(px));
}

}  // namespace

WeaponCatalogue WeaponCatalogue::Parse(const std::string& json, std::vector<std::string>* errors) {
    WeaponCatalogue catalogue;
    const auto fail = [&](std::string e) {
        if (errors != nullptr) {
            errors->push_back(std::move(e));
        }
    };
    // With exceptions turned off, a syntax error yields a discarded value. The contains test must
    // come before the lookup, because indexing a const JSON object with a missing key is not
    // allowed.
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.contains("weapons") || !root["weapons"].is_array()) {
        fail("no weapons array");
        // This return comes before any icon is made, so Icon then gives null for every number,
        // empty hands included.
        return catalogue;
    }
    for (const auto& j : root["weapons"]) {
        WeaponData w;
        if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
            fail("weapon without a name");
            continue;
        }
        w.name = j["name"].get<std::string>();
        // One bad number drops the whole weapon, since its shots depend on all three. The
        // remaining entries are still read, and later weapons move up to close the gap in the
        // numbering.
        if (!PositiveNumber(j, "shotPause", w.shotPause) ||
            !PositiveNumber(j, "shotDistance", w.shotDistance) || !PositiveNumber(j, "damage", w.damage)) {
            fail(w.name + ": shotPause, shotDistance and damage must be positive numbers");
            continue;
        }
        // The colour and size are optional: when absent or not a list of three, the defaults of
        // WeaponData stay.
        if (const auto it = j.find("icon"); it != j.end() && it->is_array() && it->size() == 3) {
            w.iconColor = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), 1.0f};
        }
        if (const auto it = j.find("size"); it != j.end() && it->is_array() && it->size() == 3) {
            w.size = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
        }
        w.aimSound = j.value("aimSound", std::string());
        w.shotSound = j.value("shotSound", std::string());
        catalogue.m_weapons.push_back(std::move(w));
    }
    // The empty-hands icon takes slot 0, so weapon n has its icon at n + 1. Icon relies on this
    // shift, and the two lists must keep the same order.
    catalogue.m_icons.push_back(MakeIcon(nullptr));
    for (const WeaponData& w : catalogue.m_weapons) {
        catalogue.m_icons.push_back(MakeIcon(&w));
    }
    return catalogue;
}

const WeaponCatalogue& WeaponCatalogue::Of(engine::World& world) {
    struct Holder {
        std::unique_ptr<WeaponCatalogue> catalogue;
    };
    Holder& h = world.ClassState<Holder>();
    // Parsing happens on the first request through this world state. Later calls return the same
    // catalogue, so its errors are logged once and references to it remain usable while the state
    // lives.
    if (!h.catalogue) {
        std::vector<std::string> errors;
        h.catalogue = std::make_unique<WeaponCatalogue>(Parse(BuiltInWeaponCatalogue, &errors));
        for (const std::string& e : errors) {
            world.GetLog().Error("Weapon catalogue: {}", e);
        }
    }
    return *h.catalogue;
}

float WeaponCatalogue::MaxDamage() const {
    // Accepted damages are above zero, so a result of 0 means the catalogue is empty. Callers that
    // divide by it must allow for that.
    float most = 0.0f;
    for (const WeaponData& w : m_weapons) {
        most = std::max(most, w.damage);
    }
    return most;
}

std::shared_ptr<const engine::AudioClip> WeaponCatalogue::Clip(const std::string& file) const {
    // Loaded once per process: clips are immutable and shared between worlds.
    static std::map<std::string, std::shared_ptr<const engine::AudioClip>> loaded;
    // A weapon without a sound has an empty file name; it gets null without touching the disk or
    // the cache.
    if (file.empty()) {
        return nullptr;
    }
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        // Whatever LoadWav returns is stored under the name, so a file is not read again on later
        // requests.
        it = loaded
                 .emplace(file,
                          engine::AudioClip::LoadWav(std::string(KESTRUNE_CONTENT_DIR) + "/sounds/" + file))
                 .first;
    }
    return it->second;
}

std::shared_ptr<const engine::Texture> WeaponCatalogue::Icon(int n) const {
    // The number -1 stands for empty hands and maps to slot 0. Anything below it or past the last
    // weapon gives null.
    const int i = n + 1;
    if (i < 0 || i >= static_cast<int>(m_icons.size())) {
        return nullptr;
    }
    return m_icons[static_cast<std::size_t>(i)];
}

// Called with true when firing starts and false when it ends. The flash follows both, while the
// sound is only started, so it can ring out after the flash stops. Either effect may be missing.
void WeaponHitscan::Shot(bool s) {
    if (engine::ParticleEmitter* flash = muzzleFlash.Get()) {
        flash->SetEmission(s);
        if (s) {
            flash->Play();
        } else {
            flash->Stop();
        }
    }
    if (s) {
        if (engine::AudioSource* sound = shotSound.Get()) {
            sound->Play();
        }
    }
}

WeaponHitscan& BuildWeapon(engine::World& world, engine::Object& holder, const WeaponData& data) {
    engine::Object& object = world.CreateObject(data.name, &holder.GetTransform());
    // The holder rides the forearm, whose length runs along its -y: the barrel points down the arm.
    object.GetTransform().SetLocalRotation(engine::math::Euler(90.0f, 0.0f, 0.0f));
    auto material = std::make_shared<engine::Material>();
    material->color = {0.15f, 0.15f, 0.17f, 1.0f};
    engine::Object& model = world.CreateObject("Model", &object.GetTransform());
    // The box is centred on its own origin, so moving it by half its length puts the rear end at
    // the weapon's origin: a length of 0.6 is shifted by 0.3.
    model.GetTransform().SetLocalPosition(engine::Vec3(0.0f, 0.0f, data.size.z * 0.5f));
    model.AddComponent<engine::MeshRenderer>(engine::Mesh::Box(data.size), material);

    engine::Object& muzzle = world.CreateObject("MuzzleFlash", &object.GetTransform());
    // The flash sits 0.02 beyond the front end, at 0.62 for a length of 0.6, so it does not start
    // inside the model.
    muzzle.GetTransform().SetLocalPosition(engine::Vec3(0.0f, 0.0f, data.size.z + 0.02f));
    auto& flash = muzzle.AddComponent<engine::ParticleEmitter>();
    // At a speed of 3 for 0.08 seconds a particle covers about 0.24, which keeps the flash close
    // to the muzzle.
    flash.settings.lifetime = 0.08f;
    flash.settings.burst = 10;
    flash.settings.speed = 3.0f;
    flash.settings.spreadDegrees = 20.0f;
    flash.settings.startSize = 0.12f;
    flash.settings.endSize = 0.03f;

    auto& sound = object.AddComponent<engine::AudioSource>();
    // Clip gives null when the weapon names no shot sound, so the source may be left without a
    // clip.
    sound.SetClip(WeaponCatalogue::Of(world).Clip(data.shotSound));

    auto& weapon = object.AddComponent<WeaponHitscan>();
    weapon.shotPause = data.shotPause;
    weapon.shotDistance = data.shotDistance;
    weapon.damage = data.damage;
    // Shot reaches the flash and sound through these links, so they are set before the weapon is
    // handed out.
    weapon.muzzleFlash = &flash;
    weapon.shotSound = &sound;
    // A weapon starts switched off, so several can be built under one holder without showing
    // together. The caller must activate the one in use.
    object.SetActive(false);
    return weapon;
}

}  // namespace game
