// token_checker.cpp -- signature, expiry, identity and ban checks of a multiplayer token.
#include "accounts/token_checker.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include "base/token/auth_token.h"

namespace accounts {
namespace {

// Usernames come from the network: keep log lines printable and short.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 64)) {
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return out;
}

}  // namespace

TokenChecker::TokenChecker(std::string key, NowUnix nowUnix, std::shared_ptr<AccountStore> store)
    : m_key(std::move(key)), m_nowUnix(std::move(nowUnix)), m_store(std::move(store)) {
    if (!m_nowUnix) {
        m_nowUnix = [] {
            using namespace std::chrono;
            return static_cast<std::int64_t>(
                duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
        };
    }
}

bool TokenChecker::Check(const std::string& username, const std::string& token) const {
    if (m_key.empty() || username.empty()) {
        return false;
    }
    const std::int64_t now = m_nowUnix();
    const auto claims = base::token::VerifyToken(token, m_key, now);
    if (!claims || claims->accountId != username) {
        spdlog::info("refused multiplayer token for user {}", Printable(username));
        return false;
    }
    if (m_store) {
        auto bans = m_store->ActiveBans(username, now);
        // A storage failure refuses the connection: better a retry than a banned player let in.
        if (!bans || !bans.Value().empty()) {
            spdlog::info("refused multiplayer token for user {}: banned or unknown", Printable(username));
            return false;
        }
    }
    return true;
}

std::function<bool(const std::string&, const std::string&)> TokenChecker::AsCallback() const {
    return [checker = *this](const std::string& username, const std::string& token) {
        return checker.Check(username, token);
    };
}

}  // namespace accounts
