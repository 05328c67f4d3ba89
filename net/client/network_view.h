// network_view.h -- the component that makes an object networked: view id, owner, RPCs and state stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "net/client/network_types.h"
#include "net/client/rpc.h"
#include "net/client/stream.h"
#include "net/protocol/packed_stream.h"

namespace net {

class NetworkClient;

/// Created by the network client on network-instantiated objects (or authored in their template), or
/// placed by scene code with a fixed id below FirstInstantiatedViewId (a scene view, owned by the room).
/// The creator of an object sees its view at once with a provisional id (IsProvisional) until the server
/// has numbered it; RPCs sent meanwhile go out as soon as the number arrives.
class NetworkView : public engine::Component {
public:
    std::uint32_t ViewId() const { return m_viewId; }
    /// Scene code gives its views their fixed ids (1..FirstInstantiatedViewId-1); false for other ids.
    bool SetViewId(std::uint32_t viewId);
    bool IsSceneView() const { return m_sceneView; }
    bool IsProvisional() const { return m_provisional; }
    bool IsRoomObject() const { return m_roomObject; }

    /// The owning player; null for room objects (and for an owner who has left).
    const RoomPlayer* Owner() const;
    /// 0: the room (the master client controls the view).
    std::int32_t OwnerActorNr() const { return m_ownerActor; }
    std::int32_t CreatorActorNr() const { return m_creatorActor; }
    /// The actor controlling the view: its owner while in the room, else the master; 0 out of a room.
    std::int32_t ControllerActorNr() const;
    /// True when this client controls the view: it owns it, or the view belongs to the room (or to a player
    /// who is gone) and this client is the master client. Offline every view is this client's.
    bool IsMine() const;

    OwnershipOption GetOwnershipOption() const { return m_ownership; }
    /// Set in the template, before instantiation; travels with the creation.
    void SetOwnershipOption(OwnershipOption option) { m_ownership = option; }
    /// Asks the server for ownership: granted at once for Takeover views, asked of the controller for
    /// Request views, refused for Fixed ones. IsMine changes when the server confirms.
    bool RequestOwnership();
    /// Hands the view to a player, or back to the room with 0. Only its controller may.
    bool TransferOwnership(std::int32_t actorNumber);
    bool TransferOwnership(const RoomPlayer& player) { return TransferOwnership(player.actorNumber); }

    /// The creation data given to Instantiate, the same on every client.
    const ValueArray& InstantiationData() const { return m_instantiationData; }
    const std::string& ResourceName() const { return m_resource; }
    std::uint8_t Group() const { return m_group; }

    /// Components whose OnSerializeView writes (on the controller) and reads (elsewhere) the state stream,
    /// called in the order added.
    template <class C>
    void AddObserved(C& component) {
        static_assert(std::is_base_of_v<engine::Component, C> && std::is_base_of_v<StreamObserver, C>,
                      "an observed component implements StreamObserver");
        m_observed.push_back(
            {engine::Ref<engine::Component>(&component), static_cast<StreamObserver*>(&component)});
    }
    void ClearObserved() { m_observed.clear(); }
    bool HasObserved() const;

    /// Registers method of the component of type C on this object (looked up at each call) under name.
    /// Parameters are typed (bool, int, float, std::string, engine::Vec3, engine::Quat, std::vector of
    /// these, ...), optionally followed by const MessageInfo&. A call whose values do not match is dropped
    /// with a warning.
    template <class C, class R, class... P>
    void RegisterRpc(std::string name, R (C::*method)(P...)) {
        AddRpc(std::move(name),
               detail::MakeRpcInvoker<C, R (C::*)(P...), ResolveOn<C>, P...>(ResolveOn<C>{this}, method));
    }
    /// The same for one given component (which may sit on another object).
    template <class C, class R, class... P>
    void RegisterRpc(std::string name, C& instance, R (C::*method)(P...)) {
        static_assert(std::is_base_of_v<engine::Component, C>);
        AddRpc(std::move(name), detail::MakeRpcInvoker<C, R (C::*)(P...), ResolveRef<C>, P...>(
                                    ResolveRef<C>{engine::Ref<C>(&instance)}, method));
    }
    void UnregisterRpc(std::string_view name);

    /// Sends an RPC through this view. False when it cannot go (not in a room, not connected).
    template <class... A>
    bool RPC(std::string_view method, RpcTargets target, A&&... args) {
        ValueArray values;
        values.reserve(sizeof...(A));
        (values.push_back(ToValue(std::forward<A>(args))), ...);
        return SendRpc(method, target, 0, std::move(values));
    }
    /// Sends an RPC to one player.
    template <class... A>
    bool RPC(std::string_view method, const RoomPlayer& player, A&&... args) {
        ValueArray values;
        values.reserve(sizeof...(A));
        (values.push_back(ToValue(std::forward<A>(args))), ...);
        return SendRpc(method, RpcTargets::All, player.actorNumber, std::move(values));
    }

    /// Declares the fixed layout of this view's state, quantised fields included; every client builds the
    /// view with the same declaration (its template sets it). Without one the first send records the
    /// layout from the values, which then travels with each state at full precision.
    void SetStreamSchema(StreamSchema schema) { m_streamSchema = std::move(schema); }
    const StreamSchema* DeclaredStreamSchema() const { return m_streamSchema ? &*m_streamSchema : nullptr; }

    // Used by the network client.
    struct Instantiation {
        std::uint32_t viewId = 0;
        bool provisional = false;
        std::int32_t creator = 0;
        std::int32_t owner = 0;
        bool roomObject = false;
        OwnershipOption ownership = OwnershipOption::Fixed;
        std::string resource;
        std::uint8_t group = 0;
        ValueArray data;
    };
    void Assign(Instantiation instantiation);
    void SetRealViewId(std::uint32_t viewId);
    void SetOwnerActor(std::int32_t owner) { m_ownerActor = owner; }
    bool IsInstantiated() const { return m_instantiated; }
    /// Runs the handlers registered under method; mismatches are logged and dropped.
    void ReceiveRpc(const std::string& method, const ValueArray& values, const MessageInfo& info);
    /// Lets each observed component write; false when there is nothing to send.
    bool WriteState(StreamBuffer& stream, MessageInfo& info);
    /// Lets each observed component read, in order, stopping at the first failed read.
    void ReadState(StreamBuffer& stream, MessageInfo& info);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    friend class NetworkClient;
    template <class C>
    struct ResolveOn {
        NetworkView* view;
        C* operator()() const { return view->GetObject().template GetComponent<C>(); }
    };
    template <class C>
    struct ResolveRef {
        engine::Ref<C> ref;
        C* operator()() const { return ref.Get(); }
    };
    struct Observed {
        engine::Ref<engine::Component> component;
        StreamObserver* observer;
    };

    void AddRpc(std::string name, detail::RpcInvoker invoker);
    bool SendRpc(std::string_view method, RpcTargets target, std::int32_t targetActor, ValueArray values);
    NetworkClient* Client() const;

    std::uint32_t m_viewId = 0;
    bool m_sceneView = false;
    bool m_provisional = false;
    bool m_instantiated = false;
    bool m_roomObject = false;
    bool m_registered = false;
    std::int32_t m_ownerActor = 0;
    std::int32_t m_creatorActor = 0;
    OwnershipOption m_ownership = OwnershipOption::Fixed;
    std::string m_resource;
    std::uint8_t m_group = 0;
    ValueArray m_instantiationData;
    std::vector<Observed> m_observed;
    std::optional<StreamSchema> m_streamSchema;
    std::optional<StreamSchema> m_recordedSchema;  // the writer's, when none is declared
    std::uint64_t m_lastStreamTick = 0;            // the writer's send tick that last carried this view
    bool m_layoutMismatchLogged = false;
    std::unordered_map<std::string, std::vector<detail::RpcInvoker>> m_rpcs;
};

}  // namespace net
