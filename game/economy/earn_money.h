// earn_money.h -- the income of multiplayer rooms: 5 dollars every 300 seconds, with a floating popup and the
// room's own dollar label; it pays into the world's one wallet.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "kits/anticheat/protected_value.h"

namespace game {

inline constexpr std::int32_t IncomeDollars = 5;
inline constexpr float IncomeSeconds = 300.0f;

/// The popup: fully shown for m_FadeDelay seconds, then its group fades at m_FadeSpeed per second and the
/// object goes.
class EarnedTemplate : public engine::Component {
public:
    engine::Ref<engine::ui::Text> amount;
    engine::Ref<engine::ui::CanvasGroup> group;
    float m_FadeDelay = 2.0f;
    float m_FadeSpeed = 0.3f;
    float timer = 0.0f;

    void FadeMessage();

protected:
    void OnFrame() override;
};

/// The game's popup: the amount and a dollar sign under parent, in a fading group.
EarnedTemplate& BuildEarnedPopup(engine::Object& parent);

class EarnMoney : public engine::Component {
public:
    engine::Ref<engine::ui::Text> UIDollars;
    /// Builds one popup under the given parent.
    std::function<EarnedTemplate&(engine::Object& parent)> earnedTemplate;
    anticheat::ProtectedFloat timer{IncomeSeconds};
    bool dollarsAnim = false;
    engine::math::AnimationCurve curve = engine::math::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f);
    engine::RoutineId dollarsAnimation = 0;

    /// Grants d dollars (d >= 0) with a popup and a count of the label.
    void GiveDollars(std::int32_t d);
    void UpdateDollars(std::int32_t oldValue, std::int32_t newValue);

protected:
    void OnStart() override;
    void OnFrame() override;
};

}  // namespace game
