// weapon_holder.h -- the weapons of one skin model, one shown at a time.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"

namespace game {

class WeaponBase;

class WeaponHolder : public engine::Component {
public:
    /// Indexed by weapon number.
    std::vector<engine::Ref<WeaponBase>> weapons;

    int Count() const { return static_cast<int>(weapons.size()); }
    /// The weapon of number i, or null (out of range, -1, or gone).
    WeaponBase* Get(int i) const;
    /// Hides every weapon, then shows weapon i when i is 0 or more.
    void SetWeapon(int i);
};

/// Adds a WeaponHolder to holder with every weapon of the world's catalogue built under it, all hidden.
WeaponHolder& AddWeapons(engine::Object& holder);

}  // namespace game
