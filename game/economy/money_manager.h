// money_manager.h -- the wallet's component in the menu scene: the main and shop balance labels, counts and
// refusal flashes, grants, spends and the gem exchange.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/graphics.h"

namespace game {

class Wallet;

class MoneyManager : public engine::Component {
public:
    engine::Ref<engine::ui::Text> UIDollars;
    engine::Ref<engine::ui::Text> UIGems;
    engine::Ref<engine::ui::Text> UIShopDollars;
    engine::Ref<engine::ui::Text> UIShopGems;
    bool dollarsAnim = false;
    bool gemsAnim = false;
    engine::math::AnimationCurve curve = engine::math::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f);
    engine::RoutineId dollarsAnimation = 0;
    engine::RoutineId gemsAnimation = 0;

    std::int32_t Dollars() const;
    std::int32_t Gems() const;

    /// Adds d dollars; a negative d is refused (logged).
    void GiveDollars(std::int32_t d);
    /// Adds g gems when g is at least 1.
    void GiveGems(std::int32_t g);
    /// Takes d dollars when the balance covers them; otherwise flashes the dollar labels. A negative d is
    /// refused and never raises the balance.
    bool SpendDollars(std::int32_t d);
    bool SpendGems(std::int32_t g);
    /// Sets the balance to newValue (stored at once) and counts the labels from oldValue.
    void UpdateDollars(std::int32_t oldValue, std::int32_t newValue);
    void UpdateGems(std::int32_t oldValue, std::int32_t newValue);
    /// Red flash of the dollar labels (true) or the gem labels (false), unless one is running.
    void NoMoney(bool dollars);
    /// Exchange: gems for gems × 100 dollars. Refused (the gem labels flash) when the gems are not there
    /// or the dollars would pass the balance limit; then no gem is taken.
    void BuyDollars(std::int32_t gems);

    bool Flashing(bool dollars) const { return dollars ? m_dollarsFlash : m_gemsFlash; }

protected:
    void OnStart() override;
    void OnDisable() override;

private:
    Wallet& GetWalletOfWorld() const;
    std::vector<engine::Ref<engine::ui::Text>> Labels(bool dollars) const;
    void Update(bool dollars, std::int32_t oldValue, std::int32_t newValue);
    bool Spend(bool dollars, std::int32_t amount);

    bool m_dollarsFlash = false;
    bool m_gemsFlash = false;
};

}  // namespace game
