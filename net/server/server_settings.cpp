// server_settings.cpp -- what a server refuses to start with.
#include "net/server/server_settings.h"

namespace net::server {

std::string ValidateSettings(const ServerSettings& settings) {
    const auto& auth = settings.auth;
    switch (auth.mode) {
        case AuthMode::Token:
            if (auth.tokenKey.empty()) {
                return "token authentication needs a token key";
            }
            if (!auth.unixClock) {
                return "token authentication needs a clock";
            }
            break;
        case AuthMode::External:
            if (!auth.externalCheck) {
                return "external authentication needs a check";
            }
            break;
        case AuthMode::Open:
            if (!auth.allowOpenMode) {
                return "open authentication is not allowed by the settings";
            }
            break;
    }
    if (settings.limits.maxPlayersPerRoom == 0 || settings.limits.maxRoomNameBytes > MaxRoomNameBytes ||
        settings.limits.maxNicknameBytes > MaxNicknameBytes) {
        return "limits out of range";
    }
    // One player's table, a room's own table, one list entry and one creation must each fit in a part,
    // so that every message the server sends fits in a packet.
    const auto& l = settings.limits;
    constexpr std::size_t MaxEntryBytes = 16 * 1024;
    if (l.maxPropertyBytes > MaxEntryBytes || l.maxListedPropertyBytes > MaxEntryBytes ||
        l.maxCreationDataBytes > MaxEntryBytes) {
        return "table and creation data limits must be at most 16 KiB";
    }
    return {};
}

}  // namespace net::server
