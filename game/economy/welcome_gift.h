// welcome_gift.h -- the operator's gift of dollars and gems to an account this device has just created.
#pragma once

#include "engine/core/component.h"

namespace game {

class MoneyManager;

/// Beside the wallet in the menu scene. While the protected store holds the pending gift marker (written by
/// the sign-in that created the account) and the player is signed in, it reads the title data's
/// "welcome_gift" once per run and grants it through the wallet, deleting the marker in the same save, so
/// the gift comes once per account. A failed read keeps the marker for the next start.
class WelcomeGift : public engine::Component {
public:
    engine::Ref<MoneyManager> moneyManager;

    bool Requested() const { return m_requested; }

protected:
    void OnFrame() override;

private:
    void Grant(int dollars, int gems);

    bool m_requested = false;
};

}  // namespace game
