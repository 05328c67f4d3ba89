// money_manager.cpp -- the wallet's labels and operations.
#include "game/economy/money_manager.h"

#include <string>

#include "engine/core/world.h"
#include "game/economy/wallet.h"

namespace game {
namespace {

// Puts the player's two balances on screen and passes changes to them on to the world's wallet.
// Grants and spends take the next balance from the wallet's static arithmetic and meet in Update,
// which stores it before the labels start counting toward it. A spend the balance cannot cover
// changes nothing and flashes that currency's labels. The count and flash routines report their
// end through flags in this component, so those flags must be reset here whenever a routine is cut
// short.
void WriteLabels(const std::vector<engine::Ref<engine::ui::Text>>& labels, std::int32_t value) {
    for (const auto& ref : labels) {
        if (engine::ui::Text* t = ref.Get()) {
            t->SetText(std::to_string(value));
        }
    }
}

}  // namespace

Wallet& MoneyManager::GetWalletOfWorld() const {
    return GetWallet(GetWorld());
}

std::int32_t MoneyManager::Dollars() const {
    return GetWalletOfWorld().Dollars();
}

std::int32_t MoneyManager::Gems() const {
    return GetWalletOfWorld().Gems();
}

std::vector<engine::Ref<engine::ui::Text>> MoneyManager::Labels(bool dollars) const {
    return dollars ? std::vector{UIDollars, UIShopDollars} : std::vector{UIGems, UIShopGems};
}

void MoneyManager::OnStart() {
    WriteLabels(Labels(true), Dollars());
    WriteLabels(Labels(false), Gems());
}

void MoneyManager::OnDisable() {
    // Routines stop with the object; the labels must not stay mid-count or red.
    for (bool dollars : {true, false}) {
        for (const auto& ref : Labels(dollars)) {
            if (engine::ui::Text* t = ref.Get()) {
                t->SetColor(LabelWhite);
            }
        }
        WriteLabels(Labels(dollars), dollars ? Dollars() : Gems());
    }
    // A routine that is cut short never reaches the line that clears its flag. A flash flag left
    // true would make NoMoney skip every later flash of that currency.
    dollarsAnim = gemsAnim = false;
    m_dollarsFlash = m_gemsFlash = false;
}

void MoneyManager::GiveDollars(std::int32_t d) {
    const auto next = Wallet::Granted(Dollars(), d);
    if (!next) {
        GetWorld().GetLog().Warning("Refused a grant of {} dollars", d);
        return;
    }
    UpdateDollars(Dollars(), *next);
}

void MoneyManager::GiveGems(std::int32_t g) {
    if (g < 1) {
        return;
    }
    // The dereference relies on the check above: Granted returns none only for a negative amount.
    UpdateGems(Gems(), *Wallet::Granted(Gems(), g));
}

bool MoneyManager::SpendDollars(std::int32_t d) {
    return Spend(true, d);
}

bool MoneyManager::SpendGems(std::int32_t g) {
    return Spend(false, g);
}

bool MoneyManager::Spend(bool dollars, std::int32_t amount) {
    const std::int32_t balance = dollars ? Dollars() : Gems();
    // Tested apart from the shortage below, because Spent returns none for both and a negative
    // amount should be logged, not flashed. An amount of 0 passes and succeeds.
    if (amount < 0) {
        GetWorld().GetLog().Warning("Refused a spend of {} {}", amount, dollars ? "dollars" : "gems");
        return false;
    }
    const auto next = Wallet::Spent(balance, amount);
    if (!next) {
        NoMoney(dollars);
        return false;
    }
    Update(dollars, balance, *next);
    return true;
}

void MoneyManager::UpdateDollars(std::int32_t oldValue, std::int32_t newValue) {
    Update(true, oldValue, newValue);
}

void MoneyManager::UpdateGems(std::int32_t oldValue, std::int32_t newValue) {
    Update(false, oldValue, newValue);
}

void MoneyManager::Update(bool dollars, std::int32_t oldValue, std::int32_t newValue) {
    bool& running = dollars ? dollarsAnim : gemsAnim;
    engine::RoutineId& routine = dollars ? dollarsAnimation : gemsAnimation;
    Wallet& wallet = GetWalletOfWorld();
    // The balance (and store) first: a count stopped half-way never leaves the wallet behind.
    if (dollars) {
        wallet.SetDollars(newValue);
    } else {
        wallet.SetGems(newValue);
    }
    // Read back because the wallet raises a negative value to 0: for -5 the labels must count to
    // the stored 0.
    newValue = dollars ? wallet.Dollars() : wallet.Gems();
    // Two counts writing the same labels would fight, so the earlier one is stopped and the labels
    // jump to the balance it was heading for.
    if (running) {
        WriteLabels(Labels(dollars), oldValue);
        StopRoutine(routine);
    }
    running = true;
    if (IsActiveAndEnabled()) {
        routine = StartRoutine(CountLabels(GetWorld(), Labels(dollars), oldValue, newValue, curve, &running));
    } else {
        WriteLabels(Labels(dollars), newValue);
        running = false;
    }
}

void MoneyManager::NoMoney(bool dollars) {
    bool& flashing = dollars ? m_dollarsFlash : m_gemsFlash;
    if (flashing || !IsActiveAndEnabled()) {
        return;
    }
    flashing = true;
    StartRoutine(FlashLabels(GetWorld(), Labels(dollars), &flashing));
}

void MoneyManager::BuyDollars(std::int32_t gems) {
    if (gems < 1) {
        return;
    }
    if (!GetWalletOfWorld().CanExchange(gems)) {
        // Gems short: their labels flash; otherwise the dollars would pass the limit.
        NoMoney(gems <= Gems());
        return;
    }
    // CanExchange has already bounded the product, so it fits 32 bits and no dollars are lost to
    // saturation: 3 gems become 300 dollars.
    if (SpendGems(gems)) {
        GiveDollars(gems * DollarsPerGem);
    }
}

}  // namespace game
