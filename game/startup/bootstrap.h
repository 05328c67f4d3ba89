// bootstrap.h -- launch to main menu: user agreement, device sign-in, multiplayer token, update check.
#pragma once

#include <string>

#include "accounts/account_types.h"
#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "game/startup/login_type.h"

namespace game {

class Bootstrap : public engine::Component {
public:
    static constexpr const char* KEY_LOGIN_TYPE = "LOGIN_TYPE";
    static constexpr const char* KEY_ACCEPTED_AGREEMENT = "ACCEPTED_AGREEMENT";
    /// Present while the welcome gift of an account this device created is still to be granted (the wallet
    /// grants it once it has read the gift from the title data, then deletes the key).
    static constexpr const char* KEY_WELCOME_GIFT = "WELCOME_GIFT";

    // Scene references.
    engine::ObjectRef canvas;  ///< the start-up screen's backdrop
    engine::ObjectRef menuUI;
    engine::ObjectRef privacyTermsPanel;
    engine::ObjectRef nicknamePanel;
    engine::ObjectRef loadingUI;
    engine::ObjectRef errorPanel;
    engine::Ref<engine::ui::Text> errorText;

    /// This build's version number; a lower number than the backend's "version" offers the update.
    int version = 1;
    LoginType loggingType = LoginType::None;
    bool isLogging = false;
    bool termsAccepted = false;

    /// Device sign-in; hides the agreement panel itself. Bound to the agreement's accept control.
    void LoginGuest();
    /// The error panel's retry: signs in again, or, when the sign-in held and only the token failed, asks for
    /// the token again.
    void Retry();
    /// Quits the application (the agreement's decline control).
    void Exit();
    /// Writes "ACCEPTED_AGREEMENT" and "LOGIN_TYPE", then flushes the protected store.
    void SaveLoginType(LoginType type);

    // The backend's answers.
    void LoginResult(const accounts::LoginResult& result);
    void LoginError(const accounts::Error& error);
    void AuthenticateWithNetwork(const std::string& token);

protected:
    void OnStart() override;

private:
    void RequestToken();
    void CheckForUpdate(const std::string& ticket);
};

/// The title of the banned-account box.
inline constexpr const char* BanTitle = "<color=#FF3643>ERROR</color>";

}  // namespace game
