// accounts_service.cpp -- polling the backend client from the frame.
#include "game/startup/accounts_service.h"

#include "engine/core/world.h"

namespace game {

// Members are initialized in declaration order, so the base URL is copied before the settings are
// moved into the client.
AccountsService::AccountsService(engine::World& world, accounts::AccountClientSettings settings)
    : m_world(world),
      m_baseUrl(settings.baseUrl),
      m_client(std::make_unique<accounts::AsyncAccountClient>(std::move(settings))) {
    // The hook captures this, so the destructor has to remove it.
    m_hook = world.AddHook(engine::Phase::Network, [this] { m_client->Poll(); });
}

AccountsService::~AccountsService() {
    // Runs before the members are destroyed, so the hook can't poll a client that is gone.
    m_world.RemoveHook(m_hook);
}

std::string PlayerErrorText(const accounts::Error& error) {
    using accounts::ErrorCode;
    switch (error.code) {
        case ErrorCode::ServiceUnavailable:
        case ErrorCode::Internal:
            return AccountServiceUnreachableText;
        case ErrorCode::RateLimited:
            return "The account service is busy. Wait a moment and press Retry.";
        case ErrorCode::InvalidTicket:
            return "Your session has ended. Restart the game to sign in again.";
        case ErrorCode::InvalidCredentials:
            return "The account of this device was not found. Press Retry.";
        default:
            return "Signing in failed. Press Retry.";
    }
}

std::string EscapeForLog(std::string_view text) {
    constexpr std::size_t MaxBytes = 512;
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    // The bound counts input bytes. One byte can become four characters, so the result holds at
    // most 2048 characters plus the "...".
    for (const char c : text.substr(0, MaxBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so text that already contains "\x0a" stays distinct
        // from a real newline: the first is written "\x5cx0a", the second "\x0a".
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(Digits[byte >> 4]);
            out.push_back(Digits[byte & 0x0f]);
        }
    }
    if (text.size() > MaxBytes) {
        out += "...";
    }
    return out;
}

AccountsService& InstallAccounts(engine::World& world, const std::string& baseUrl) {
    accounts::AccountClientSettings settings;
    settings.baseUrl = baseUrl;
    return world.SetService(std::make_unique<AccountsService>(world, std::move(settings)));
}

AccountsService* GetAccounts(engine::World& world) {
    return world.GetService<AccountsService>();
}

}  // namespace game
