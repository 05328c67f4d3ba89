// welcome_gift.cpp -- reading the gift from the title data and granting it through the wallet.
#include "game/economy/welcome_gift.h"

#include "accounts/account_types.h"
#include "engine/core/world.h"
#include "game/economy/money_manager.h"
#include "game/startup/accounts_service.h"
#include "game/startup/bootstrap.h"
#include "game/startup/client.h"
#include "game/startup/protected_store.h"

namespace game {

// Grants a gift of dollars and gems whose amounts come from the title data. The marker key in the
// protected store says that a gift is still due; while it is there, each frame checks for a
// signed-in account and a session ticket, and the first frame that has both sends one request. The
// reply ends in Grant, which removes the marker and pays through the money manager, except when
// the request itself failed.
void WelcomeGift::OnFrame() {
    if (m_requested || !GetProtectedPrefs(GetWorld()).HasKey(Bootstrap::KEY_WELCOME_GIFT)) {
        return;
    }
    AccountsService* accounts = GetAccounts(GetWorld());
    const Client* client = Client::Instance(GetWorld());
    if (accounts == nullptr || !accounts->IsSignedIn() || client == nullptr ||
        client->SessionTicket.empty()) {
        return;
    }
    // Set only once the request can really be sent, so waiting for sign-in does not use up the
    // attempt. It is not cleared on failure, so this component does not ask again.
    m_requested = true;
    // The reply may come after this component is gone, so the callback holds a handle and checks
    // it rather than capturing a bare pointer.
    const engine::Ref<WelcomeGift> self(this);
    accounts->Client().GetTitleData(client->SessionTicket, {accounts::WelcomeGiftKey},
                                    [self](const accounts::Result<accounts::TitleData>& r) {
                                        WelcomeGift* gift = self.Get();
                                        if (gift == nullptr) {
                                            return;
                                        }
                                        auto& log = gift->GetWorld().GetLog();
                                        if (!r.Ok()) {
                                            // The marker stays: the next start asks again.
                                            log.Warning("Welcome gift not read: {}", r.GetError().message);
                                            return;
                                        }
                                        const auto it = r.Value().find(accounts::WelcomeGiftKey);
                                        if (it == r.Value().end()) {
                                            // A title without a gift entry still settles the
                                            // matter: granting zero removes the marker, so later
                                            // starts do not ask again.
                                            gift->Grant(0, 0);
                                            return;
                                        }
                                        const auto parsed = accounts::ParseWelcomeGift(it->second);
                                        if (!parsed) {
                                            log.Warning(
                                                "Title data \"{}\" is not a gift document; no welcome gift",
                                                accounts::WelcomeGiftKey);
                                            gift->Grant(0, 0);
                                            return;
                                        }
                                        gift->Grant(parsed->dollars, parsed->gems);
                                    });
}

void WelcomeGift::Grant(int dollars, int gems) {
    auto& store = GetProtectedPrefs(GetWorld());
    // Deleted before the grants, whose saves then write the marker's removal with the new balances.
    store.DeleteKey(Bootstrap::KEY_WELCOME_GIFT);
    MoneyManager* money = moneyManager.Get();
    if (money != nullptr && dollars > 0) {
        money->GiveDollars(dollars);
    }
    if (money != nullptr && gems > 0) {
        money->GiveGems(gems);
    }
    // With a gift of 0 and 0 no grant has run and saved, so this call is what makes the marker's
    // removal last.
    store.Save();
    if (dollars > 0 || gems > 0) {
        GetWorld().GetLog().Info("Welcome gift: {} dollars, {} gems", dollars, gems);
    }
}

}  // namespace game
