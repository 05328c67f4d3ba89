// admin_cli.cpp -- CLI11 wiring of the admin operations (the only file that includes CLI11, it compiles
// slowly).
#include "accounts/admin_cli.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "accounts/admin_commands.h"
#include "accounts/service_settings.h"

namespace accounts {
namespace {

// Adds the operator subcommands to a CLI11 app. Parsing fills one shared options struct, and the
// chosen subcommand's callback then reads it, calls the matching admin operation and prints the
// outcome. Ban and unban change the database first and tell the cluster afterwards; kick and
// players work through the cluster alone and exist only when the caller passed in the function
// they need. A failure at any of these steps goes through Fail, which ends the callback with an
// exception carrying exit status 1.
std::int64_t NowUnix() {
    using namespace std::chrono;
    return static_cast<std::int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Errors go to stderr, so a script reading the output never takes one for data.
[[noreturn]] void Fail(const std::string& message) {
    fmt::print(stderr, "error: {}\n", message);
    // The exception leaves the callback and the app's parse call, so whoever runs the parse has to
    // catch it and turn it into the exit status.
    throw CLI::RuntimeError(1);
}

// Returns by value: callers pass temporaries, and a reference into one would dangle.
template <class T>
T OrFail(Result<T> result) {
    if (!result) {
        Fail(result.GetError().message);
    }
    // Fail does not return, so a value is present here. Moving it out also lets types that cannot
    // be copied pass through.
    return std::move(result.Value());
}

}  // namespace

// Call this before the app parses its command line. The two functions are taken by value because
// the callbacks keep their own copies of them.
void RegisterAdminCommands(CLI::App& app, ClusterAnnounce announce, ClusterPlayers players) {
    struct Options {
        std::string database = "data/accounts.db";
        std::string postgres;
        std::string passwordFile;
        std::string accountId;
        std::string reason;
        std::int64_t hours = 0;
        std::string key;
        std::string value;
        std::string cluster;
    };
    // Shared by the callbacks, which outlive this function.
    auto options = std::make_shared<Options>();
    // Works out which store a command uses. A non-empty --postgres wins, and --db is then neither
    // checked nor used.
    const auto address = [](const Options& o) {
        if (o.postgres.empty()) {
            // Opening a file that is not there would create an empty database and report success on it:
            // a mistyped path must say so instead.
            std::error_code ec;
            // The error_code overload returns false instead of throwing, so a path that cannot be
            // examined ends in the same message as a missing file. A directory is refused as well.
            if (!std::filesystem::is_regular_file(o.database, ec)) {
                Fail("no account database at " + o.database +
                     " (check --db; the account service creates it on its first start)");
            }
            return StoreAddress(o.database);
        }
        // The password file takes precedence over the environment variable; with neither, the
        // password stays empty.
        StoreAddress where = StoreAddress::Postgres(o.postgres);
        // As the service takes it: a file (owner-only) or the environment, never the command line.
        if (!o.passwordFile.empty()) {
            where.postgresPassword = OrFail(ReadOwnerOnlySecret(o.passwordFile));
        } else if (const char* env = std::getenv("KESTRUNE_PG_PASSWORD"); env != nullptr) {
            where.postgresPassword = env;
        }
        return where;
    };
    // CLI11 keeps references to these members and writes to them while parsing, so the struct must
    // stay at one address until then; the shared pointer held by the callbacks ensures that.
    const auto storeOptions = [options](CLI::App* command) {
        command->add_option("--db", options->database, "Account database file (SQLite)")
            ->capture_default_str();
        command->add_option("--postgres", options->postgres, "PostgreSQL connection string instead of --db");
        command->add_option("--password-file", options->passwordFile,
                            "Owner-only file with the PostgreSQL password (else KESTRUNE_PG_PASSWORD)");
    };

    // Capturing announce by reference is enough here, since this lambda runs only during
    // registration. The tell lambda below ends up inside callbacks and must hold a copy.
    const auto clusterOption = [options, &announce](CLI::App* command) {
        // Without announce the option does not exist, so passing --cluster is a usage error
        // instead of being silently ignored.
        if (announce) {
            command->add_option("--cluster", options->cluster,
                                "A room server's settings file: its cluster acts on this at once");
        }
    };
    // The database holds the ban either way; a cluster that was not told learns of it at its next
    // standing check, so that is an error the operator sees but not a rolled-back ban.
    const auto tell = [options, announce](ClusterNotice notice) {
        // No --cluster means a change to the database only, which counts as success.
        if (options->cluster.empty() || !announce) {
            return;
        }
        // announce returns a description of the problem, or an empty text on success.
        if (std::string problem = announce(options->cluster, notice); !problem.empty()) {
            Fail("the cluster was not told: " + problem);
        }
    };

    auto* ban = app.add_subcommand("ban", "Ban an account (several bans give several reasons)");
    storeOptions(ban);
    clusterOption(ban);
    ban->add_option("account", options->accountId, "Account id")->required();
    ban->add_option("--reason", options->reason, "Reason shown to the player")->required();
    // Required although 0 is a valid value, so a ban without end has to be asked for explicitly.
    ban->add_option("--hours", options->hours, "Duration in hours; 0 bans until lifted")->required();
    ban->callback([options, address, tell] {
        // Length and range checks happen inside BanAccount. If it fails, OrFail leaves the
        // callback here, so the cluster is not told of a ban that was not stored.
        const auto outcome = OrFail(
            BanAccount(address(*options), options->accountId, options->reason, options->hours, NowUnix()));
        fmt::print("banned {} until {}\n", options->accountId,
                   outcome.endsAt ? FormatUtc(*outcome.endsAt) + " UTC" : std::string("lifted"));
        // The notice has no optional end time: a ban without end travels as 0, matching
        // endsAtUnix.
        tell({ClusterNotice::Kind::Ban, options->accountId, options->reason, outcome.endsAt.value_or(0)});
    });

    auto* unban = app.add_subcommand("unban", "Lift every ban of an account");
    storeOptions(unban);
    clusterOption(unban);
    unban->add_option("account", options->accountId, "Account id")->required();
    unban->callback([options, address, tell] {
        // A count of 0 is still a success for an existing account, and the cluster is told in that
        // case too.
        const auto lifted = OrFail(UnbanAccount(address(*options), options->accountId));
        fmt::print("lifted {} ban(s) of {}\n", lifted, options->accountId);
        tell({ClusterNotice::Kind::Unban, options->accountId, {}, 0});
    });

    if (announce) {
        auto* kick = app.add_subcommand("kick", "Send a connected player away from every room server");
        kick->add_option("account", options->accountId, "Account id")->required();
        kick->add_option("--reason", options->reason, "Reason, for the servers' logs")->required();
        kick->add_option("--cluster", options->cluster, "A room server's settings file")->required();
        kick->callback([options, tell] {
            // A kick does not pass through BanAccount, so the reason is checked here, with the
            // same limits as a ban's.
            if (options->reason.empty() || options->reason.size() > 200) {
                Fail("a kick reason needs 1 to 200 characters");
            }
            // Comes before the print, so "kicked" appears only once the cluster has accepted the
            // notice.
            tell({ClusterNotice::Kind::Kick, options->accountId, options->reason, 0});
            fmt::print("kicked {}\n", options->accountId);
        });
    }

    if (players) {
        auto* online = app.add_subcommand("players", "List who is online, on which server and in which room");
        online->add_option("--cluster", options->cluster, "A room server's settings file")->required();
        online->callback([options, players] {
            std::string table;
            // The table comes back through the second argument and is printed only when no problem
            // was reported.
            if (std::string problem = players(options->cluster, table); !problem.empty()) {
                Fail(problem);
            }
            fmt::print("{}", table);
        });
    }

    auto* titleData =
        app.add_subcommand("title-data", "List title data (no key), read a key, or set it (key and value)");
    storeOptions(titleData);
    titleData->add_option("key", options->key, "Key, e.g. version");
    titleData->add_option("value", options->value, "Value text");
    // The raw titleData pointer stays valid because the app owns its subcommands and their
    // callbacks.
    titleData->callback([options, address, titleData] {
        if (options->key.empty()) {
            for (const auto& [key, value] : OrFail(ListTitleDataValues(address(*options)))) {
                fmt::print("{}\t{}\n", key, value);
            }
        } else if (titleData->count("value") == 0) {
            fmt::print("{}\n", OrFail(GetTitleDataValue(address(*options), options->key)));
        } else {
            OrFail(SetTitleDataValue(address(*options), options->key, options->value));
            fmt::print("title data {} set\n", options->key);
        }
    });

    auto* list = app.add_subcommand("accounts", "List accounts");
    storeOptions(list);
    list->callback([options, address] {
        // The clock is read once, so every row is judged against the same moment. The formatted
        // list already ends in a newline.
        fmt::print("{}", FormatAccountList(OrFail(ListAccounts(address(*options), NowUnix()))));
    });
}

}  // namespace accounts
