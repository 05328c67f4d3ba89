// sign_in.cpp -- who a Hello says he is, by the configured mode.
#include "net/server/sign_in.h"

#include <spdlog/spdlog.h>

#include "net/protocol/auth_token.h"
#include "net/protocol/room_model.h"
#include "net/server/cluster_link.h"
#include "net/server/peer.h"

namespace net::server {

// Decides who a connecting peer is and whether he may sign in. SignIn checks version and nickname
// length, then hands the credential to the cluster link (seat tokens) or to Authenticate, which
// follows the configured mode, and last puts the resulting userId to the ban sources. Authenticate
// refuses an empty username before it looks at the mode, and writes userId only where it returns
// true.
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
            // A valid token is not enough: one issued to account "a" but sent with username "b" is
            // refused.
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
            // An accepting verdict with an empty or overlong id still fails, since this id, not
            // the username, is what the ban checks get.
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

DisconnectReason SignIn(const ServerSettings& settings, ClusterLink& cluster, const HelloMessage& hello,
                        Peer& peer, std::string& userId) {
    if (hello.version != ProtocolVersion) {
        return DisconnectReason::ProtocolMismatch;
    }
    if (hello.nickname.size() > settings.limits.maxNicknameBytes) {
        return DisconnectReason::LimitExceeded;
    }
    // With the cluster enabled, a token with the seat prefix that fails as a seat is not tried
    // again through Authenticate.
    const bool seated = cluster.Enabled() && hello.token.starts_with(cluster::SeatPrefix);
    if (!(seated ? cluster.AuthenticateSeat(hello, peer, userId)
                 : Authenticate(settings.auth, hello, userId))) {
        spdlog::info("peer {}: authentication refused for user \"{}\"", peer.id,
                     EscapeForLog(hello.username));
        return DisconnectReason::AuthFailed;
    }
    // Bans told to the cluster count in every mode, also on servers with no account database.
    if ((settings.auth.standing && !settings.auth.standing(userId)) || cluster.BanOf(userId) != nullptr) {
        spdlog::info("peer {}: account \"{}\" is banned", peer.id, EscapeForLog(userId));
        // The peer gets the same reason as for a bad credential; only the log tells the two apart.
        return DisconnectReason::AuthFailed;
    }
    return DisconnectReason::None;
}

}  // namespace net::server
