// main.cpp -- kestrune-server: runs the room server until SIGINT, or drains it on SIGTERM; admin
// subcommands hang off here.
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "apps/kestrune-server/account_commands.h"
#include "apps/kestrune-server/log_sink.h"
#include "apps/kestrune-server/operator_endpoint.h"
#include "apps/kestrune-server/server_config.h"
#include "net/server/room_server_host.h"

namespace {

// The handlers do nothing but write these flags, because little else is allowed inside a signal
// handler. The loop in Run polls them and does the real work on the main thread.
volatile std::sig_atomic_t g_stop = 0;
// A count and not a flag: the first SIGTERM starts the drain, the second ends it.
volatile std::sig_atomic_t g_terms = 0;
volatile std::sig_atomic_t g_reopenLog = 0;

// SIGINT stops at once; SIGTERM drains first, and a second SIGTERM stops at once.
void OnSignal(int) {
    g_stop = 1;
}

void OnTerminate(int) {
    g_terms = g_terms + 1;
}

// logrotate moves the file away and sends SIGHUP; the main loop opens the file again by its name.
void OnHangUp(int) {
    g_reopenLog = 1;
}

// The default logger writes through this same sink; the pointer is kept so that the main loop can
// call Reopen on it.
std::shared_ptr<kestrune_server::OperatorLogSink> g_logSink;

struct RunOptions {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 27015;
    std::string config;
    std::string logLevel = "info";
    std::string logFile;
    std::string checkConfig;
};

// Reads and checks the settings file as a start would, creating, binding and connecting nothing.
int CheckConfig(const std::string& path) {
    kestrune_server::ProgramSettings settings;
    std::string error;
    if (!kestrune_server::LoadSettings(path, settings, error)) {
        spdlog::error("{}: {}", path, error);
        return 2;
    }
    if (std::string problem = kestrune_server::CheckAccountBackend(settings.raw, path); !problem.empty()) {
        spdlog::error("{}: {}", path, problem);
        return 2;
    }
    // Without an accounts section external mode gets no check here, and ValidateSettings judges
    // the settings as they stand.
    const bool hasBackend = settings.raw.contains("accounts");
    if (settings.server.auth.mode == net::server::AuthMode::External && hasBackend) {
        // Stands in for the backend's check, which only a started backend has.
        settings.server.auth.externalCheck = [](std::string_view, std::string_view) {
            return net::server::AuthVerdict{};
        };
    }
    if (std::string problem = net::server::ValidateSettings(settings.server); !problem.empty()) {
        spdlog::error("{}: {}", path, problem);
        return 2;
    }
    spdlog::info("{}: settings are valid", path);
    return 0;
}

// Returns 2 when the settings are at fault, 1 when something could not be started, and 0 after a
// normal stop. The parts start in order of need: account backend, room server, cluster registry,
// operator endpoint.
int Run(const RunOptions& options) {
    kestrune_server::ProgramSettings settings;
    std::string error;
    if (options.config.empty()) {
        spdlog::error("a settings file (--config) is required: it holds the token key and the auth mode");
        return 2;
    }
    if (!kestrune_server::LoadSettings(options.config, settings, error)) {
        spdlog::error("{}", error);
        return 2;
    }
    std::unique_ptr<kestrune_server::AccountBackend> accounts =
        kestrune_server::StartAccountBackend(settings.raw, options.config, error);
    // A null backend is normal when the file has no accounts section, so the error text and not
    // the pointer tells a failure. This relies on LoadSettings leaving error empty when it
    // succeeds.
    if (!error.empty()) {
        spdlog::error("{}", error);
        return 1;
    }
    if (std::string problem = kestrune_server::UseAccountBackend(accounts.get(), settings.server);
        !problem.empty()) {
        spdlog::error("{}", problem);
        return 2;
    }
    if (settings.server.auth.mode == net::server::AuthMode::Open) {
        spdlog::warn("open authentication: any username is accepted; use only on a single machine");
    }

    // In a cluster the registry is the server's directory; it joins Redis once the port is known.
    std::unique_ptr<net::cluster::RedisRegistry> registry;
    // Created here but not started: the host needs the directory pointer in its settings, while
    // the registry needs the port that is known only after the host has started.
    if (settings.registry) {
        registry = std::make_unique<net::cluster::RedisRegistry>(*settings.registry);
        settings.server.cluster.directory = registry.get();
    }

    // Read now because settings.server is moved into the host below, and the readiness check needs
    // the number later.
    const std::size_t maxPeers = settings.server.limits.maxPeers;
    net::server::RoomServerHost host;
    host.SetMinWakeGapUs(settings.wakeGapUs);
    if (std::string problem =
            host.Start(options.bind, options.port, std::move(settings.server), settings.transport);
        !problem.empty()) {
        spdlog::error("cannot start: {}", problem);
        return 1;
    }
    spdlog::info("room server listening on {}:{}", options.bind, host.Port());
    if (registry) {
        // A configured public port wins, for servers behind a port mapping. With 0 the players are
        // sent to the port the host really bound, which also covers a listening port picked by the
        // system.
        registry->SetPublicAddress(settings.registry->publicHost, settings.registry->publicPort != 0
                                                                      ? settings.registry->publicPort
                                                                      : host.Port());
        if (std::string problem = registry->Start(); !problem.empty()) {
            spdlog::error("cannot join the cluster: {}", problem);
            host.Stop();
            return 1;
        }
    }

    // Declared before the endpoint, whose readiness callback holds a reference to it: locals are
    // destroyed in reverse order, so the flag outlives the endpoint.
    std::atomic<bool> stopping{false};
    kestrune_server::OperatorEndpoint operatorEndpoint;
    if (settings.operatorPort != 0) {
        if (std::string problem = operatorEndpoint.Start(
                settings.operatorBind, settings.operatorPort,
                kestrune_server::ProgramSources(host, maxPeers, registry.get(), accounts.get(), stopping));
            !problem.empty()) {
            spdlog::error("cannot start: {}", problem);
            if (registry) {
                registry->Stop();
            }
            host.Stop();
            return 1;
        }
    }

    // The handlers go in only once everything runs. Until here the three signals keep their
    // default action and end the process.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction terminate {};
    terminate.sa_handler = OnTerminate;
    sigemptyset(&terminate.sa_mask);
    sigaction(SIGTERM, &terminate, nullptr);
    struct sigaction hangUp {};
    hangUp.sa_handler = OnHangUp;
    sigemptyset(&hangUp.sa_mask);
    sigaction(SIGHUP, &hangUp, nullptr);
    // Empty until the first SIGTERM is seen, which also makes the drain begin only once. The
    // steady clock keeps the deadline right when the system time is changed.
    std::optional<std::chrono::steady_clock::time_point> drainEnds;
    while (g_stop == 0) {
        // Tested before the drain starts, so with drainSeconds 0 the first SIGTERM stops the
        // server without announcing a drain.
        if (g_terms > 1 || (g_terms == 1 && settings.drainSeconds == 0)) {
            break;
        }
        if (g_terms == 1 && !drainEnds) {
            drainEnds = std::chrono::steady_clock::now() + std::chrono::seconds(settings.drainSeconds);
            spdlog::info(
                "draining: {} peers, {} rooms; stopping when the rooms are empty or in {} s "
                "(SIGTERM again stops at once)",
                host.PeerCount(), host.RoomCount(), settings.drainSeconds);
            // Out of the placement first, so the other servers stop sending new rooms here.
            if (registry) {
                registry->SetDraining();
            }
            host.BeginDrain(settings.drainSeconds);
        }
        // The room count and the deadline are looked at only once the host itself reports that it
        // is draining. Without a drain an empty server simply keeps running.
        if (drainEnds && host.Draining()) {
            if (host.RoomCount() == 0) {
                spdlog::info("drained: every room is empty");
                break;
            }
            if (std::chrono::steady_clock::now() >= *drainEnds) {
                spdlog::info("drain time over with {} rooms left", host.RoomCount());
                break;
            }
        }
        if (g_reopenLog != 0) {
            // Cleared before the reopen, so a SIGHUP that arrives meanwhile sets it again and is
            // served on the next pass.
            g_reopenLog = 0;
            if (g_logSink && g_logSink->Reopen()) {
                spdlog::info("log file reopened");
            } else {
                spdlog::error("cannot reopen the log file {}; still writing to the old one", options.logFile);
            }
        }
        // Signals are noticed by polling, so one waits up to about 50 ms before it is acted on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // From here /readyz answers "stopping"; the endpoint stays up while the host stops so that
    // probes can see it.
    stopping = true;
    spdlog::info("stopping: {} peers, {} rooms", host.PeerCount(), host.RoomCount());
    // Out of the registry first, so no other server sends a player here while it stops.
    if (registry) {
        registry->Stop();
    }
    host.Stop();
    // Stopped before the account backend because its callbacks call into that backend; Stop joins
    // the thread, so no scrape is under way afterwards.
    operatorEndpoint.Stop();
    if (accounts) {
        accounts->Stop();
    }
    spdlog::info("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Logs go to stderr, where service managers collect them, and leave stdout to command output.
    std::string logError;
    // Logging is set up once before the options are parsed, so early messages have somewhere to
    // go. An empty path opens no file and therefore cannot fail.
    g_logSink = kestrune_server::SetUpLogging("", logError);
    CLI::App app{"Kestrune room server"};
    RunOptions options;
    // The run options live on the program itself, so `kestrune-server --port 1` and `kestrune-server run
    // --port 1` mean the same.
    app.add_option("--bind", options.bind, "address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "UDP port to listen on")->capture_default_str();
    app.add_option("--config", options.config,
                   "settings file (JSON): auth mode, token key or key file, limits");
    app.add_option("--log-level", options.logLevel, "trace, debug, info, warn, error, critical or off")
        ->capture_default_str()
        ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));
    app.add_option("--log-file", options.logFile,
                   "append the log to this file instead of stderr; SIGHUP opens it again (logrotate)");
    app.add_option("--check-config", options.checkConfig,
                   "read and check this settings file (keys, values, key files), then exit: 0 when valid");
    app.footer(kestrune_server::SettingsReference());
    CLI::App* run = app.add_subcommand("run", "run the room server (the default)");
    // Options that "run" does not know are handed up to the program, which is what makes "run
    // --port 1" work.
    run->fallthrough();
    kestrune_server::RegisterAccountCommands(app);
    app.require_subcommand(0, 1);

    // The macro returns from main itself on --help or a bad option. Subcommand callbacks also run
    // inside it, before the log level and log file below are applied.
    CLI11_PARSE(app, argc, argv);
    // Must come before the second SetUpLogging, which copies the level of the current default
    // logger.
    spdlog::set_level(spdlog::level::from_str(options.logLevel));
    if (!options.logFile.empty()) {
        // When the file cannot be opened the stderr logger is still the default, so the reason is
        // seen there.
        auto sink = kestrune_server::SetUpLogging(options.logFile, logError);
        if (!sink) {
            spdlog::error("{}", logError);
            return 2;
        }
        g_logSink = std::move(sink);
    }
    if (!options.checkConfig.empty()) {
        return CheckConfig(options.checkConfig);
    }
    if (app.get_subcommands().empty() || run->parsed()) {
        return Run(options);
    }
    return 0;  // an account command ran from its own callback
}
