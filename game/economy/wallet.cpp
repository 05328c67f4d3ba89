// wallet.cpp -- balances, their storage and the label routines.
#include "game/economy/wallet.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/world.h"
#include "game/startup/protected_store.h"

namespace game {
namespace {

// Holds the balances in memory and in the protected store, and animates the labels that show them.
// Granted and Spent only compute a next balance; callers then set it, and every set goes through
// Store, which clamps, updates memory and saves. The two routines touch no balance: they draw over
// several frames and clear the caller's flag when they reach their end.
constexpr std::int64_t Limit = std::numeric_limits<std::int32_t>::max();
/// A count lasts this long at most, whatever its curve.
constexpr double CountSeconds = 3.0;

std::int32_t ReadBalance(const anticheat::ProtectedPrefs& store, const char* key) {
    return std::max<std::int32_t>(0, store.GetInt(key, 0));
}

void Write(const std::vector<engine::Ref<engine::ui::Text>>& labels, std::int64_t value) {
    const std::string text = std::to_string(value);
    for (const auto& ref : labels) {
        if (engine::ui::Text* t = ref.Get()) {
            t->SetText(text);
        }
    }
}

}  // namespace

Wallet::Wallet(anticheat::ProtectedPrefs& store)
    : m_store(store), m_dollars(ReadBalance(store, DollarsKey)), m_gems(ReadBalance(store, GemsKey)) {}

std::optional<std::int32_t> Wallet::Granted(std::int32_t balance, std::int64_t amount) {
    if (amount < 0) {
        return std::nullopt;
    }
    // Capping the amount first keeps the 64-bit sum from overflowing. A balance of 2147483000 plus
    // 1000 would pass the limit and gives 2147483647.
    const std::int64_t sum = std::max<std::int64_t>(0, balance) + std::min(amount, Limit);
    return static_cast<std::int32_t>(std::min(sum, Limit));
}

std::optional<std::int32_t> Wallet::Spent(std::int32_t balance, std::int64_t amount) {
    if (amount < 0 || amount > balance) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(balance - amount);
}

void Wallet::SetDollars(std::int32_t value) {
    Store(DollarsKey, m_dollars, value);
}

void Wallet::SetGems(std::int32_t value) {
    Store(GemsKey, m_gems, value);
}

bool Wallet::CanExchange(std::int64_t gems) const {
    if (gems < 0 || gems > Gems()) {
        return false;
    }
    // The check above holds gems to a 32-bit balance, so the product fits 64 bits. With 2147483600
    // dollars even 1 gem is refused, since 2147483700 exceeds the limit.
    return static_cast<std::int64_t>(Dollars()) + gems * DollarsPerGem <= Limit;
}

void Wallet::Store(const char* key, anticheat::ProtectedInt& field, std::int32_t value) {
    value = std::max<std::int32_t>(0, value);
    field = value;
    m_store.SetInt(key, value);
    // The save also carries changes others left pending in the store; BuyItem and
    // WelcomeGift::Grant rely on this to write their marker together with the balance.
    m_store.Save();
}

Wallet& GetWallet(engine::World& world) {
    if (Wallet* wallet = world.GetService<Wallet>()) {
        return *wallet;
    }
    return world.SetService(std::make_unique<Wallet>(GetProtectedPrefs(world)));
}

engine::Routine CountLabels(engine::World& world, std::vector<engine::Ref<engine::ui::Text>> labels,
                            std::int32_t oldValue, std::int32_t newValue, engine::math::AnimationCurve curve,
                            bool* running, float singleStepDelay) {
    // 64 bits: the interpolation of values near the limit must not wrap.
    std::int64_t v = oldValue;
    const std::int64_t target = newValue;
    const bool up = target >= v;
    double t = 0.0;
    while (up ? v < target : v > target) {
        const double dt = world.GetTime().DeltaTime();
        const std::int64_t distance = up ? target - v : v - target;
        // Close to the target the truncated step below could be 0 for many frames, so the value
        // moves by 1 instead.
        if (distance < 10) {
            v += up ? 1 : -1;
            if (up && singleStepDelay > 0.0f) {
                co_await engine::WaitSeconds(singleStepDelay);
            }
        } else {
            t += dt;
            if (t >= CountSeconds) {
                v = target;
            } else {
                const float fraction =
                    engine::math::Clamp01(curve.Evaluate(static_cast<float>(t / CountSeconds)));
                // The fraction applies to what is left, not to the whole distance, so steps
                // compound: with 1000 left and a fraction of 0.1 the value moves 100, then at 0.1
                // again only 90.
                v = v + static_cast<std::int64_t>(static_cast<double>(target - v) * fraction);
            }
        }
        Write(labels, v);
        co_await engine::NextFrame();
    }
    Write(labels, target);
    *running = false;
}

engine::Routine FlashLabels(engine::World& world, std::vector<engine::Ref<engine::ui::Text>> labels,
                            bool* running) {
    float s = 0.0f;
    while (true) {
        // At 0.25 s s is 0.5, halfway to white. The colour is set before the exit test, so the
        // last pass writes full white.
        s += 2.0f * world.GetTime().DeltaTime();
        const engine::Color c = engine::math::Lerp(LabelRed, LabelWhite, engine::math::Clamp01(s));
        for (const auto& ref : labels) {
            if (engine::ui::Text* text = ref.Get()) {
                text->SetColor(c);
            }
        }
        if (s >= 1.0f) {
            break;
        }
        co_await engine::NextFrame();
    }
    *running = false;
}

}  // namespace game
