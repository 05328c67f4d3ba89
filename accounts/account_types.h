// account_types.h -- what the account backend and its client share: error codes, results and the wire
// messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace accounts {

/// Every failure the backend reports; the number travels as "code", the name as "error".
enum class ErrorCode : int {
    InvalidRequest = 1000,
    InvalidTicket = 1001,
    AccountBanned = 1002,
    NotFound = 1003,
    NameInvalid = 1004,
    NameTaken = 1005,
    RateLimited = 1006,
    RequestTooLarge = 1007,
    Internal = 1008,
    /// Client side only: the backend could not be reached or answered with something unreadable.
    ServiceUnavailable = 1009,
    /// A sign-in credential (the device id) that matches no account.
    InvalidCredentials = 1010,
};

const char* ToString(ErrorCode code);
/// The code for a number read from the wire; Internal for numbers we do not know.
ErrorCode ErrorCodeFromInt(int value);

/// One entry of an error's details: for bans the reason, and a list whose first text is the end time
/// ("yyyy-MM-ddTHH:mm:ss", UTC); empty for a ban without end.
struct ErrorDetail {
    std::string key;
    std::vector<std::string> values;
};

struct Error {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    std::vector<ErrorDetail> details;  ///< In the order the backend gave them.
};

struct Empty {};

/// A value or an error, never both.
template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit by design, like optional
    Result(Error error) : m_error(std::move(error)) {}

    bool Ok() const { return m_value.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& Value() { return *m_value; }
    const T& Value() const { return *m_value; }
    const Error& GetError() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

inline Error MakeError(ErrorCode code, std::string message) {
    return Error{code, std::move(message), {}};
}

/// Device sign-in. The device id identifies the account: the same id always gives the same account.
struct DeviceLoginRequest {
    std::string deviceModel;
    std::string deviceId;
    std::string operatingSystem;
    bool createAccount = true;
    std::string titleId;
    bool wantDisplayName = true;
    bool wantAvatarUrl = true;
};

struct LoginResult {
    std::string accountId;
    std::string sessionTicket;
    bool newlyCreated = false;
    std::int64_t ticketExpiresAt = 0;  ///< Unix seconds.
    bool hasProfile = false;           ///< False when no profile was asked for.
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
};

struct MultiplayerToken {
    std::string token;
    std::int64_t expiresAt = 0;
};

using TitleData = std::map<std::string, std::string>;

/// Field limits the backend enforces; the client may check them first.
constexpr std::size_t MaxDeviceFieldLength = 128;
constexpr std::size_t MaxTitleIdLength = 64;
constexpr std::size_t MaxTicketLength = 128;
constexpr std::size_t MaxTitleKeyLength = 64;
constexpr std::size_t MaxTitleKeysPerRequest = 32;
constexpr std::size_t MaxTitleValueLength = 4096;
constexpr std::size_t MaxDisplayNameInputLength = 100;
constexpr std::size_t MinDisplayNameLength = 3;
constexpr std::size_t MaxDisplayNameLength = 25;

/// Wire form of an error: {"code", "error", "message", "details": {key: [text, ...]}}, details in order.
std::string ErrorToJson(const Error& error);
/// The error a response body describes; ServiceUnavailable when the body is not an error document.
Error ErrorFromJson(std::string_view body, int httpStatus);

/// "yyyy-MM-ddTHH:mm:ss" in UTC.
std::string FormatUtc(std::int64_t unixSeconds);

/// Title data key of the gift a newly created account gets once: {"dollars": D, "gems": G}.
inline constexpr const char* WelcomeGiftKey = "welcome_gift";
/// The most of either currency one gift may hold.
constexpr std::int32_t MaxWelcomeGift = 1000000;

struct WelcomeGift {
    std::int32_t dollars = 0;
    std::int32_t gems = 0;
};

/// A gift document: an object whose "dollars" and "gems" (each optional, default 0) are whole numbers
/// 0..MaxWelcomeGift, and nothing else; none otherwise.
std::optional<WelcomeGift> ParseWelcomeGift(std::string_view text);
std::string WelcomeGiftToJson(const WelcomeGift& gift);

}  // namespace accounts
