// wallet.h -- the player's dollars and gems, one wallet per world, kept in the protected preference store;
// and the timed routines that count balance labels and flash them red.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"
#include "engine/ui/graphics.h"
#include "kits/anticheat/protected_prefs.h"
#include "kits/anticheat/protected_value.h"

namespace engine {
class World;
}

namespace game {

inline constexpr const char* DollarsKey = "dollars";
inline constexpr const char* GemsKey = "gems";
/// Dollars given for one gem in the exchange.
inline constexpr std::int32_t DollarsPerGem = 100;

/// The balances in memory (masked) and in the store. Every change is stored and saved at once. Balances
/// never go below 0 or above the 32-bit limit: grants saturate there, and a stored negative balance reads as
/// 0. Main thread only.
class Wallet {
public:
    explicit Wallet(anticheat::ProtectedPrefs& store);

    std::int32_t Dollars() const { return m_dollars.Get(); }
    std::int32_t Gems() const { return m_gems.Get(); }

    /// The balance after adding amount to balance, or none when amount is negative; the sum is taken in 64
    /// bits and saturates at the 32-bit limit.
    static std::optional<std::int32_t> Granted(std::int32_t balance, std::int64_t amount);
    /// The balance after taking amount, or none when amount is negative or more than the balance.
    static std::optional<std::int32_t> Spent(std::int32_t balance, std::int64_t amount);

    /// Sets and stores a balance (clamped to 0 and up).
    void SetDollars(std::int32_t value);
    void SetGems(std::int32_t value);

    /// Whether an exchange of gems could go through without taking gems for dollars that do not fit.
    bool CanExchange(std::int64_t gems) const;

private:
    void Store(const char* key, anticheat::ProtectedInt& field, std::int32_t value);

    anticheat::ProtectedPrefs& m_store;
    anticheat::ProtectedInt m_dollars{0};
    anticheat::ProtectedInt m_gems{0};
};

/// The world's wallet, read from the world's protected store on first use.
Wallet& GetWallet(engine::World& world);

/// The count of balance labels from oldValue to newValue. Every frame: below 10 apart the value moves by 1,
/// otherwise it moves to the interpolation toward the target at curve(t / 3) (t the count's time, the
/// fraction clamped to 0..1, the result truncated toward zero); each value is written into every label. A
/// count still short of its target after 3 s (a curve that never reaches 1) lands on it. With
/// singleStepDelay > 0, a single step waits that long before it is written. *running is cleared when the
/// count ends; it must live in the component that runs the routine.
engine::Routine CountLabels(engine::World& world, std::vector<engine::Ref<engine::ui::Text>> labels,
                            std::int32_t oldValue, std::int32_t newValue, engine::math::AnimationCurve curve,
                            bool* running, float singleStepDelay = 0.0f);

/// The refusal flash: the labels' colour goes from red back to white over half a second (s grows by twice the
/// frame time; the last frame sets white). *running is cleared at the end.
engine::Routine FlashLabels(engine::World& world, std::vector<engine::Ref<engine::ui::Text>> labels,
                            bool* running);

inline constexpr engine::Color LabelWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr engine::Color LabelRed{1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace game
