// moderation.h -- bans, lifted bans and kicks told to every room server of a cluster: a notice signed with
// the cluster key, appended to a Redis stream that each registry reads with its heartbeat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

/// The stream's key under a cluster's prefix.
std::string NoticeStreamKey(std::string_view keyPrefix);

/// Appends notice to the cluster's stream in the Redis of settings (one short connection, for the admin
/// command); the text says what failed, empty on success.
std::string AnnounceNotice(const RegistrySettings& settings, const ModerationNotice& notice);

}  // namespace net::cluster
