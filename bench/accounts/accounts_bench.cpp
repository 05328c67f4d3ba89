// accounts_bench.cpp -- bench-accounts: device sign-ins per second against the account service, which runs
// in a child process pinned to its own core, over keep-alive connections. Each device signs in twice: the
// first round creates the accounts, the second signs the same devices in again.
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_service.h"

namespace {

// Measures device sign-ins by forking: the child runs the account service on one core, and the
// parent generates load from the load cores. Options is filled before the fork, so both processes
// hold the same values. The child sends its port through a pipe, which also tells the parent that
// the service has started. The parent then runs SignInRound twice over the same device ids, first
// expecting new accounts and then existing ones, and reads the child's CPU time around each round.
// Any failed sign-in makes the exit code 1.
struct Options {
    int serverCore = 2;
    std::string loadCores = "3-5";
    int connections = 16;
    int devices = 20000;
    std::string directory;
    std::string postgres;
};

// Takes a comma-separated list of cores and ranges: "3-5,7" sets cores 3, 4, 5 and 7. The mask
// applies to the calling thread and is inherited by threads it starts later, so call this before
// starting any that should be pinned.
bool Pin(const std::string& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream list(cores);
    std::string part;
    while (std::getline(list, part, ',')) {
        const auto dash = part.find('-');
        const int low = std::stoi(part.substr(0, dash));
        const int high = dash == std::string::npos ? low : std::stoi(part.substr(dash + 1));
        for (int core = low; core <= high; ++core) {
            CPU_SET(core, &set);
        }
    }
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

/// User plus system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // counting fields is reliable only after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skipping ") " leaves the third field first, which is why the count starts at 3. Fields 14
    // and 15 are user and system time in clock ticks: at 100 ticks per second, 250 and 50 make 3
    // seconds.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stod(field);
        } else if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// Child: serves until killed; writes its port to the pipe once listening.
[[noreturn]] void Serve(const Options& options, int portPipe) {
    if (!Pin(std::to_string(options.serverCore))) {
        std::perror("sched_setaffinity (server)");
    }
    spdlog::set_level(spdlog::level::warn);  // one line per sign-in would measure the logger
    accounts::AccountServiceSettings settings;
    settings.dataDirectory = options.directory;
    settings.postgresConnection = options.postgres;
    // Load from one address: the per-address and creation limits would refuse almost everything.
    settings.rateBurst = 1e6;
    settings.ratePerSecond = 1e6;
    settings.creationBurst = 1e6;
    settings.creationPerSecond = 1e6;
    settings.creationPerNetworkBurst = 1e6;
    settings.creationPerNetworkPerSecond = 1e6;
    // With the default 16 connections this allows 48, so the load's own connections stay below the
    // limit.
    settings.maxConnectionsPerAddress = 2 * static_cast<std::size_t>(options.connections) + 16;
    accounts::AccountService service(settings);
    const auto started = service.Start();
    if (!started) {
        std::fprintf(stderr, "service did not start: %s\n", started.GetError().message.c_str());
        // Exiting closes the child's end of the pipe, so the parent's read ends without a port.
        // _exit also skips the exit handlers and stdio buffers copied from the parent.
        _exit(1);
    }
    const std::uint16_t port = service.Port();
    if (write(portPipe, &port, sizeof(port)) != sizeof(port)) {
        _exit(1);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    service.Stop();
    _exit(0);
}

// One round's totals: seconds is wall time, serverCpu the CPU seconds the service process used
// meanwhile.
struct Round {
    double seconds = 0;
    double serverCpu = 0;
    long ok = 0;
    long failed = 0;
};

Round SignInRound(const Options& options, std::uint16_t port, pid_t server, bool expectNew) {
    std::atomic<int> next{0};
    std::atomic<long> ok{0};
    std::atomic<long> failed{0};
    const double cpuBefore = CpuSeconds(server);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < options.connections; ++c) {
        threads.emplace_back([&] {
            httplib::Client http("127.0.0.1", port);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            http.set_read_timeout(10, 0);
            int sent = 0;
            // The shared counter hands each device to exactly one thread, and a thread with
            // quicker replies takes more of them. Each thread stops at its first number past the
            // end.
            for (int device = next++; device < options.devices; device = next++, ++sent) {
                const nlohmann::json body = {{"deviceId", "bench-device-" + std::to_string(device)},
                                             {"deviceModel", "Bench"},
                                             {"os", "Linux"},
                                             {"createAccount", true},
                                             {"profile", {{"displayName", true}}}};
                const auto res = http.Post("/v1/login/device", body.dump(), "application/json");
                bool good = res && res->status == 200;
                if (good) {
                    // Parsing without exceptions turns a bad body into a non-object, which fails
                    // the check. A missing newlyCreated defaults to the opposite of what is
                    // expected, so it counts as a failure too.
                    const auto reply = nlohmann::json::parse(res->body, nullptr, false);
                    good = reply.is_object() && reply.value("newlyCreated", !expectNew) == expectNew;
                }
                // The increment runs only for failures, so all of them are counted but only the
                // first five are printed.
                if (!good && failed++ < 5) {
                    std::fprintf(stderr, "sign-in %d on its connection failed: %s\n", sent,
                                 res ? (std::to_string(res->status) + " " + res->body).c_str()
                                     : httplib::to_string(res.error()).c_str());
                }
                if (good) {
                    ++ok;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    Round round;
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.serverCpu = CpuSeconds(server) - cpuBefore;
    round.ok = ok;
    round.failed = failed;
    return round;
}

// For example, 20000 sign-ins in 10 s with 8 s of server CPU print as 2000 sign-ins/s, 80 % of one
// core and 400 us per sign-in. The last figure is 0 when none succeeded, which avoids dividing by
// zero.
void Print(const char* name, const Round& round) {
    std::printf(
        "%-7s %7ld sign-ins  %6ld failed  %7.2f s  %8.0f sign-ins/s  server CPU %5.1f %% of one core "
        "(%.0f us per sign-in)\n",
        name, round.ok, round.failed, round.seconds, static_cast<double>(round.ok) / round.seconds,
        100.0 * round.serverCpu / round.seconds,
        round.ok > 0 ? 1e6 * round.serverCpu / static_cast<double>(round.ok) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"bench-accounts: device sign-ins per second against the account service"};
    Options options;
    app.add_option("--server-core", options.serverCore, "core the service is pinned to")
        ->capture_default_str();
    app.add_option("--load-cores", options.loadCores, "cores of the load generator, e.g. 3-5")
        ->capture_default_str();
    app.add_option("--connections", options.connections, "keep-alive connections")->capture_default_str();
    app.add_option("--devices", options.devices, "distinct device ids (each signs in twice)")
        ->capture_default_str();
    app.add_option("--dir", options.directory, "data directory (default: a fresh temporary one)");
    app.add_option("--postgres", options.postgres,
                   "PostgreSQL connection string: accounts there instead of SQLite (use an empty database)");
    CLI11_PARSE(app, argc, argv);

    // Set only when the directory is created here, so the cleanup at the end leaves a directory
    // given with --dir alone.
    std::string made;
    if (options.directory.empty()) {
        std::string pattern = "/tmp/bench-accounts-XXXXXX";
        made = options.directory = mkdtemp(pattern.data());
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return 1;
    }
    // Forking comes before this process starts any thread, since a fork carries only the calling
    // thread into the child.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Serve(options, fds[1]);
    }
    // While the parent kept its own write end open, a read after the child's death would never see
    // the end of the pipe and would block.
    close(fds[1]);
    std::uint16_t port = 0;
    if (child < 0 || read(fds[0], &port, sizeof(port)) != sizeof(port)) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Pinned after the fork so that the child does not inherit these cores, and before the rounds
    // so that the load threads do.
    if (!Pin(options.loadCores)) {
        std::perror("sched_setaffinity (load)");
    }
    std::printf("service pid %d on core %d, load on cores %s, %d keep-alive connections, %d devices, %s\n",
                child, options.serverCore, options.loadCores.c_str(), options.connections, options.devices,
                options.postgres.empty() ? "SQLite" : "PostgreSQL");
    // The device ids are the same in every run, so a directory or database that already holds
    // their accounts makes this round report failures.
    const Round created = SignInRound(options, port, child, true);
    Print("new", created);
    const Round repeated = SignInRound(options, port, child, false);
    Print("repeat", repeated);

    kill(child, SIGTERM);
    // Waiting for the child to end keeps the service from using the directory while it is being
    // removed.
    waitpid(child, nullptr, 0);
    if (!made.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    }
    return created.failed + repeated.failed == 0 ? 0 : 1;
}
