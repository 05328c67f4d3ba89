// messages.cpp -- names of ids and reasons, refusal texts, and the frame walker.
#include "net/protocol/messages.h"

namespace net {

// Turns protocol enums into fixed texts and splits a received packet into frames. The ToString
// overloads and ErrorMessage are plain switches that return string literals, so callers never free
// the result, and a value without a case gets a fallback text instead of a null pointer.
// FrameReader::Next is called in a loop: each call moves the reader's stream past one frame and
// hands out its id and body, which DecodeBody can then turn into a message. When it returns false,
// Failed() separates a clean end from a malformed frame.
const char* ToString(MessageId id) {
    switch (id) {
        case MessageId::Hello:
            return "Hello";
        case MessageId::JoinLobby:
            return "JoinLobby";
        case MessageId::LeaveLobby:
            return "LeaveLobby";
        case MessageId::CreateRoom:
            return "CreateRoom";
        case MessageId::JoinRoom:
            return "JoinRoom";
        case MessageId::LeaveRoom:
            return "LeaveRoom";
        case MessageId::SetRoomProperties:
            return "SetRoomProperties";
        case MessageId::SetPlayerProperties:
            return "SetPlayerProperties";
        case MessageId::SetNickname:
            return "SetNickname";
        case MessageId::SetScore:
            return "SetScore";
        case MessageId::SetMaster:
            return "SetMaster";
        case MessageId::Instantiate:
            return "Instantiate";
        case MessageId::Destroy:
            return "Destroy";
        case MessageId::RequestOwnership:
            return "RequestOwnership";
        case MessageId::TransferOwnership:
            return "TransferOwnership";
        case MessageId::Ping:
            return "Ping";
        case MessageId::RemovePlayer:
            return "RemovePlayer";
        case MessageId::Rpc:
            return "Rpc";
        case MessageId::Stream:
            return "Stream";
        case MessageId::Voice:
            return "Voice";
        case MessageId::LoadLevel:
            return "LoadLevel";
        case MessageId::Welcome:
            return "Welcome";
        case MessageId::JoinedLobby:
            return "JoinedLobby";
        case MessageId::RoomList:
            return "RoomList";
        case MessageId::JoinedRoom:
            return "JoinedRoom";
        case MessageId::OperationFailed:
            return "OperationFailed";
        case MessageId::LeftRoom:
            return "LeftRoom";
        case MessageId::PlayerEntered:
            return "PlayerEntered";
        case MessageId::PlayerLeft:
            return "PlayerLeft";
        case MessageId::MasterChanged:
            return "MasterChanged";
        case MessageId::RoomPropertiesChanged:
            return "RoomPropertiesChanged";
        case MessageId::PlayerPropertiesChanged:
            return "PlayerPropertiesChanged";
        case MessageId::NicknameChanged:
            return "NicknameChanged";
        case MessageId::ScoreChanged:
            return "ScoreChanged";
        case MessageId::Instantiated:
            return "Instantiated";
        case MessageId::Destroyed:
            return "Destroyed";
        case MessageId::OwnershipChanged:
            return "OwnershipChanged";
        case MessageId::OwnershipRequested:
            return "OwnershipRequested";
        case MessageId::Pong:
            return "Pong";
        case MessageId::MethodRegistered:
            return "MethodRegistered";
        case MessageId::InstantiateRefused:
            return "InstantiateRefused";
        case MessageId::RemovedFromRoom:
            return "RemovedFromRoom";
        case MessageId::RpcRefused:
            return "RpcRefused";
        case MessageId::RelayedStreams:
            return "RelayedStreams";
        case MessageId::Redirect:
            return "Redirect";
        case MessageId::PlayerAway:
            return "PlayerAway";
        case MessageId::RoomStatePart:
            return "RoomStatePart";
        case MessageId::RoomListChanges:
            return "RoomListChanges";
        case MessageId::ServerNotice:
            return "ServerNotice";
        // MessageId::Last has the same value as DropNotice, so it needs no case of its own; a
        // second one would not compile.
        case MessageId::DropNotice:
            return "DropNotice";
    }
    // Reached for numbers that name no message, for instance 200, since FrameReader::Next casts
    // the raw byte without checking it. Keeping this outside the switch, with no default, lets
    // compilers warn when a new id has no case.
    return "Unknown";
}

// InstantiateRefusedMessage carries only the number of the reason, so changing these names does
// not alter the wire format.
const char* ToString(InstantiateRefusal reason) {
    switch (reason) {
        case InstantiateRefusal::None:
            return "None";
        case InstantiateRefusal::ViewLimit:
            return "ViewLimit";
        case InstantiateRefusal::NotMaster:
            return "NotMaster";
        case InstantiateRefusal::NotInRoom:
            return "NotInRoom";
        case InstantiateRefusal::InvalidData:
            return "InvalidData";
    }
    return "Unknown";
}

// As with InstantiateRefusal, RpcRefusedMessage sends the number and not this name.
const char* ToString(RpcRefusal reason) {
    switch (reason) {
        case RpcRefusal::None:
            return "None";
        case RpcRefusal::Sender:
            return "Sender";
        case RpcRefusal::Target:
            return "Target";
        case RpcRefusal::Rate:
            return "Rate";
        case RpcRefusal::UnknownMethod:
            return "UnknownMethod";
        case RpcRefusal::BufferFull:
            return "BufferFull";
    }
    return "Unknown";
}

// The names mostly repeat the enumerators, but AuthFailed and AuthTimeout are spelled out with
// "Authentication", so a search for the enumerator's name will not find their text.
const char* ToString(DisconnectReason reason) {
    switch (reason) {
        case DisconnectReason::None:
            return "None";
        case DisconnectReason::ClientDisconnect:
            return "ClientDisconnect";
        case DisconnectReason::AuthFailed:
            return "AuthenticationFailed";
        case DisconnectReason::ProtocolMismatch:
            return "ProtocolMismatch";
        case DisconnectReason::MalformedMessage:
            return "MalformedMessage";
        case DisconnectReason::Flood:
            return "Flood";
        case DisconnectReason::MessageTooLarge:
            return "MessageTooLarge";
        case DisconnectReason::ServerFull:
            return "ServerFull";
        case DisconnectReason::AuthTimeout:
            return "AuthenticationTimeout";
        case DisconnectReason::ServerShutdown:
            return "ServerShutdown";
        case DisconnectReason::Timeout:
            return "Timeout";
        case DisconnectReason::ConnectFailed:
            return "ConnectFailed";
        case DisconnectReason::LimitExceeded:
            return "LimitExceeded";
        case DisconnectReason::Replaced:
            return "Replaced";
        case DisconnectReason::Banned:
            return "Banned";
        case DisconnectReason::NameTaken:
            return "NameTaken";
        case DisconnectReason::Kicked:
            return "Kicked";
    }
    // A disconnect carries its reason as a 32-bit number, which leaves many values without an
    // enumerator; they end here.
    return "Unknown";
}

// OperationFailedMessage limits its text to MaxMessageTextBytes (256). The longest text here is
// about 70 characters, so each fits; keep new ones within that bound.
const char* ErrorMessage(ErrorCode code) {
    switch (code) {
        case ErrorCode::None:
            // No refusal gives an empty text, which differs from the fallback for an unlisted
            // code.
            return "";
        case ErrorCode::GameFull:
            return "Game full";
        case ErrorCode::GameClosed:
            return "Game closed";
        case ErrorCode::GameDoesNotExist:
            return "Game does not exist";
        case ErrorCode::GameNameTaken:
            return "A game with this name already exists";
        case ErrorCode::WrongPassword:
            return "Wrong password";
        case ErrorCode::NoMatchFound:
            return "No match found";
        case ErrorCode::ServerRoomLimit:
            return "Server room limit reached";
        case ErrorCode::InvalidArguments:
            return "Invalid arguments";
        case ErrorCode::InvalidState:
            return "Operation not allowed now";
        case ErrorCode::RegistryUnavailable:
            return "Rooms cannot be created right now: the server registry is unreachable";
    }
    return "Unknown error";
}

// Reads the id byte and the varint length, then steps over the body without decoding it. For the
// bytes 10 01 05 (hex) the first call gives Ping with the one-byte body 05, and the second returns
// false with Failed() still false.
bool FrameReader::Next(MessageId& id, std::span<const std::uint8_t>& body) {
    // A failure is final: the stream may have stopped in the middle of a frame, and reading on
    // would take body bytes for a new header. An empty packet ends here without counting as
    // failed.
    if (m_failed || m_stream.AtEnd()) {
        return false;
    }
    std::uint8_t rawId = 0;
    std::uint64_t length = 0;
    // Remaining() is taken after the id byte but before the length bytes, so the limit is slightly
    // loose. With a length byte of 3 and two bytes after it, Remaining() is 3 and the limit does
    // not rule the length out; the Skip below does.
    if (!m_stream.Byte(rawId) || !SerializeVarint(m_stream, length, m_stream.Remaining())) {
        m_failed = true;
        return false;
    }
    // The id is written before the body is checked, so callers must use it only when Next returns
    // true. An unknown id does not fail the frame; the caller decides what to do with it.
    id = static_cast<MessageId>(rawId);
    // Taken before Skip, which moves the stream to the next frame; afterwards the start of this
    // body would be lost.
    const std::size_t start = m_stream.Position();
    if (!m_stream.Skip(static_cast<std::size_t>(length))) {
        m_failed = true;  // the body runs past the packet
        return false;
    }
    // Both members view the same bytes, so a stream position is also an index into m_packet. The
    // body is a view and not a copy, so it is valid only while the packet's buffer lives. A length
    // of 0 gives an empty body and still counts as a frame, as for LeaveLobby.
    body = m_packet.subspan(start, static_cast<std::size_t>(length));
    return true;
}

}  // namespace net
