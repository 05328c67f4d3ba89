// account_types.cpp -- error names and the error document shared by the backend and its client.
#include "accounts/account_types.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace accounts {

// Turns the shared error codes, errors, times and welcome gifts into text, and reads errors and
// gifts back. ErrorToJson writes a code as both number and name, while ErrorFromJson trusts the
// number alone and ignores the name. Both parsers switch off the JSON library's parse exceptions
// and check a value's type before reading it, so a malformed document ends in a fallback error or
// in nullopt. The functions keep no state between calls.
const char* ToString(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidRequest:
            return "InvalidRequest";
        case ErrorCode::InvalidTicket:
            return "InvalidTicket";
        case ErrorCode::AccountBanned:
            return "AccountBanned";
        case ErrorCode::NotFound:
            return "NotFound";
        case ErrorCode::NameInvalid:
            return "NameInvalid";
        case ErrorCode::NameTaken:
            return "NameTaken";
        case ErrorCode::RateLimited:
            return "RateLimited";
        case ErrorCode::RequestTooLarge:
            return "RequestTooLarge";
        case ErrorCode::Internal:
            return "Internal";
        case ErrorCode::ServiceUnavailable:
            return "ServiceUnavailable";
        case ErrorCode::InvalidCredentials:
            return "InvalidCredentials";
    }
    // Reached for a number cast to ErrorCode that matches no enumerator.
    return "Internal";
}

ErrorCode ErrorCodeFromInt(int value) {
    // The codes run from 1000 to 1010 without a gap, so two bounds are enough: 1003 gives
    // NotFound, 1011 gives Internal. A code added after the last one needs the upper bound moved
    // too, or it would read back as Internal.
    if (value >= static_cast<int>(ErrorCode::InvalidRequest) &&
        value <= static_cast<int>(ErrorCode::InvalidCredentials)) {
        return static_cast<ErrorCode>(value);
    }
    return ErrorCode::Internal;
}

std::string ErrorToJson(const Error& error) {
    // ordered_json keeps the details in the order they were given (ban entries are shown in that order).
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    for (const auto& detail : error.details) {
        details[detail.key] = detail.values;
    }
    nlohmann::ordered_json doc = {{"code", static_cast<int>(error.code)},
                                  {"error", ToString(error.code)},
                                  {"message", error.message},
                                  {"details", details}};
    return doc.dump();
}

Error ErrorFromJson(std::string_view body, int httpStatus) {
    const auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
    // The order matters: on a const document, [] needs an object that holds the key, so both are
    // tested before "code" is read.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("code") || !doc["code"].is_number_integer()) {
        return MakeError(ErrorCode::ServiceUnavailable, "Unexpected answer from the account service (HTTP " +
                                                            std::to_string(httpStatus) + ")");
    }
    Error error;
    error.code = ErrorCodeFromInt(doc["code"].get<int>());
    if (doc.contains("message") && doc["message"].is_string()) {
        error.message = doc["message"].get<std::string>();
    }
    if (doc.contains("details") && doc["details"].is_object()) {
        for (const auto& [key, list] : doc["details"].items()) {
            // The entry is kept even when its value is not a list; it then has no values, which is
            // also how a ban without end looks. Items that are not text are dropped.
            ErrorDetail detail{key, {}};
            if (list.is_array()) {
                for (const auto& item : list) {
                    if (item.is_string()) {
                        detail.values.push_back(item.get<std::string>());
                    }
                }
            }
            error.details.push_back(std::move(detail));
        }
    }
    return error;
}

std::string FormatUtc(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, so threads formatting times at once do not share a
    // buffer.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::optional<WelcomeGift> ParseWelcomeGift(std::string_view text) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // A text that failed to parse is not an object either, so this test covers both cases.
    if (!doc.is_object()) {
        return std::nullopt;
    }
    WelcomeGift gift;
    for (const auto& [key, value] : doc.items()) {
        // An unknown key leaves field null and refuses the whole gift: {"dollars": 5, "coins": 1}
        // gives none, not 5 dollars.
        std::int32_t* field = key == "dollars" ? &gift.dollars : key == "gems" ? &gift.gems : nullptr;
        if (field == nullptr || !value.is_number_integer()) {
            return std::nullopt;
        }
        // Read as 64 bits so the range test comes before the narrowing; 4294967297 cut to 32 bits
        // first would pass as 1.
        const auto amount = value.get<std::int64_t>();
        if (amount < 0 || amount > MaxWelcomeGift) {
            return std::nullopt;
        }
        *field = static_cast<std::int32_t>(amount);
    }
    return gift;
}

std::string WelcomeGiftToJson(const WelcomeGift& gift) {
    return nlohmann::json{{"dollars", gift.dollars}, {"gems", gift.gems}}.dump();
}

}  // namespace accounts
