// display_name.cpp -- trimming, length and character rules of display names.
#include "accounts/display_name.h"

namespace accounts {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Works on single bytes, so each byte of a multi-byte UTF-8 character is rejected.
bool IsAllowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '_' || c == '-';
}

}  // namespace

// Trims before measuring, so outer whitespace never counts towards the length: " Al " is judged as
// the two characters "Al". Spaces inside the name are kept as they are.
Result<std::string> ValidateDisplayName(std::string_view raw) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    // The begin < end test stops an all-whitespace name at an empty range, which is then reported
    // as too short.
    while (begin < end && IsSpace(raw[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(raw[end - 1])) {
        --end;
    }
    const std::string_view name = raw.substr(begin, end - begin);
    if (name.size() < MinDisplayNameLength) {
        return MakeError(ErrorCode::NameInvalid, "Name is too short");
    }
    if (name.size() > MaxDisplayNameLength) {
        return MakeError(ErrorCode::NameInvalid, "Name is too long");
    }
    for (const char c : name) {
        if (!IsAllowed(c)) {
            return MakeError(ErrorCode::NameInvalid, "Name contains invalid characters");
        }
    }
    return std::string(name);
}

// "Big_Bob" and "bIG_bOB" both become "big_bob". The store saves this key in a UNIQUE column, so a
// changed mapping would no longer match keys already saved.
std::string DisplayNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace accounts
