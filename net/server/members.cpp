// members.cpp -- the master's changes to his room, and each member's to himself, bounded and told to all.
#include "net/server/members.h"

#include <spdlog/spdlog.h>

#include "net/protocol/room_model.h"
#include "net/server/outbox.h"
#include "net/server/room.h"
#include "net/server/rooms.h"

namespace net::server {

// Applies one decoded request at a time to the sender's Peer or to his Room, then queues the
// result to the room through the outbox. Each handler decodes first, then checks role or bounds,
// and only then changes state and broadcasts, so a refused request is told to nobody. The returned
// Outcome tells the caller what to do next. Room properties, master and level handlers dereference
// peer.room unchecked, so the sender must be in a room; the others also work outside one.
Members::Members(const ServerSettings& settings, Outbox& outbox, const Rooms& rooms, ServerStats& stats)
    : m_settings(settings), m_outbox(outbox), m_rooms(rooms), m_stats(stats) {}

Members::Outcome Members::SetRoomProperties(Peer& peer, std::span<const std::uint8_t> body) {
    SetRoomPropertiesMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    Room& room = *peer.room;
    if (peer.actor != room.master) {
        return Outcome::Done;  // only the master changes the room
    }
    // Runs before the flags are touched, so a request refused here leaves isOpen and isVisible as
    // they were.
    if (!m_rooms.ApplyChanges(room.info.properties, msg.changes)) {
        return Outcome::OverBound;
    }
    // A flag missing from the mask keeps its value: with only RoomFlagOpen set and isOpen false,
    // the room closes and isVisible stays, whatever the message says of it.
    if (msg.flagMask & RoomFlagOpen) {
        room.info.isOpen = msg.isOpen;
    }
    if (msg.flagMask & RoomFlagVisible) {
        room.info.isVisible = msg.isVisible;
    }
    RoomPropertiesChangedMessage changed;
    changed.sender = peer.actor;
    changed.changes = std::move(msg.changes);
    changed.flagMask = msg.flagMask;
    // Taken from the room, not the request, so a flag outside the mask goes out with its current
    // value.
    changed.isOpen = room.info.isOpen;
    changed.isVisible = room.info.isVisible;
    m_outbox.SendToRoom(room, changed);
    return Outcome::ListChanged;
}

Members::Outcome Members::SetPlayerProperties(Peer& peer, std::span<const std::uint8_t> body) {
    SetPlayerPropertiesMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    if (!m_rooms.ApplyChanges(peer.properties, msg.changes)) {
        return Outcome::OverBound;
    }
    // Outside a room the change is only stored; Peer::Info() carries it to members later.
    if (peer.room != nullptr) {
        PlayerPropertiesChangedMessage changed;
        changed.actor = peer.actor;
        changed.changes = std::move(msg.changes);
        m_outbox.SendToRoom(*peer.room, changed);
    }
    return Outcome::Done;
}

Members::Outcome Members::SetNickname(Peer& peer, std::span<const std::uint8_t> body) {
    SetNicknameMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    // The limit counts bytes, not characters, and a name of exactly that size passes.
    if (msg.nickname.size() > m_settings.limits.maxNicknameBytes) {
        return Outcome::OverBound;
    }
    peer.nickname = std::move(msg.nickname);
    if (peer.room != nullptr) {
        NicknameChangedMessage changed;
        changed.actor = peer.actor;
        changed.nickname = peer.nickname;
        m_outbox.SendToRoom(*peer.room, changed);
    }
    return Outcome::Done;
}

Members::Outcome Members::SetScore(Peer& peer, std::span<const std::uint8_t> body) {
    SetScoreMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    // Both ends are allowed: with bounds 0 and 100, 100 is stored and 101 is dropped. A refusal
    // keeps the old score and returns Done, not OverBound, so only the counter and the debug log
    // show it.
    if (msg.score < m_settings.limits.minScore || msg.score > m_settings.limits.maxScore) {
        ++m_stats.messagesRefused;
        spdlog::debug("peer {}: score {} out of range, dropped", peer.id, msg.score);
        return Outcome::Done;
    }
    peer.score = msg.score;
    if (peer.room != nullptr) {
        ScoreChangedMessage changed;
        changed.actor = peer.actor;
        changed.score = peer.score;
        m_outbox.SendToRoom(*peer.room, changed);
    }
    return Outcome::Done;
}

Members::Outcome Members::SetMaster(Peer& peer, std::span<const std::uint8_t> body) {
    SetMasterMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    Room& room = *peer.room;
    const Peer* target = room.Member(msg.actor);
    // The null test must stay ahead of target->away, since the actor number comes from the client
    // and may match no member.
    if (peer.actor != room.master || msg.actor == room.master || target == nullptr || target->away) {
        return Outcome::Done;  // only the current master hands the role over, and only to someone present
    }
    MasterChangedMessage changed;
    // Must be read before room.master is overwritten, or both fields would name the new master.
    changed.previousMaster = room.master;
    changed.newMaster = msg.actor;
    room.master = msg.actor;
    m_outbox.SendToRoom(room, changed);
    return Outcome::Done;
}

Members::Outcome Members::LoadLevel(Peer& peer, std::span<const std::uint8_t> body) {
    LoadLevelMessage msg;
    if (!DecodeBody(body, msg)) {
        return Outcome::Malformed;
    }
    Room& room = *peer.room;
    if (peer.actor != room.master) {
        return Outcome::Done;
    }
    room.info.level = msg.level;
    // Set from the peer's own actor, replacing whatever the decoded message held.
    msg.sender = peer.actor;
    // The master is left out of this broadcast, unlike the other changes here, which the sender
    // also receives.
    m_outbox.SendToRoom(room, msg, Channel::Reliable, &peer);
    return Outcome::Done;
}

}  // namespace net::server
