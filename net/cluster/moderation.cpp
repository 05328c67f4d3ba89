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

// First byte of every notice. VerifyNotice refuses any other value, so a change to the layout
// needs a new number here, and servers still on the old one will drop the new notices.
constexpr unsigned char NoticeVersion = 1;
constexpr std::size_t MacBytes = 32;
// The explicit length keeps the trailing NUL in the view: 19 letters plus 1 makes 20. Built from
// the literal alone, the view would stop before it. The prefix separates these MACs from others
// made with the same key, so both sides must use identical bytes.
constexpr std::string_view NoticeDomain{"kestrune-moderation\0", 20};

std::string Mac(std::string_view key, std::string_view body) {
    std::string data(NoticeDomain);
    data.append(body);
    const base::crypto::Bytes mac = base::crypto::HmacSha256(key, data);
    return std::string(mac.begin(), mac.end());
}

// Shifting the unsigned form, high byte first, gives the same eight bytes on every platform: 258
// becomes six zero bytes, then 01 02.
void PutInt(std::string& out, std::int64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xff));
    }
}

std::int64_t GetInt(std::string_view in) {
    std::uint64_t value = 0;
    for (char c : in) {
        // The cast to unsigned char matters where char is signed: a byte such as 0xff would
        // otherwise widen to a negative number and overwrite the higher bytes already gathered.
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

// Returns an empty string when the notice cannot be signed, which AnnounceNotice reports as an
// error. The bounds mirror those VerifyNotice applies, so an oversized field fails here instead of
// being dropped by every reader.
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
    // Each length takes one byte, so both field bounds have to stay at or below 255; a length of
    // 300 would be stored as 44 and the reader would split the fields wrongly.
    body.push_back(static_cast<char>(notice.accountId.size()));
    body.append(notice.accountId);
    body.push_back(static_cast<char>(notice.reason.size()));
    body.append(notice.reason);
    // The MAC is computed before the append, so it covers the version through the reason and not
    // itself.
    body.append(Mac(key, body));
    return base::crypto::Hex(body);
}

std::optional<ModerationNotice> VerifyNotice(std::string_view text, std::string_view key,
                                             std::int64_t nowMs) {
    // Size of a notice with both texts empty: 20 bytes of body plus the 32-byte MAC, 52 in all, or
    // 104 hex digits. The minimum guarantees that the fixed offsets read below lie inside the
    // body.
    constexpr std::size_t Fixed = 1 + 1 + 8 + 8 + 1 + 1 + MacBytes;
    // The upper bound is tested on the hex text, two digits per byte, so oversized input is
    // dropped before it is decoded.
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
    // Ban and Session serve as the ends of the accepted range. A kind added outside it is refused
    // until this test is widened.
    if (kind < static_cast<unsigned char>(NoticeKind::Ban) ||
        kind > static_cast<unsigned char>(NoticeKind::Session)) {
        return std::nullopt;
    }
    ModerationNotice notice;
    notice.kind = static_cast<NoticeKind>(kind);
    notice.endsAtUnix = GetInt(body.substr(2, 8));
    notice.issuedAtMs = GetInt(body.substr(10, 8));
    // Negative times are rejected first, which keeps the subtractions from overflowing for a
    // non-negative clock. The age limit applies both ways, so a notice dated too far ahead of this
    // server's clock is refused like a stale one.
    if (notice.endsAtUnix < 0 || notice.issuedAtMs < 0 || nowMs - notice.issuedAtMs > NoticeLifetimeMs ||
        notice.issuedAtMs - nowMs > NoticeLifetimeMs) {
        return std::nullopt;
    }
    // The texts start after version, kind and two 8-byte times: 1 + 1 + 8 + 8 = 18. With a 3-byte
    // account and a 4-byte reason, pos goes from 18 to 22 and then to 27, the end of the body.
    std::size_t pos = 18;
    for (std::string* field : {&notice.accountId, &notice.reason}) {
        // Needed for the second pass: an account id that fills the rest of the body leaves no
        // length byte for the reason.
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
    // The fields must end exactly where the body does; leftover bytes refuse the whole notice.
    if (pos != body.size() || notice.accountId.empty() || notice.accountId.size() > MaxUserNameBytes ||
        notice.reason.size() > MaxNoticeReasonBytes) {
        return std::nullopt;
    }
    return notice;
}

std::string NoticeStreamKey(std::string_view keyPrefix) {
    return std::string(keyPrefix) + "moderation";
}

namespace {

constexpr std::string_view OnlineDomain{"kestrune-online\0", 16};
// EncodeOnline refuses a longer list, and DecodeOnline stops reading once it holds this many.
constexpr std::size_t MaxOnlinePlayers = 8000;

// The server id is part of the signed data though not of the body, so an entry stored under
// another server's key fails the check. The NUL marks where the id ends and the body begins.
std::string OnlineMac(std::string_view key, std::string_view serverId, std::string_view body) {
    std::string data(OnlineDomain);
    data.append(serverId);
    data.push_back('\0');
    data.append(body);
    const base::crypto::Bytes mac = base::crypto::HmacSha256(key, data);
    return std::string(mac.begin(), mac.end());
}

// Writes one length byte and then the text. The 255 limit holds whatever max is, since a larger
// size would not fit that byte. On false nothing has been appended.
bool PutText(std::string& out, std::string_view text, std::size_t max) {
    if (text.size() > max || text.size() > 255) {
        return false;
    }
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
    return true;
}

// Counterpart of PutText: moves pos past the text it returns. A zero length yields an empty
// string, while nullopt means the body ended too early.
std::optional<std::string> TakeText(std::string_view body, std::size_t& pos) {
    if (pos >= body.size()) {
        return std::nullopt;
    }
    const std::size_t length = static_cast<unsigned char>(body[pos++]);
    if (length > body.size() - pos) {
        return std::nullopt;
    }
    std::string out(body.substr(pos, length));
    pos += length;
    return out;
}

using Context = std::unique_ptr<redisContext, decltype(&redisFree)>;

// One short connection for an admin command; null with the reason in error.
Context Connect(const RegistrySettings& s, std::string& error) {
    // Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    const timeval tv{static_cast<time_t>(s.timeoutMs / 1000),
                     static_cast<suseconds_t>((s.timeoutMs % 1000) * 1000)};
    Context ctx(redisConnectWithTimeout(s.redisHost.c_str(), s.redisPort, tv), &redisFree);
    const std::string where = s.redisHost + ":" + std::to_string(s.redisPort);
    if (!ctx || ctx->err != 0) {
        error = "cannot reach Redis at " + where + (ctx ? std::string(": ") + ctx->errstr : "");
        return Context(nullptr, &redisFree);
    }
    // The timeout passed above covers connecting only; this one bounds the commands that follow,
    // so a stalled server cannot hang the caller.
    redisSetTimeout(ctx.get(), tv);
    if (!s.redisPassword.empty()) {
        const char* argv[] = {"AUTH", s.redisPassword.c_str()};
        const std::size_t lengths[] = {4, s.redisPassword.size()};
        auto* reply = static_cast<redisReply*>(redisCommandArgv(ctx.get(), 2, argv, lengths));
        const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
        freeReplyObject(reply);
        if (!ok) {
            error = "Redis refused the password";
            return Context(nullptr, &redisFree);
        }
    }
    return ctx;
}

struct ReplyFree {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// Arguments go with explicit lengths, so spaces or NULs in them reach Redis unchanged. The views
// must stay valid until the call returns. A null Reply means that no answer came, while an error
// from Redis arrives as a reply of type REDIS_REPLY_ERROR.
Reply Command(redisContext* ctx, const std::vector<std::string_view>& args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (auto a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    return Reply(static_cast<redisReply*>(
        redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lengths.data())));
}

}  // namespace

// Lays out host, port, then account and room pairs up to the end, with no count. Any text over its
// bound makes the whole result empty instead of leaving that player out.
std::string EncodeOnline(const ServerOnline& online, std::string_view key) {
    if (key.empty() || online.players.size() > MaxOnlinePlayers) {
        return {};
    }
    std::string body;
    if (!PutText(body, online.host, MaxHostBytes)) {
        return {};
    }
    // High byte first, as DecodeOnline expects: 5055 is written as 0x13 0xbf.
    body.push_back(static_cast<char>(online.port >> 8));
    body.push_back(static_cast<char>(online.port & 0xff));
    for (const auto& p : online.players) {
        if (!PutText(body, p.accountId, MaxUserNameBytes) || !PutText(body, p.room, MaxRoomNameBytes)) {
            return {};
        }
    }
    body.append(OnlineMac(key, online.serverId, body));
    return base::crypto::Hex(body);
}

std::optional<ServerOnline> DecodeOnline(std::string_view value, std::string_view serverId,
                                         std::string_view key) {
    const auto bytes = base::crypto::FromHex(value);
    // The smallest entry has an empty host's length byte, the two port bytes and the MAC, 35 bytes
    // in all.
    if (key.empty() || !bytes || bytes->size() < 1 + 2 + MacBytes) {
        return std::nullopt;
    }
    const std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const std::string_view body = all.substr(0, all.size() - MacBytes);
    if (!base::crypto::ConstantTimeEqual(OnlineMac(key, serverId, body), all.substr(body.size()))) {
        return std::nullopt;
    }
    ServerOnline online;
    online.serverId = serverId;
    std::size_t pos = 0;
    auto host = TakeText(body, pos);
    if (!host || body.size() - pos < 2) {
        return std::nullopt;
    }
    online.host = std::move(*host);
    online.port = static_cast<std::uint16_t>((static_cast<unsigned char>(body[pos]) << 8) |
                                             static_cast<unsigned char>(body[pos + 1]));
    pos += 2;
    while (pos < body.size() && online.players.size() < MaxOnlinePlayers) {
        auto account = TakeText(body, pos);
        // The room is read only after an account was found, so a body ending in half a pair
        // refuses the whole entry.
        auto room = account ? TakeText(body, pos) : std::nullopt;
        if (!room) {
            return std::nullopt;
        }
        online.players.push_back({std::move(*account), std::move(*room)});
    }
    return online;
}

std::string OnlineKey(std::string_view keyPrefix, std::string_view serverId) {
    return std::string(keyPrefix) + "online:" + std::string(serverId);
}

// Returns an empty string on success and the reason otherwise. Each error return comes before the
// first push_back, so out is then empty.
std::string ReadOnline(const RegistrySettings& s, std::vector<ServerOnline>& out) {
    out.clear();
    std::string error;
    Context ctx = Connect(s, error);
    if (!ctx) {
        return error;
    }
    Reply ids = Command(ctx.get(), {"SMEMBERS", s.keyPrefix + "servers"});
    if (!ids || ids->type != REDIS_REPLY_ARRAY) {
        return "Redis did not list the cluster's servers" +
               (ids && ids->type == REDIS_REPLY_ERROR ? ": " + std::string(ids->str, ids->len) : "");
    }
    for (std::size_t i = 0; i < ids->elements; ++i) {
        const redisReply& id = *ids->element[i];
        if (id.type != REDIS_REPLY_STRING || id.len > MaxServerIdBytes) {
            continue;
        }
        const std::string serverId(id.str, id.len);
        Reply value = Command(ctx.get(), {"GET", OnlineKey(s.keyPrefix, serverId)});
        // A missing key answers with a nil reply, not a string, so it is skipped here too.
        if (!value || value->type != REDIS_REPLY_STRING) {
            continue;  // gone, or stopped since it was listed
        }
        // An entry that fails its MAC or layout check is left out, and the remaining servers are
        // still listed.
        if (auto online = DecodeOnline(std::string_view(value->str, value->len), serverId, s.clusterKey)) {
            out.push_back(std::move(*online));
        }
    }
    return {};
}

// Returns an empty string once Redis has accepted the entry, otherwise the reason. Signing comes
// first, so a notice that cannot be signed never opens a connection.
std::string AnnounceNotice(const RegistrySettings& s, const ModerationNotice& notice) {
    const std::string entry = SignNotice(notice, s.clusterKey);
    if (entry.empty()) {
        return "the notice cannot be signed (no cluster key, or a field over its bound)";
    }
    std::string error;
    Context ctx = Connect(s, error);
    if (!ctx) {
        return error;
    }
    // The stream stays short: servers read it several times a second and act only on fresh notices.
    Reply added =
        Command(ctx.get(), {"XADD", NoticeStreamKey(s.keyPrefix), "MAXLEN", "~", "1000", "*", "n", entry});
    if (!added) {
        return "Redis at " + s.redisHost + ":" + std::to_string(s.redisPort) + " did not answer";
    }
    if (added->type == REDIS_REPLY_ERROR) {
        return "Redis refused: " + std::string(added->str, added->len);
    }
    return {};
}

}  // namespace net::cluster
