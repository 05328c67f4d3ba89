// client_world.cpp -- building and wiring test client worlds.
#include "tests/support/client_world.h"

#include "net/client/local_server.h"
#include "tests/support/test_server.h"

namespace net::testing {

// Points a client at a test server by rewriting its settings and sign-in values, and can wrap its
// transport so that a test may cut the link. The server's kind decides the route: an offline
// host's local server, the server's own transports when it has a Network, or otherwise no factory
// at all. The factories keep a pointer or reference to the server they use, so it must outlive
// them.
void UseServer(NetworkClient& net, TestServer& server, const std::string& username,
               NetworkClient* offlineHost) {
    NetworkSettings settings = net.Settings();
    settings.host = "127.0.0.1";
    AuthenticationValues auth;
    auth.AddParameter("username", username);
    if (server.Kind() == TransportKind::Offline) {
        if (offlineHost == nullptr || offlineHost->GetLocalServer() == nullptr) {
            ADD_FAILURE() << username << ": the offline kind needs a host world in offline mode";
            return;
        }
        LocalServer* local = offlineHost->GetLocalServer();
        settings.port = local->Port();
        settings.transportFactory = [local] { return local->NewClientTransport(); };
    } else {
        settings.port = server.Port();
        if (server.Network() != nullptr) {
            settings.transportFactory = [&server] { return server.NewTransport(); };
        } else {
            settings.transportFactory = nullptr;
        }
        auth.AddParameter("token", TestToken(username));
    }
    net.SetSettings(std::move(settings));
    net.SetAuthValues(std::move(auth));
}

std::shared_ptr<LinkCut> MakeLinkCuttable(NetworkClient& net, TestServer& server) {
    auto link = std::make_shared<LinkCut>();
    NetworkSettings& settings = net.Settings();
    // Takes the factory as it is now, so a later UseServer would drop the wrapper. An empty
    // factory falls back to ENet with the settings copied here.
    auto inner = settings.transportFactory;
    EnetSettings enet = server.clientEnet;
    settings.transportFactory = [inner, enet, link, &server]() -> std::unique_ptr<Transport> {
        std::unique_ptr<Transport> t = inner ? inner() : std::make_unique<EnetTransport>(enet);
        return std::make_unique<CutTransport>(std::move(t), link, [&server] { return server.Now(); });
    };
    return link;
}

void CutLink(LinkCut& link, const TestServer& server) {
    link.cut = true;
    // Uses the same clock that the CutTransport is given, so the two times can be compared.
    link.since = server.Now();
}

}  // namespace net::testing
