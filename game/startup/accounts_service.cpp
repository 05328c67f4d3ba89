// accounts_service.cpp -- polling the backend client from the frame.
#include "game/startup/accounts_service.h"

#include "engine/core/world.h"

namespace game {

AccountsService::AccountsService(engine::World& world, accounts::AccountClientSettings settings)
    : m_world(world),
      m_baseUrl(settings.baseUrl),
      m_client(std::make_unique<accounts::AsyncAccountClient>(std::move(settings))) {
    m_hook = world.AddHook(engine::Phase::Network, [this] { m_client->Poll(); });
}

AccountsService::~AccountsService() {
    m_world.RemoveHook(m_hook);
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
