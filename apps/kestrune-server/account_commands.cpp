// account_commands.cpp -- no account backend is linked into the server program yet.
#include "apps/kestrune-server/account_commands.h"

#include <nlohmann/json.hpp>

namespace kestrune_server {

void RegisterAccountCommands(CLI::App&) {}

std::unique_ptr<AccountBackend> StartAccountBackend(const nlohmann::json&) {
    return nullptr;
}

}  // namespace kestrune_server
