// sign_in.h -- checking the credential a connection signs in with.
#pragma once

#include <string>

#include "net/protocol/messages.h"
#include "net/server/server_settings.h"

namespace net::server {

/// Whether hello's credential holds in the configured mode; userId is then the identity the server uses.
bool Authenticate(const AuthSettings& auth, const HelloMessage& hello, std::string& userId);

}  // namespace net::server
