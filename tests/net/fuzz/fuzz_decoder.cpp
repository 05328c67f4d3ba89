// fuzz_decoder.cpp -- every frame of any packet decodes or fails cleanly, and what decodes re-encodes.
#include <cstdint>
#include <cstdlib>

#include "net/protocol/messages.h"
#include "net/protocol/stream_relay.h"

namespace {

// Feeds arbitrary bytes to the frame reader and sends each frame's body to the decoder that its
// message id selects. Refusing a body is a normal result. A body that decodes must also encode
// again, and the process aborts if it does not, which is how the fuzzer learns of a broken rule.
// Ids without a decoder of their own still exercise the generic value reader. No state is kept
// between inputs, so a failing input reproduces by itself.
template <typename Message>
void TryDecode(std::span<const std::uint8_t> body) {
    Message m;
    if (!net::DecodeBody(body, m)) {
        return;
    }
    // A decoded message is within every range, so it must encode again.
    std::vector<std::uint8_t> again;
    if (!net::AppendMessage(again, m)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using net::MessageId;
    net::FrameReader frames(std::span(data, size));
    MessageId id{};
    std::span<const std::uint8_t> body;
    // Next returns false both at the end of the input and at a broken frame. Either one ends the
    // run normally, since bad framing is an expected input here.
    while (frames.Next(id, body)) {
        // The id alone picks the message type. A message type without a case lands in the default,
        // where its own decoder is never run.
        switch (id) {
            case MessageId::Hello:
                TryDecode<net::HelloMessage>(body);
                break;
            case MessageId::JoinLobby:
                TryDecode<net::JoinLobbyMessage>(body);
                break;
            case MessageId::CreateRoom:
                TryDecode<net::CreateRoomMessage>(body);
                break;
            case MessageId::JoinRoom:
                TryDecode<net::JoinRoomMessage>(body);
                break;
            case MessageId::SetRoomProperties:
                TryDecode<net::SetRoomPropertiesMessage>(body);
                break;
            case MessageId::SetPlayerProperties:
                TryDecode<net::SetPlayerPropertiesMessage>(body);
                break;
            case MessageId::Instantiate:
                TryDecode<net::InstantiateMessage>(body);
                break;
            case MessageId::Rpc:
                TryDecode<net::RpcMessage>(body);
                break;
            case MessageId::Stream:
                TryDecode<net::StreamMessage>(body);
                break;
            case MessageId::Voice:
                TryDecode<net::VoiceMessage>(body);
                break;
            case MessageId::RoomList:
                TryDecode<net::RoomListMessage>(body);
                break;
            case MessageId::JoinedRoom:
                TryDecode<net::JoinedRoomMessage>(body);
                break;
            case MessageId::Instantiated:
                TryDecode<net::InstantiatedMessage>(body);
                break;
            case MessageId::OperationFailed:
                TryDecode<net::OperationFailedMessage>(body);
                break;
            case MessageId::RemovePlayer:
                TryDecode<net::RemovePlayerMessage>(body);
                break;
            case MessageId::MethodRegistered:
                TryDecode<net::MethodRegisteredMessage>(body);
                break;
            case MessageId::InstantiateRefused:
                TryDecode<net::InstantiateRefusedMessage>(body);
                break;
            case MessageId::RemovedFromRoom:
                TryDecode<net::RemovedFromRoomMessage>(body);
                break;
            case MessageId::RpcRefused:
                TryDecode<net::RpcRefusedMessage>(body);
                break;
            case MessageId::RelayedStreams: {
                // What a receiver keeps must travel again as it came.
                net::RelayedStreamsRead read;
                // Relayed states have their own reader and writer in place of DecodeBody and
                // AppendMessage. A body that leaves no states is accepted but not written again.
                if (net::ReadRelayedStreams(body, read) && !read.states.empty()) {
                    std::vector<std::uint8_t> again;
                    if (!net::AppendRelayedStreams(again, read.serverTimeLow, read.states)) {
                        std::abort();
                    }
                }
                break;
            }
            default: {
                // The body is read as one bare value and the result is dropped: success and
                // refusal are equally fine, and only a crash counts.
                net::ReadStream r(body);
                net::Value v;
                (void)net::SerializeValue(r, v);
                break;
            }
        }
    }
    return 0;
}
