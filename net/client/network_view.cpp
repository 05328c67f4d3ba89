// network_view.cpp -- view identity, ownership requests, RPC dispatch to registered handlers, state streams.
#include "net/client/network_view.h"

#include "engine/core/world.h"
#include "net/client/network_client.h"
#include "net/protocol/room_model.h"

namespace net {

// Gives a networked object its identity and carries its RPCs and state between game components and
// the world's NetworkClient service. Identity comes from SetViewId for scene views or from Assign
// for objects the client builds, and both register the view under its new id. Ownership requests
// and outgoing RPCs are handed on to the client, while incoming RPCs are looked up by name and run
// here. State passes through the observed components in the order they were added.
NetworkClient* NetworkView::Client() const {
    return GetWorld().GetService<NetworkClient>();
}

void NetworkView::OnCreate() {
    NetworkClient* client = Client();
    if (client == nullptr) {
        return;
    }
    // Created while the client builds a network object: take its identity now, so that the other
    // components of the template see their owner from their own creation on.
    if (client->m_building != nullptr && client->m_buildingAdopter == nullptr) {
        // Marks the build as taken: a second view created during the same build fails the test
        // above and does not get the same id.
        client->m_buildingAdopter = this;
        Assign(*client->m_building);
        return;
    }
    // Nothing in this class writes m_registered; the client, a friend, keeps it. Testing it here
    // avoids registering a view twice.
    if (m_viewId != 0 && !m_registered) {
        client->RegisterView(*this);
    }
}

void NetworkView::OnDestroy() {
    if (NetworkClient* client = Client(); client != nullptr && m_registered) {
        client->UnregisterView(*this);
    }
}

bool NetworkView::SetViewId(std::uint32_t viewId) {
    // Both 0 and FirstInstantiatedViewId itself are refused, and an instantiated view is refused
    // whatever the number.
    if (viewId == 0 || viewId >= FirstInstantiatedViewId || m_instantiated) {
        GetWorld().GetLog().Warning("'{}': {} is not a scene view id (1..{})", GetObject().Name(), viewId,
                                    FirstInstantiatedViewId - 1);
        return false;
    }
    NetworkClient& client = GetNetwork(GetWorld());
    // Must come before the id changes: the client is given only the view, which still has to show
    // the id it was registered under.
    if (m_registered) {
        client.UnregisterView(*this);
    }
    m_viewId = viewId;
    m_sceneView = true;
    m_ownerActor = 0;
    m_creatorActor = 0;
    client.RegisterView(*this);
    return true;
}

// An id of 0 leaves the view unregistered and not instantiated, though the other fields are still
// taken over.
void NetworkView::Assign(Instantiation instantiation) {
    NetworkClient& client = GetNetwork(GetWorld());
    if (m_registered) {
        client.UnregisterView(*this);
    }
    m_viewId = instantiation.viewId;
    m_provisional = instantiation.provisional;
    m_instantiated = instantiation.viewId != 0;
    m_sceneView = false;
    m_roomObject = instantiation.roomObject;
    m_ownerActor = instantiation.owner;
    m_creatorActor = instantiation.creator;
    m_resource = std::move(instantiation.resource);
    m_group = instantiation.group;
    m_instantiationData = std::move(instantiation.data);
    if (m_viewId != 0) {
        client.RegisterView(*this);
    }
}

// Unlike Assign, this neither unregisters nor registers, so the caller must keep any lookup by
// view id in step.
void NetworkView::SetRealViewId(std::uint32_t viewId) {
    m_viewId = viewId;
    m_provisional = false;
}

const RoomPlayer* NetworkView::Owner() const {
    NetworkClient* client = Client();
    return m_ownerActor == 0 || client == nullptr ? nullptr : client->FindPlayer(m_ownerActor);
}

std::int32_t NetworkView::ControllerActorNr() const {
    NetworkClient* client = Client();
    return client == nullptr ? 0 : client->ControllerOf(m_ownerActor);
}

// Without a client this is true while ControllerActorNr gives 0, so comparing actor numbers cannot
// replace this call.
bool NetworkView::IsMine() const {
    NetworkClient* client = Client();
    return client == nullptr || client->IsControlledLocally(m_ownerActor);
}

bool NetworkView::RequestOwnership() {
    return GetNetwork(GetWorld()).RequestOwnership(*this);
}

bool NetworkView::TransferOwnership(std::int32_t actorNumber) {
    return GetNetwork(GetWorld()).TransferOwnership(*this, actorNumber);
}

bool NetworkView::HasObserved() const {
    for (const auto& o : m_observed) {
        if (o.component) {
            return true;
        }
    }
    return false;
}

bool NetworkView::WriteState(StreamBuffer& stream, MessageInfo& info) {
    for (const auto& o : m_observed) {
        // The observer is a plain pointer to the same component, so it is used only after its Ref
        // tests true.
        if (o.component) {
            o.observer->OnSerializeView(stream, info);
        }
    }
    return stream.Count() > 0;
}

// The observers share one stream and each continues where the previous one stopped, so the reading
// order has to match the writing order. Values applied before a failure stay applied; nothing here
// rolls them back.
void NetworkView::ReadState(StreamBuffer& stream, MessageInfo& info) {
    for (const auto& o : m_observed) {
        if (stream.Failed()) {
            break;
        }
        if (o.component) {
            o.observer->OnSerializeView(stream, info);
        }
    }
    if (stream.Failed()) {
        GetWorld().GetLog().Warning("State of view {} ('{}') from actor {} rejected: {}", m_viewId,
                                    GetObject().Name(), info.senderActor, stream.Error());
    }
}

// Handlers of the same name add up and run in order of registration, so registering a method twice
// runs it twice per call.
void NetworkView::AddRpc(std::string name, detail::RpcInvoker invoker) {
    m_rpcs[std::move(name)].push_back(std::move(invoker));
}

// Drops every handler under the name, not just one; an unknown name changes nothing.
void NetworkView::UnregisterRpc(std::string_view name) {
    m_rpcs.erase(std::string(name));
}

void NetworkView::ReceiveRpc(const std::string& method, const ValueArray& values, const MessageInfo& info) {
    auto it = m_rpcs.find(method);
    if (it == m_rpcs.end() || it->second.empty()) {
        GetWorld().GetLog().Warning("RPC '{}' from actor {} dropped: no handler on view {} ('{}')",
                                    EscapeForLog(method), info.senderActor, m_viewId, GetObject().Name());
        return;
    }
    const auto handlers = it->second;  // a handler may register or remove others
    // With handlers A, B and C, if A unregisters the name, B and C still run for this call; one
    // added by A first runs on the next.
    for (const auto& handler : handlers) {
        std::string error;
        // A mismatch skips only this handler; the remaining ones still get the same values.
        if (handler(values, info, error) == detail::RpcCallResult::BadArguments) {
            GetWorld().GetLog().Warning("RPC '{}' from actor {} on view {} dropped: {}", EscapeForLog(method),
                                        info.senderActor, m_viewId, EscapeForLog(error));
        }
    }
}

// The overload for one player passes RpcTargets::All with his actor number, the other passes 0, so
// a non-zero targetActor marks a call to one player.
bool NetworkView::SendRpc(std::string_view method, RpcTargets target, std::int32_t targetActor,
                          ValueArray values) {
    return GetNetwork(GetWorld()).SendRpc(*this, method, target, targetActor, std::move(values));
}

}  // namespace net
