// bootstrap.cpp -- the start-up sequence; every backend answer arrives on the main thread via the polled
// client.
#include "game/startup/bootstrap.h"

#include <charconv>

#include "game/core/message_manager.h"
#include "game/startup/accounts_service.h"
#include "game/startup/ban_text.h"
#include "game/startup/client.h"
#include "game/startup/engine_ui.h"
#include "game/startup/protected_store.h"
#include "game/startup/startup_settings.h"
#include "game/startup/token_refresher.h"

namespace game {
namespace {

// Takes the player from launch to the menu by showing and hiding panels and chaining backend
// calls. OnStart goes straight to the menu, waits on the agreement, or calls LoginGuest. A
// successful sign-in runs LoginResult, which stores the account in the Client and requests the
// multiplayer token; that token's arrival in AuthenticateWithNetwork opens the menu or the
// nickname panel. Failed sign-in and token calls meet in LoginError, and Retry resumes at the step
// still open. The update check runs beside this chain and does not hold it up.
void SetShown(const engine::ObjectRef& ref, bool shown) {
    if (auto* object = ref.Get()) {
        object->SetActive(shown);
    }
}

// A whole decimal number, nothing else; none otherwise.
std::optional<long long> ParseVersion(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // After an optional minus, from_chars stops at the first character that is not a digit: "12"
    // leaves ptr at end and gives 12, while "12a" stops at the a and gives none. Leading spaces, a
    // plus sign or a number too large for long long also give none.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void Bootstrap::OnStart() {
    AccountsService* accounts = GetAccounts(GetWorld());
    if (accounts && accounts->IsSignedIn()) {
        // Back from a room: the sign-in of this run still holds.
        SetShown(canvas, false);
        SetShown(menuUI, true);
        return;
    }
    auto& store = GetProtectedPrefs(GetWorld());
    termsAccepted = store.HasKey(KEY_ACCEPTED_AGREEMENT);
    if (!termsAccepted) {
        SetShown(privacyTermsPanel, true);
        // Start-up pauses here, with nothing sent to the backend, until LoginGuest is called.
        return;
    }
    // A store without a login type counts as device sign-in. The key test comes first, so GetInt
    // runs only when a value exists.
    if (!store.HasKey(KEY_LOGIN_TYPE) ||
        store.GetInt(KEY_LOGIN_TYPE) == static_cast<int>(LoginType::Device)) {
        LoginGuest();
    }
}

void Bootstrap::LoginGuest() {
    loggingType = LoginType::Device;
    AccountsService* accounts = GetAccounts(GetWorld());
    // The flag stops a second request while one is still unanswered, for example after a double
    // press.
    if (isLogging || (accounts && accounts->IsSignedIn())) {
        return;
    }
    SetShown(privacyTermsPanel, false);
    SetShown(loadingUI, true);
    isLogging = true;
    // A missing service takes the same path as a failed call, so LoginError clears the flag and
    // the loading screen, and Retry can enter LoginGuest again.
    if (!accounts) {
        LoginError(
            accounts::MakeError(accounts::ErrorCode::ServiceUnavailable, "No account service configured"));
        return;
    }
    const auto& settings = GetStartupSettings(GetWorld());
    accounts::DeviceLoginRequest request;
    request.deviceModel = "Desktop";
    request.deviceId = DeviceIdentity(GetWorld());
    request.operatingSystem = "Linux";
    request.createAccount = true;
    request.titleId = settings.titleId;
    request.wantDisplayName = true;
    request.wantAvatarUrl = true;
    // The backend client survives scene loads and may answer after this component is gone; the
    // reference then tests false and the answer is dropped.
    engine::Ref<Bootstrap> self(this);
    accounts->Client().LoginWithDevice(std::move(request),
                                       [self](const accounts::Result<accounts::LoginResult>& r) {
                                           if (!self) {
                                               return;
                                           }
                                           if (r.Ok()) {
                                               self->LoginResult(r.Value());
                                           } else {
                                               self->LoginError(r.GetError());
                                           }
                                       });
}

void Bootstrap::Exit() {
    GetWorld().Quit();
}

void Bootstrap::SaveLoginType(LoginType type) {
    auto& store = GetProtectedPrefs(GetWorld());
    store.SetBool(KEY_ACCEPTED_AGREEMENT, true);
    store.SetInt(KEY_LOGIN_TYPE, static_cast<std::int32_t>(type));
    store.Save();
}

// Records the sign-in first in the protected store and then in the Client, and only then starts
// the calls that need the session ticket.
void Bootstrap::LoginResult(const accounts::LoginResult& result) {
    // Only the sign-in that created the account earns the gift: another start, or this account's sign-in on
    // a second device, finds the account already there.
    if (result.newlyCreated) {
        // Set before SaveLoginType, whose Save then flushes this key along with the login type.
        GetProtectedPrefs(GetWorld()).SetBool(KEY_WELCOME_GIFT, true);
    }
    SaveLoginType(loggingType);
    std::optional<std::string> avatar;
    std::optional<std::string> displayName;
    // Without a profile both values stay empty, so HasNickname is false and
    // AuthenticateWithNetwork shows the nickname panel instead of the menu.
    if (result.hasProfile) {
        avatar = result.avatarUrl;
        displayName = result.displayName;
    }
    Client& client = EnsureClient(GetWorld());
    // Must come before RequestToken, which reads the ticket back from the Client, not from this
    // result.
    client.SetAuthData(result.accountId, result.sessionTicket, avatar);
    client.Nickname = displayName;

    RequestToken();
    // Only the sign-in is over: the loading screen stays up until the token answer reaches
    // AuthenticateWithNetwork or LoginError.
    isLogging = false;
    CheckForUpdate(client.SessionTicket);
}

void Bootstrap::RequestToken() {
    AccountsService* accounts = GetAccounts(GetWorld());
    Client* client = Client::Instance(GetWorld());
    if (!accounts || !client) {
        return;
    }
    engine::Ref<Bootstrap> self(this);
    accounts->Client().GetMultiplayerToken(client->SessionTicket,
                                           GetStartupSettings(GetWorld()).multiplayerAppId,
                                           [self](const accounts::Result<accounts::MultiplayerToken>& r) {
                                               if (!self) {
                                                   return;
                                               }
                                               if (r.Ok()) {
                                                   self->AuthenticateWithNetwork(r.Value().token);
                                               } else {
                                                   self->LoginError(r.GetError());
                                               }
                                           });
}

void Bootstrap::Retry() {
    SetShown(errorPanel, false);
    AccountsService* accounts = GetAccounts(GetWorld());
    // LoginGuest returns at once for a signed-in account, so this case goes directly to the token
    // call. LoginError hid the loading screen, which has to come back for the wait.
    if (accounts && accounts->IsSignedIn()) {
        SetShown(loadingUI, true);
        RequestToken();
        return;
    }
    LoginGuest();
}

void Bootstrap::AuthenticateWithNetwork(const std::string& token) {
    SetNetworkToken(GetWorld(), token);
    Client* client = Client::Instance(GetWorld());
    // The Client's object persists across scenes, so it may already carry a refresher from an
    // earlier pass; the test keeps it to one.
    if (client && !client->GetComponent<TokenRefresher>()) {
        client->GetObject().AddComponent<TokenRefresher>();
    }
    SetShown(loadingUI, false);
    // The start-up canvas is left showing in this case; it is hidden only when the menu opens.
    if (!client || !client->HasNickname()) {
        SetShown(nicknamePanel, true);
        return;
    }
    SetShown(canvas, false);
    SetShown(menuUI, true);
}

void Bootstrap::LoginError(const accounts::Error& error) {
    // A ban gets a message box and leaves the error panel closed, so no retry is offered from
    // here.
    if (error.code == accounts::ErrorCode::AccountBanned) {
        const std::string text = FormatBanText(error.details);
        if (MessageManager* messages = MessageManager::Instance(GetWorld())) {
            messages->Show(BanTitle, text);
        } else {
            GetWorld().GetLog().Warning("No message box for the ban notice");
        }
    } else {
        // The log gets the error code and the escaped raw message, while the label gets only the
        // sentence from PlayerErrorText.
        GetWorld().GetLog().Warning("Account service call failed ({}): {}", accounts::ToString(error.code),
                                    EscapeForLog(error.message));
        if (auto* label = errorText.Get()) {
            label->SetText(PlayerErrorText(error));
        }
        SetShown(errorPanel, true);
    }
    SetShown(loadingUI, false);
    // Cleared for bans and ordinary failures alike; if it stayed set, LoginGuest would return
    // early on the next try.
    isLogging = false;
}

void Bootstrap::CheckForUpdate(const std::string& ticket) {
    AccountsService* accounts = GetAccounts(GetWorld());
    engine::Ref<Bootstrap> self(this);
    accounts->Client().GetTitleData(ticket, {"version"},
                                    [self](const accounts::Result<accounts::TitleData>& r) {
                                        if (!self) {
                                            return;
                                        }
                                        auto& log = self->GetWorld().GetLog();
                                        // A failed check is only logged: it opens no error panel
                                        // and leaves the sign-in as it is.
                                        if (!r.Ok()) {
                                            log.Warning("{}", r.GetError().message);
                                            return;
                                        }
                                        const auto it = r.Value().find("version");
                                        // A server that publishes no version (a fresh one) offers no update;
                                        // only a value that cannot be read is the operator's mistake.
                                        if (it == r.Value().end()) {
                                            log.Info("Title data publishes no \"version\"; no update check");
                                            return;
                                        }
                                        const std::optional<long long> latest = ParseVersion(it->second);
                                        if (!latest) {
                                            log.Warning("Title data has no readable \"version\"");
                                            return;
                                        }
                                        // With version 1, a published "2" opens the update window,
                                        // while "1" or "0" does nothing.
                                        if (self->version < *latest) {
                                            EngineUI::ShowUpdateWindow(self->GetWorld());
                                        }
                                    });
}

}  // namespace game
