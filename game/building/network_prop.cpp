// network_prop.cpp -- the prop's stream and the replica's pull toward it.
#include "game/building/network_prop.h"

#include <cmath>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/rigidbody.h"
#include "net/client/network_client.h"
#include "net/client/network_view.h"

namespace game {
namespace {

bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(engine::Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

/// Positions farther out than the stream can carry are a sender's fault, never a prop's place.
bool InBounds(engine::Vec3 p) {
    const net::PackedBounds bounds;
    return p.x >= bounds.min.x && p.y >= bounds.min.y && p.z >= bounds.min.z && p.x <= bounds.max.x &&
           p.y <= bounds.max.y && p.z <= bounds.max.z;
}

}  // namespace

net::StreamSchema NetworkProp::Schema() {
    using F = net::PackedField;
    net::StreamSchema schema;
    schema.fields = {F::Position, F::Rotation, F::Velocity};
    return schema;
}

void NetworkProp::OnCreate() {
    if (!rigidBody) {
        rigidBody = engine::Ref<engine::Rigidbody>(GetObject().GetComponent<engine::Rigidbody>());
    }
    ResetTarget();
}

void NetworkProp::OnStart() {
    // The object is at its creation pose by now; a state that came first wins.
    if (updateTime == 0.0) {
        ResetTarget();
    }
    m_wasController = IsController();
}

bool NetworkProp::IsController() const {
    const net::NetworkView* view = GetObject().GetComponent<net::NetworkView>();
    // An object built outside the network (a preview, a gallery) simulates freely.
    return view == nullptr || !view->IsInstantiated() || view->IsMine();
}

void NetworkProp::ResetTarget() {
    syncPosition = GetObject().GetTransform().Position();
    syncRotation = GetObject().GetTransform().Rotation();
    syncVelocity = engine::Vec3(0.0f);
    m_sentOnce = false;
}

void NetworkProp::OnOwnershipTransferred(net::NetworkView& view, std::int32_t /*previousOwner*/) {
    if (&view.GetObject() == &GetObject()) {
        ResetTarget();
        m_wasController = IsController();
    }
}

void NetworkProp::OnPlayerEnteredRoom(const net::RoomPlayer& /*player*/) {
    // A joiner built the prop at its creation pose: the next state goes out even if it is still.
    m_sentOnce = false;
}

void NetworkProp::OnMasterClientSwitched(const net::RoomPlayer& /*newMaster*/) {
    // Room props change controller with the master; the new one starts from its own copy.
    ResetTarget();
    m_wasController = IsController();
}

void NetworkProp::OnPhysicsStep() {
    const bool controller = IsController();
    if (controller != m_wasController) {
        ResetTarget();
        m_wasController = controller;
    }
    engine::Rigidbody* body = rigidBody.Get();
    if (controller || body == nullptr) {
        return;
    }
    const engine::Vec3 position = body->Position();
    if (glm::distance(position, syncPosition) > TeleportDistance) {
        body->MovePosition(syncPosition);
        body->MoveRotation(syncRotation);
        return;
    }
    const float t = PullRate * GetWorld().GetTime().FixedDeltaTime();
    body->MovePosition(engine::math::Lerp(position, syncPosition, t));
    body->MoveRotation(engine::math::Lerp(body->Rotation(), syncRotation, t));
}

void NetworkProp::OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) {
    engine::Rigidbody* body = rigidBody.Get();
    if (stream.IsWriting()) {
        if (body == nullptr) {
            return;
        }
        const engine::Vec3 position = body->Position();
        const engine::Quat rotation = body->Rotation();
        // A sleeping or unchanged prop sends nothing; the first state after creation always goes.
        const bool still =
            body->IsSleeping() || (glm::distance(position, m_lastSentPosition) < StillDistance &&
                                   engine::math::Angle(rotation, m_lastSentRotation) < StillAngleDegrees);
        if (m_sentOnce && still) {
            return;
        }
        stream.SendNext(position);
        stream.SendNext(rotation);
        stream.SendNext(body->Velocity());
        m_lastSentPosition = position;
        m_lastSentRotation = rotation;
        m_sentOnce = true;
        return;
    }
    auto position = stream.ReceiveNext<engine::Vec3>();
    auto rotation = stream.ReceiveNext<engine::Quat>();
    auto velocity = stream.ReceiveNext<engine::Vec3>();
    const net::NetworkView* view = GetObject().GetComponent<net::NetworkView>();
    auto& log = GetWorld().GetLog();
    if (!position || !rotation || !velocity) {
        log.Warning("NetworkProp: malformed state from actor {}: {}", info.senderActor, stream.Error());
        return;
    }
    // Only the prop's controller speaks for it: its owner, or the master for the room's props.
    if (view != nullptr) {
        const net::NetworkClient& client = net::GetNetwork(GetWorld());
        const std::int32_t controller =
            view->Owner() != nullptr ? view->OwnerActorNr() : client.MasterActorNumber();
        if (info.senderActor != controller) {
            log.Warning("NetworkProp: state from actor {}, who does not control view {}", info.senderActor,
                        view->ViewId());
            return;
        }
    }
    const float norm = std::sqrt(engine::math::Dot(*rotation, *rotation));
    if (!Finite(*position) || !Finite(*rotation) || !Finite(*velocity) || !InBounds(*position) ||
        !(norm > 0.5f && norm < 1.5f)) {
        log.Warning("NetworkProp: out-of-range state from actor {}", info.senderActor);
        return;
    }
    syncPosition = *position;
    syncRotation = engine::math::Normalized(*rotation);
    syncVelocity = *velocity;
    updateTime = GetWorld().GetTime().TimeSinceStart();
}

}  // namespace game
