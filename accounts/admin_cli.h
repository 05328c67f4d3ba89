// admin_cli.h -- the account backend's operator subcommands for the server program's command line.
#pragma once

namespace CLI {
class App;
}

namespace accounts {

/// Adds "ban", "unban", "title-data" and "accounts" subcommands to app; each works on --db
/// (default data/accounts.db) and prints its outcome. Exit status via CLI::RuntimeError on failure.
void RegisterAdminCommands(CLI::App& app);

}  // namespace accounts
