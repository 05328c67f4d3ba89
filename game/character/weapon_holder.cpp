// weapon_holder.cpp -- showing one weapon at a time.
#include "game/character/weapon_holder.h"

#include "engine/core/world.h"
#include "game/character/weapon.h"

namespace game {

// Builds one weapon object per catalogue entry under the holder and switches between them by
// activation alone, so a list index doubles as the weapon number.
WeaponBase* WeaponHolder::Get(int i) const {
    if (i < 0 || i >= Count()) {
        return nullptr;
    }
    return weapons[static_cast<std::size_t>(i)].Get();
}

void WeaponHolder::SetWeapon(int i) {
    for (const auto& ref : weapons) {
        if (WeaponBase* w = ref.Get()) {
            w->GetObject().SetActive(false);
        }
    }
    // Get returns null for -1 or an index past the end, so such a call leaves every weapon hidden.
    if (WeaponBase* w = Get(i)) {
        w->GetObject().SetActive(true);
    }
}

WeaponHolder& AddWeapons(engine::Object& holder) {
    engine::World& world = holder.GetWorld();
    auto& weaponHolder = holder.AddComponent<WeaponHolder>();
    for (const WeaponData& data : WeaponCatalogue::Of(world).Weapons()) {
        weaponHolder.weapons.emplace_back(&BuildWeapon(world, holder, data));
    }
    return weaponHolder;
}

}  // namespace game
