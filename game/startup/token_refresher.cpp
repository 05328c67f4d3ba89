// token_refresher.cpp -- periodic multiplayer token refresh.
#include "game/startup/token_refresher.h"

#include "game/startup/accounts_service.h"
#include "game/startup/client.h"
#include "game/startup/startup_settings.h"
#include "net/client/network_client.h"

namespace game {

// Replaces the network client's token at a fixed interval of unscaled time. OnStart sets the first
// due time, OnFrame sends a request once it is reached, and a successful reply goes to
// SetNetworkToken, which builds a whole new set of custom authentication values from the account
// id and the token. Without a Client the username is empty.
void SetNetworkToken(engine::World& world, const std::string& token) {
    Client* client = Client::Instance(world);
    net::AuthenticationValues values;
    values.type = net::AuthType::Custom;
    values.AddParameter("username", client ? client->AccountID : std::string());
    values.AddParameter("token", token);
    net::GetNetwork(world).SetAuthValues(std::move(values));
}

void TokenRefresher::OnStart() {
    // The first request is due one full period after the start, not at once.
    m_next =
        GetWorld().GetTime().UnscaledTimeSinceStart() + GetStartupSettings(GetWorld()).tokenRefreshSeconds;
}

void TokenRefresher::OnFrame() {
    engine::World& world = GetWorld();
    const double now = world.GetTime().UnscaledTimeSinceStart();
    // Keeps a single request in flight, even when a reply takes longer than a period.
    if (m_waiting || now < m_next) {
        return;
    }
    // Moved on before the sign-in check, so a skipped refresh waits a whole period instead of
    // trying every frame. Counting from now also avoids a burst of requests after a long stall.
    m_next = now + GetStartupSettings(world).tokenRefreshSeconds;
    AccountsService* accounts = GetAccounts(world);
    Client* client = Client::Instance(world);
    if (!accounts || !accounts->IsSignedIn() || !client || client->SessionTicket.empty()) {
        return;
    }
    m_waiting = true;
    engine::Ref<TokenRefresher> self(this);
    accounts->Client().GetMultiplayerToken(client->SessionTicket, GetStartupSettings(world).multiplayerAppId,
                                           [self](const accounts::Result<accounts::MultiplayerToken>& r) {
                                               if (!self) {
                                                   return;
                                               }
                                               // Cleared before the result is examined; otherwise
                                               // one failed refresh would block all later ones.
                                               self->m_waiting = false;
                                               if (!r.Ok()) {
                                                   self->GetWorld().GetLog().Warning(
                                                       "Token refresh failed: {}", r.GetError().message);
                                                   return;
                                               }
                                               SetNetworkToken(self->GetWorld(), r.Value().token);
                                               ++self->refreshes;
                                           });
}

}  // namespace game
