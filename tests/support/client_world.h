// client_world.h -- the one builder of client worlds for tests: a headless world on a throw-away profile
// whose network client is pointed at the test server (or at another world's offline server).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/core/world.h"
#include "net/client/network_client.h"
#include "tests/engine/core/test_world.h"
#include "tests/support/cut_transport.h"

namespace net::testing {

class TestServer;

/// A headless world: its own temporary profile folder (per test), a fixed seed, English, no console log.
/// Its network client signs in as profile; nothing is connected yet. Inline, so fixtures that only build
/// worlds need not link the server harness.
inline std::unique_ptr<engine::World> MakeClientWorld(
    const std::string& profile, std::optional<engine::WorldSettings> settings = std::nullopt) {
    auto world = std::make_unique<engine::World>(settings ? *settings : engine::test::TestSettings(profile));
    AuthenticationValues auth;
    auth.AddParameter("username", profile);
    GetNetwork(*world).SetAuthValues(auth);
    return world;
}

/// Points net at server: its port, its transport kind and a token it accepts for username. For the
/// offline kind, at the local server of offlineHost (a client in offline mode in this process).
void UseServer(NetworkClient& net, TestServer& server, const std::string& username,
               NetworkClient* offlineHost = nullptr);

/// Makes net's link (set up by UseServer) one the test can cut and restore; call before it connects.
std::shared_ptr<LinkCut> MakeLinkCuttable(NetworkClient& net, TestServer& server);
/// Cuts the link now (the client notices after detectMs) or restores it.
void CutLink(LinkCut& link, const TestServer& server);
inline void RestoreLink(LinkCut& link) {
    link.cut = false;
}

}  // namespace net::testing
