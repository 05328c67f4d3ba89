// network_callbacks.cpp -- registration of callback components with their world's network client.
#include "net/client/network_callbacks.h"

#include "engine/core/world.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace net {

NetworkView* NetworkCallbacks::View() const {
    return GetObject().GetComponentInParent<NetworkView>();
}

void NetworkCallbacks::OnEnable() {
    GetNetwork(GetWorld()).AddCallbackTarget(*this);
}

void NetworkCallbacks::OnDisable() {
    if (NetworkClient* client = GetWorld().GetService<NetworkClient>()) {
        client->RemoveCallbackTarget(*this);
    }
}

}  // namespace net
