// sign_in.cpp -- who a Hello says he is, by the configured mode.
#include "net/server/sign_in.h"

#include "net/protocol/auth_token.h"

namespace net::server {

bool Authenticate(const AuthSettings& auth, const HelloMessage& hello, std::string& userId) {
    if (hello.username.empty()) {
        return false;
    }
    switch (auth.mode) {
        case AuthMode::Token: {
            if (auth.tokenKey.empty() || !auth.unixClock) {
                return false;
            }
            auto claims = VerifyToken(hello.token, auth.tokenKey, auth.unixClock());
            if (!claims || claims->accountId != hello.username) {
                return false;
            }
            userId = claims->accountId;
            return true;
        }
        case AuthMode::External: {
            if (!auth.externalCheck) {
                return false;
            }
            AuthVerdict verdict = auth.externalCheck(hello.username, hello.token);
            if (!verdict.accepted || verdict.userId.empty() || verdict.userId.size() > MaxUserNameBytes) {
                return false;
            }
            userId = std::move(verdict.userId);
            return true;
        }
        case AuthMode::Open:
            if (!auth.allowOpenMode) {
                return false;
            }
            userId = hello.username;
            return true;
    }
    return false;
}

}  // namespace net::server
