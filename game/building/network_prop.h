// network_prop.h -- the state stream of a placed prop: its controller streams the rigid body, every other
// client pulls its own copy toward the last state received.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "net/client/network_callbacks.h"
#include "net/client/stream.h"
#include "net/protocol/packed_stream.h"

namespace engine {
class Rigidbody;
}

namespace game {

class NetworkProp : public net::NetworkCallbacks, public net::StreamObserver {
public:
    /// Beyond this gap a replica jumps to the streamed pose instead of gliding, metres.
    static constexpr float TeleportDistance = 3.0f;
    /// Fraction of the gap closed per second of physics (times the step length).
    static constexpr float PullRate = 9.0f;
    /// Below these changes since the last send a prop counts as unchanged and sends nothing.
    static constexpr float StillDistance = 0.001f;
    static constexpr float StillAngleDegrees = 0.1f;

    float SmoothingDelay = 10.0f;
    engine::Ref<engine::Rigidbody> rigidBody;
    engine::Vec3 syncPosition{0.0f};
    engine::Quat syncRotation = engine::math::Identity;
    engine::Vec3 syncVelocity{0.0f};
    double updateTime = 0.0;

    /// The layout of a prop's stream: position, rotation, velocity, quantised.
    static net::StreamSchema Schema();

    void OnSerializeView(net::StreamBuffer& stream, net::MessageInfo& info) override;
    void OnOwnershipTransferred(net::NetworkView& view, std::int32_t previousOwner) override;
    void OnMasterClientSwitched(const net::RoomPlayer& newMaster) override;
    void OnPlayerEnteredRoom(const net::RoomPlayer& player) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnPhysicsStep() override;

private:
    bool IsController() const;
    /// The replica's target becomes its own pose, so a change of controller never pulls it back to a state
    /// the old controller sent.
    void ResetTarget();

    bool m_wasController = false;
    bool m_sentOnce = false;
    engine::Vec3 m_lastSentPosition{0.0f};
    engine::Quat m_lastSentRotation = engine::math::Identity;
};

}  // namespace game
