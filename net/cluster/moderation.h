// moderation.h -- bans, lifted bans and kicks told to every room server of a cluster: a notice signed with
// the cluster key, appended to a Redis stream that each registry reads with its heartbeat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::cluster {

struct RegistrySettings;

/// Session: the account signed in on the server whose id is the reason; its older connections elsewhere go.
enum class NoticeKind : std::uint8_t { Ban = 1, Unban = 2, Kick = 3, Session = 4 };

constexpr std::size_t MaxNoticeReasonBytes = 200;
/// A notice older than this is not acted on: a stream read again after a Redis restart replays nothing.
constexpr std::int64_t NoticeLifetimeMs = 60000;

struct ModerationNotice {
    NoticeKind kind = NoticeKind::Ban;
    std::string accountId;
    std::string reason;
    /// Unix seconds when the ban ends; 0 for a ban until lifted (and for other kinds).
    std::int64_t endsAtUnix = 0;
    /// Unix ms when it was issued.
    std::int64_t issuedAtMs = 0;
};

/// The notice as the stream holds it; empty when a field is over its bound.
std::string SignNotice(const ModerationNotice& notice, std::string_view key);
/// The notice of a well-formed text signed under key and issued within NoticeLifetimeMs of nowMs.
std::optional<ModerationNotice> VerifyNotice(std::string_view text, std::string_view key, std::int64_t nowMs);

/// Who is online on one server, as its heartbeat writes it: account and room ("" in a lobby) each.
struct OnlinePlayer {
    std::string accountId;
    std::string room;
};
struct ServerOnline {
    std::string serverId;
    std::string host;
    std::uint16_t port = 0;
    std::vector<OnlinePlayer> players;
};
/// The signed value of a server's online list; empty when a field is over its bound.
std::string EncodeOnline(const ServerOnline& online, std::string_view key);
/// The list of a value signed under key for serverId; nothing when it does not hold.
std::optional<ServerOnline> DecodeOnline(std::string_view value, std::string_view serverId,
                                         std::string_view key);
std::string OnlineKey(std::string_view keyPrefix, std::string_view serverId);
/// Reads every listed server's online list from the Redis of settings (for the admin command); the text
/// says what failed, empty on success. Lists that fail the key check are left out.
std::string ReadOnline(const RegistrySettings& settings, std::vector<ServerOnline>& out);

/// The stream's key under a cluster's prefix.
std::string NoticeStreamKey(std::string_view keyPrefix);

/// Appends notice to the cluster's stream in the Redis of settings (one short connection, for the admin
/// command); the text says what failed, empty on success.
std::string AnnounceNotice(const RegistrySettings& settings, const ModerationNotice& notice);

}  // namespace net::cluster
