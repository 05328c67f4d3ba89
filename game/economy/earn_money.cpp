// earn_money.cpp -- in-room income and its popup.
#include "game/economy/earn_money.h"

#include <limits>
#include <string>

#include "engine/core/world.h"
#include "game/core/ui_kit.h"
#include "game/economy/wallet.h"
#include "net/client/network_client.h"

namespace game {

using namespace ui_kit;

// Pays a timed income while the player is in an online room and shows it with a popup and a
// counting label. EarnMoney::OnFrame runs the countdown and calls GiveDollars, which checks the
// sum, makes a popup through earnedTemplate and passes the new balance to UpdateDollars. That
// stores the balance first and only then animates the label. Each popup waits, fades and destroys
// its own object from its frame updates.
EarnedTemplate& BuildEarnedPopup(engine::Object& parent) {
    engine::Object& popup = Node(parent, "Earned", Bottom, {0.0f, -40.0f}, {120.0f, 34.0f});
    auto& earned = popup.AddComponent<EarnedTemplate>();
    earned.group = popup.AddComponent<engine::ui::CanvasGroup>();
    engine::ui::Text& amount = Label(popup, "Amount", "0", Left, {0.0f, 0.0f}, {80.0f, 34.0f}, 24.0f,
                                     engine::ui::TextAnchor::MiddleRight);
    amount.SetColor({0.52f, 0.73f, 0.40f, 1.0f});
    Label(popup, "Sign", "+$", Right, {0.0f, 0.0f}, {40.0f, 34.0f}, 24.0f)
        .SetColor({0.52f, 0.73f, 0.40f, 1.0f});
    earned.amount = amount;
    return earned;
}

void EarnedTemplate::OnFrame() {
    if (timer < m_FadeDelay) {
        timer += GetWorld().GetTime().DeltaTime();
        return;
    }
    FadeMessage();
}

void EarnedTemplate::FadeMessage() {
    engine::ui::CanvasGroup* g = group.Get();
    if (g == nullptr) {
        return;
    }
    // At the default speed of 0.3 a fade from alpha 1 takes about 3.3 seconds, so with the 2
    // second delay the popup lasts about 5.3 seconds.
    if (g->Alpha() > std::numeric_limits<float>::denorm_min()) {
        g->SetAlpha(g->Alpha() - GetWorld().GetTime().DeltaTime() * m_FadeSpeed);
    } else {
        GetWorld().Destroy(GetObject());
    }
}

void EarnMoney::OnStart() {
    if (engine::ui::Text* t = UIDollars.Get()) {
        t->SetText(std::to_string(GetWallet(GetWorld()).Dollars()));
    }
}

void EarnMoney::OnFrame() {
    const net::NetworkClient& net = net::GetNetwork(GetWorld());
    // Offline or outside a room the countdown pauses and keeps its remaining time.
    if (net.OfflineMode() || !net.InRoom()) {
        return;
    }
    timer = timer.Get() - GetWorld().GetTime().DeltaTime();
    if (timer.Get() <= 0.0f) {
        GiveDollars(IncomeDollars);
        // Restarts at the full 300 seconds; any overshoot below zero is discarded, not carried
        // over.
        timer = IncomeSeconds;
    }
}

void EarnMoney::GiveDollars(std::int32_t d) {
    const std::int32_t balance = GetWallet(GetWorld()).Dollars();
    const auto next = Wallet::Granted(balance, d);
    // No value means the grant was refused: the balance stays as it is and no popup appears.
    if (!next) {
        return;
    }
    engine::ui::Text* label = UIDollars.Get();
    if (label != nullptr && earnedTemplate) {
        EarnedTemplate& popup = earnedTemplate(label->GetObject());
        if (engine::ui::Text* amount = popup.amount.Get()) {
            amount->SetText(std::to_string(d));
        }
    }
    UpdateDollars(balance, *next);
}

void EarnMoney::UpdateDollars(std::int32_t oldValue, std::int32_t newValue) {
    // Stored (and saved) at once: leaving the room a moment later keeps what was earned.
    Wallet& wallet = GetWallet(GetWorld());
    wallet.SetDollars(newValue);
    // Read back so the label counts to what the wallet really holds.
    newValue = wallet.Dollars();
    // A count still marked as running is stopped first, so two routines never write the label
    // together. With 100 dollars and a grant of 5, the label is set to 100 and then counts to 105.
    if (dollarsAnim) {
        if (engine::ui::Text* t = UIDollars.Get()) {
            t->SetText(std::to_string(oldValue));
        }
        StopRoutine(dollarsAnimation);
    }
    dollarsAnim = true;
    dollarsAnimation =
        StartRoutine(CountLabels(GetWorld(), {UIDollars}, oldValue, newValue, curve, &dollarsAnim, 0.05f));
}

}  // namespace game
