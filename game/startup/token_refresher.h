// token_refresher.h -- keeps the multiplayer service's token fresh for as long as the game runs.
#pragma once

#include "engine/core/world.h"

namespace game {

/// Lives on the persistent Client object. The backend's tokens expire (an hour by default) while the sign-in
/// ticket lasts a day, and the connection is opened again after single-player rooms and lost connections:
/// every StartupSettings::tokenRefreshSeconds of real time it asks for a new token and hands it to the
/// network client's authentication values. A failed refresh keeps the old token and tries again next period.
class TokenRefresher : public engine::Component {
public:
    /// Refreshes completed so far.
    int refreshes = 0;

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    double m_next = 0.0;
    bool m_waiting = false;
};

/// Puts the new token (for the signed-in account) into the network client's authentication values.
void SetNetworkToken(engine::World& world, const std::string& token);

}  // namespace game
