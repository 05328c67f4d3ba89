// admin_cli.cpp -- CLI11 wiring of the admin operations (the only file that includes CLI11, it compiles
// slowly).
#include "accounts/admin_cli.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>

#include "accounts/admin_commands.h"

namespace accounts {
namespace {

// Connects operator subcommands to the admin operations. CLI11 parses the arguments into one
// shared Options object, then runs the callback of the chosen subcommand, which builds the store
// address, calls the operation and prints the outcome. Errors leave through OrFail, so the lines
// after it in a callback run only on success.
std::int64_t NowUnix() {
    using namespace std::chrono;
    return static_cast<std::int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Returns by value: callers pass temporaries, and a reference into one would dangle.
template <class T>
T OrFail(Result<T> result) {
    if (!result) {
        fmt::print(stderr, "error: {}\n", result.GetError().message);
        // Leaves the callback and the parse call as an exception; 1 is the exit status it carries.
        throw CLI::RuntimeError(1);
    }
    // Value() returns an lvalue reference, so without the move the payload would be copied.
    return std::move(result.Value());
}

}  // namespace

void RegisterAdminCommands(CLI::App& app) {
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned. The callbacks' shared_ptr copies keep the object alive until then.
    struct Options {
        std::string database = "data/accounts.db";
        std::string postgres;
        std::string accountId;
        std::string reason;
        std::int64_t hours = 0;
        std::string key;
        std::string value;
    };
    // Shared by the callbacks, which outlive this function.
    auto options = std::make_shared<Options>();
    // Takes the options as an argument and is called inside the callbacks: evaluated here, before
    // parsing, it would see only the defaults. A non-empty --postgres wins over --db.
    const auto address = [](const Options& o) {
        return o.postgres.empty() ? StoreAddress(o.database) : StoreAddress::Postgres(o.postgres);
    };

    auto* ban = app.add_subcommand("ban", "Ban an account (several bans give several reasons)");
    ban->add_option("--db", options->database, "Account database file");
    ban->add_option("--postgres", options->postgres, "PostgreSQL connection string instead of --db");
    ban->add_option("account", options->accountId, "Account id")->required();
    ban->add_option("--reason", options->reason, "Reason shown to the player")->required();
    // Required, so a forgotten duration is a parse error and not the default 0, which would ban
    // until lifted.
    ban->add_option("--hours", options->hours, "Duration in hours; 0 bans until lifted")->required();
    ban->callback([options, address] {
        const auto outcome = OrFail(
            BanAccount(address(*options), options->accountId, options->reason, options->hours, NowUnix()));
        fmt::print("banned {} until {}\n", options->accountId,
                   outcome.endsAt ? FormatUtc(*outcome.endsAt) + " UTC" : std::string("lifted"));
    });

    auto* unban = app.add_subcommand("unban", "Lift every ban of an account");
    unban->add_option("--db", options->database, "Account database file");
    unban->add_option("--postgres", options->postgres, "PostgreSQL connection string instead of --db");
    unban->add_option("account", options->accountId, "Account id")->required();
    unban->callback([options, address] {
        const auto lifted = OrFail(UnbanAccount(address(*options), options->accountId));
        fmt::print("lifted {} ban(s) of {}\n", lifted, options->accountId);
    });

    auto* titleData = app.add_subcommand("title-data", "Set a title data value");
    titleData->add_option("--db", options->database, "Account database file");
    titleData->add_option("--postgres", options->postgres, "PostgreSQL connection string instead of --db");
    titleData->add_option("key", options->key, "Key, e.g. version")->required();
    titleData->add_option("value", options->value, "Value text")->required();
    titleData->callback([options, address] {
        // Called only for its throw; the value is an Empty.
        OrFail(SetTitleDataValue(address(*options), options->key, options->value));
        fmt::print("title data {} set\n", options->key);
    });

    auto* list = app.add_subcommand("accounts", "List accounts");
    list->add_option("--db", options->database, "Account database file");
    list->add_option("--postgres", options->postgres, "PostgreSQL connection string instead of --db");
    list->callback([options, address] {
        // The table is an argument, not the format string, so braces in a display name print as
        // they are. A failed listing throws before anything reaches stdout.
        fmt::print("{}", FormatAccountList(OrFail(ListAccounts(address(*options), NowUnix()))));
    });
}

}  // namespace accounts
