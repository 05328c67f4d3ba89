// network_types.cpp -- names of states and targets, authentication parameters.
#include "net/client/network_types.h"

#include "net/client/rpc.h"

namespace net {

// Gives fixed display names to connection states and RPC targets, and stores authentication
// parameters as a plain list of key and value pairs searched from the front.
const char* ToString(ClientState state) {
    switch (state) {
        case ClientState::Disconnected:
            return "Disconnected";
        case ClientState::Connecting:
            return "Connecting";
        case ClientState::Authenticating:
            return "Authenticating";
        case ClientState::ConnectedToMaster:
            return "ConnectedToMaster";
        case ClientState::InLobby:
            return "InLobby";
        case ClientState::Joining:
            return "Joining";
        case ClientState::Joined:
            return "Joined";
        case ClientState::Leaving:
            return "Leaving";
        case ClientState::Reconnecting:
            return "Reconnecting";
    }
    // Reached only by a value that matches no enumerator, such as one cast from a raw number. The
    // switch has no default label, so a compiler can warn when a new state lacks a case.
    return "?";
}

const char* ToString(RpcTargets target) {
    switch (target) {
        case RpcTargets::All:
            return "All";
        case RpcTargets::Others:
            return "Others";
        case RpcTargets::MasterClient:
            return "MasterClient";
        case RpcTargets::AllBuffered:
            return "AllBuffered";
        case RpcTargets::OthersBuffered:
            return "OthersBuffered";
    }
    return "?";
}

// The scan keeps keys unique among parameters added here: "token" set to "a" and then to "b"
// leaves one pair, in its first position, holding "b".
void AuthenticationValues::AddParameter(std::string key, std::string value) {
    for (auto& [k, v] : parameters) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    parameters.emplace_back(std::move(key), std::move(value));
}

// Returns a copy; a key stored with an empty value looks the same as a missing one.
std::string AuthenticationValues::Parameter(std::string_view key) const {
    for (const auto& [k, v] : parameters) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

}  // namespace net
