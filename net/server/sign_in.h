// sign_in.h -- checking the Hello and the credential a connection signs in with.
#pragma once

#include <string>

#include "net/protocol/messages.h"
#include "net/server/server_settings.h"

namespace net::server {

class ClusterLink;
struct Peer;

/// Whether hello's credential holds in the configured mode; userId is then the identity the server uses.
bool Authenticate(const AuthSettings& auth, const HelloMessage& hello, std::string& userId);

/// Checks a Hello (version, bounds, credential or seat, standing): None and userId set when peer may sign
/// in, else the reason he is sent away with.
DisconnectReason SignIn(const ServerSettings& settings, ClusterLink& cluster, const HelloMessage& hello,
                        Peer& peer, std::string& userId);

}  // namespace net::server
