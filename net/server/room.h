// room.h -- what the room server keeps of one room: its members, views, methods and buffered RPCs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/protocol/messages.h"
#include "net/protocol/room_model.h"

namespace net::server {

struct Peer;

struct View {
    std::uint32_t id = 0;
    std::int32_t owner = 0;
    std::int32_t creator = 0;
    bool roomObject = false;
    OwnershipOption ownership = OwnershipOption::Fixed;
    /// The InstantiatedMessage frame joiners receive (request id 0), kept as its wire bytes: decoded,
    /// small values cost many times their size. Written with creationOwner as the owner.
    std::vector<std::uint8_t> creation;
    std::int32_t creationOwner = 0;

    /// The creation frame with the current owner (written again only when a joiner needs it after a
    /// change of owner, so ownership changes cost no encoding).
    const std::vector<std::uint8_t>& CreationFrame();
};

struct Room {
    RoomInfo info;  // the description every member's model holds too
    std::string lobby;
    std::string passwordDigest;        // never sent to anyone
    std::string clusterPasswordCheck;  // keyed check of the digest for the registry, made once
    std::vector<Peer*> members;        // actor order
    std::int32_t nextActor = 1;
    std::int32_t master = 0;
    std::uint32_t nextViewId = FirstInstantiatedViewId;
    MethodTable methods;
    std::unordered_map<std::uint32_t, RpcPolicy> policies;  // by method id, once the method has one
    std::unordered_map<std::string, RpcPolicy> declared;    // the creator's, by name, until first use
    std::size_t bufferedBytes = 0;
    std::size_t creationBytes = 0;        // of the creation frames of its views
    std::map<std::uint32_t, View> views;  // ids only grow, so this is creation order
    struct BufferedRpc {
        std::uint32_t viewId;
        std::int32_t sender;
        std::vector<std::uint8_t> frame;
    };
    std::vector<BufferedRpc> bufferedRpcs;

    /// Makes peer a member with the next actor number (the master if there is none).
    void Admit(Peer& peer);
    /// Takes peer out of the members, with what he had of the room; returns the actor he was.
    std::int32_t Release(Peer& peer);
    /// The member with that actor number, live or held; null when none.
    Peer* Member(std::int32_t actor) const;
    /// The lowest actor whose connection is live, else the lowest held, else 0.
    std::int32_t PickMaster() const;
    /// Who writes a view's state and answers its requests: its owner while he is a member, else the master.
    std::int32_t Controller(const View& view) const;
    /// Whether actor may destroy or hand over a view: its owner, or the master for room objects and
    /// views nobody owns.
    bool Manages(const View& view, std::int32_t actor) const;
};

}  // namespace net::server
