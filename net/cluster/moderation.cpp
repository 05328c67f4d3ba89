// moderation.cpp -- notice layout: version, kind, ban end (8 bytes, big-endian), issue time (8 bytes),
// account id and reason (each length-prefixed), then HMAC-SHA256 over all of it; the whole is hex.
#include "net/cluster/moderation.h"

#include <hiredis/hiredis.h>

#include <memory>

#include "base/crypto/crypto.h"
#include "net/cluster/redis_registry.h"
#include "net/protocol/messages.h"

namespace net::cluster {

namespace {

constexpr unsigned char NoticeVersion = 1;
constexpr std::size_t MacBytes = 32;
constexpr std::string_view NoticeDomain{"kestrune-moderation\0", 20};

std::string Mac(std::string_view key, std::string_view body) {
    std::string data(NoticeDomain);
    data.append(body);
    const base::crypto::Bytes mac = base::crypto::HmacSha256(key, data);
    return std::string(mac.begin(), mac.end());
}

void PutInt(std::string& out, std::int64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xff));
    }
}

std::int64_t GetInt(std::string_view in) {
    std::uint64_t value = 0;
    for (char c : in) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string SignNotice(const ModerationNotice& notice, std::string_view key) {
    if (key.empty() || notice.accountId.empty() || notice.accountId.size() > MaxUserNameBytes ||
        notice.reason.size() > MaxNoticeReasonBytes || notice.endsAtUnix < 0 || notice.issuedAtMs < 0) {
        return {};
    }
    std::string body;
    body.push_back(static_cast<char>(NoticeVersion));
    body.push_back(static_cast<char>(notice.kind));
    PutInt(body, notice.endsAtUnix);
    PutInt(body, notice.issuedAtMs);
    body.push_back(static_cast<char>(notice.accountId.size()));
    body.append(notice.accountId);
    body.push_back(static_cast<char>(notice.reason.size()));
    body.append(notice.reason);
    body.append(Mac(key, body));
    return base::crypto::Hex(body);
}

std::optional<ModerationNotice> VerifyNotice(std::string_view text, std::string_view key,
                                             std::int64_t nowMs) {
    constexpr std::size_t Fixed = 1 + 1 + 8 + 8 + 1 + 1 + MacBytes;
    if (key.empty() || text.size() > 2 * (Fixed + MaxUserNameBytes + MaxNoticeReasonBytes)) {
        return std::nullopt;
    }
    const auto bytes = base::crypto::FromHex(text);
    if (!bytes || bytes->size() < Fixed) {
        return std::nullopt;
    }
    const std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const std::string_view body = all.substr(0, all.size() - MacBytes);
    if (!base::crypto::ConstantTimeEqual(Mac(key, body), all.substr(body.size()))) {
        return std::nullopt;
    }
    // Signed by a holder of the key; the layout is still checked rather than trusted.
    if (static_cast<unsigned char>(body[0]) != NoticeVersion) {
        return std::nullopt;
    }
    const auto kind = static_cast<unsigned char>(body[1]);
    if (kind < static_cast<unsigned char>(NoticeKind::Ban) ||
        kind > static_cast<unsigned char>(NoticeKind::Session)) {
        return std::nullopt;
    }
    ModerationNotice notice;
    notice.kind = static_cast<NoticeKind>(kind);
    notice.endsAtUnix = GetInt(body.substr(2, 8));
    notice.issuedAtMs = GetInt(body.substr(10, 8));
    if (notice.endsAtUnix < 0 || notice.issuedAtMs < 0 || nowMs - notice.issuedAtMs > NoticeLifetimeMs ||
        notice.issuedAtMs - nowMs > NoticeLifetimeMs) {
        return std::nullopt;
    }
    std::size_t pos = 18;
    for (std::string* field : {&notice.accountId, &notice.reason}) {
        if (pos >= body.size()) {
            return std::nullopt;
        }
        const std::size_t length = static_cast<unsigned char>(body[pos++]);
        if (length > body.size() - pos) {
            return std::nullopt;
        }
        field->assign(body.substr(pos, length));
        pos += length;
    }
    if (pos != body.size() || notice.accountId.empty() || notice.accountId.size() > MaxUserNameBytes ||
        notice.reason.size() > MaxNoticeReasonBytes) {
        return std::nullopt;
    }
    return notice;
}

std::string NoticeStreamKey(std::string_view keyPrefix) {
    return std::string(keyPrefix) + "moderation";
}

std::string AnnounceNotice(const RegistrySettings& s, const ModerationNotice& notice) {
    const std::string signed_ = SignNotice(notice, s.clusterKey);
    if (signed_.empty()) {
        return "the notice cannot be signed (no cluster key, or a field over its bound)";
    }
    const timeval tv{static_cast<time_t>(s.timeoutMs / 1000),
                     static_cast<suseconds_t>((s.timeoutMs % 1000) * 1000)};
    std::unique_ptr<redisContext, decltype(&redisFree)> ctx(
        redisConnectWithTimeout(s.redisHost.c_str(), s.redisPort, tv), &redisFree);
    const std::string where = s.redisHost + ":" + std::to_string(s.redisPort);
    if (!ctx || ctx->err != 0) {
        return "cannot reach Redis at " + where + (ctx ? std::string(": ") + ctx->errstr : "");
    }
    redisSetTimeout(ctx.get(), tv);
    const auto command = [&](std::vector<std::string_view> args) -> std::string {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (auto a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(ctx.get(), static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (reply == nullptr) {
            return "Redis at " + where + " did not answer";
        }
        std::string error;
        if (reply->type == REDIS_REPLY_ERROR) {
            error = "Redis refused: " + std::string(reply->str, reply->len);
        }
        freeReplyObject(reply);
        return error;
    };
    if (!s.redisPassword.empty()) {
        if (std::string error = command({"AUTH", s.redisPassword}); !error.empty()) {
            return "Redis refused the password";
        }
    }
    // The stream stays short: servers read it several times a second and act only on fresh notices.
    return command({"XADD", NoticeStreamKey(s.keyPrefix), "MAXLEN", "~", "1000", "*", "n", signed_});
}

}  // namespace net::cluster
