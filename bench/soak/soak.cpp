// soak.cpp -- bench-soak: a room server in a child process of its own, kestrune-loadtest against it for
// minutes, the server's resident memory sampled on the way. Fails on a server crash, a disconnect, a lost
// reliable message, a client that never got into its room, or memory growth past a bound.
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/server/room_server_host.h"

namespace {

// Settings from the command line; the initial values are the defaults. A negative serverCpu, an
// empty clientCpus and a threads value of 0 or less all mean that no choice is passed on.
struct Options {
    int rooms = 250;
    int players = 8;
    int seconds = 600;
    int rssInterval = 30;
    double rssGrowthMb = 64;
    int serverCpu = -1;
    std::string clientCpus;
    int threads = 0;
    std::string loadtest;
};

/// Resident memory of a process in bytes (VmRSS); 0 once it is gone.
std::uint64_t ResidentBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

double Mib(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

/// The server child: runs until the parent closes the hold pipe (or dies). Writes its port, 0 on failure.
[[noreturn]] void ServeInChild(const Options& o, int portFd, int holdFd) {
    spdlog::set_level(spdlog::level::warn);
    net::server::ServerSettings settings;
    settings.auth.mode = net::server::AuthMode::Open;
    settings.auth.allowOpenMode = true;
    // 16 spare places on top of the load: the defaults give 250 + 16 = 266 rooms and 250 * 8 + 16
    // = 2016 peers.
    settings.limits.maxRooms = static_cast<std::size_t>(o.rooms) + 16;
    settings.limits.maxPeers = static_cast<std::size_t>(o.rooms * o.players) + 16;
    net::EnetSettings transport = net::server::RoomServerHost::ServerTransportSettings();
    transport.maxPeersPerAddress = 0;  // every load client comes from 127.0.0.1
    net::server::RoomServerHost host;
    std::uint16_t port = 0;
    // Port 0 lets the system pick a free port, so the real one has to be asked from the host
    // afterwards. An empty string from Start means success; on failure port stays 0, which the
    // parent reads as a failed start.
    if (const std::string problem = host.Start("127.0.0.1", 0, settings, transport); problem.empty()) {
        port = host.Port();
        if (o.serverCpu >= 0) {
            host.PinToCpu(o.serverCpu);
        }
    } else {
        std::fprintf(stderr, "server: %s\n", problem.c_str());
    }
    (void)!::write(portFd, &port, sizeof port);
    ::close(portFd);
    // Nothing is ever written to the hold pipe, so this read blocks until the last write end is
    // closed and then returns end of file. The kernel closes the parent's end even when the parent
    // is killed, so the server is not left running.
    char c = 0;
    (void)!::read(holdFd, &c, 1);
    host.Stop();
    // _Exit rather than exit: stdio buffers copied from the parent by fork must not be flushed a
    // second time here.
    std::_Exit(port != 0 ? 0 : 3);
}

/// A number after `prefix` in the load test's output, if such a line came.
std::optional<long long> Figure(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atoll(line.c_str() + prefix.size());
        }
    }
    return std::nullopt;
}

}  // namespace

// Exits with 0 when the soak passed, 1 when it failed or could not be set up, and 2 when the load
// test program is absent.
int main(int argc, char** argv) {
    CLI::App app{"Soak of the room server: rooms of clients for minutes, the server's memory sampled"};
    Options o;
    app.add_option("--rooms", o.rooms, "rooms")->capture_default_str();
    app.add_option("--players", o.players, "players per room")->capture_default_str();
    app.add_option("--seconds", o.seconds, "measured seconds")->capture_default_str();
    app.add_option("--rss-interval", o.rssInterval, "seconds between memory samples")->capture_default_str();
    app.add_option("--rss-growth-mb", o.rssGrowthMb, "allowed growth of the server's memory, MiB")
        ->capture_default_str();
    app.add_option("--server-cpu", o.serverCpu, "pin the server thread to this cpu");
    app.add_option("--client-cpus", o.clientCpus, "pin the load test's client threads to these cpus");
    app.add_option("--threads", o.threads, "the load test's client threads");
    app.add_option("--loadtest", o.loadtest, "path of kestrune-loadtest (default: beside this program)");
    CLI11_PARSE(app, argc, argv);
    if (o.loadtest.empty()) {
        o.loadtest = (std::filesystem::absolute(argv[0]).parent_path() / "kestrune-loadtest").string();
    }
    // Checked before any fork, so a wrong path ends the run with no child to clean up.
    if (!std::filesystem::exists(o.loadtest)) {
        std::fprintf(stderr, "no load test at %s (build it, or give --loadtest)\n", o.loadtest.c_str());
        return 2;
    }

    // portPipe carries the port from server to parent, holdPipe keeps the server alive while the
    // parent holds its write end, and outPipe brings the load test's output back. They must exist
    // before the forks that share them.
    int portPipe[2];
    int holdPipe[2];
    int outPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(holdPipe) != 0 || ::pipe(outPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    // Both forks happen before the reader thread starts, so no child is copied while that thread
    // holds a lock.
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(portPipe[0]);
        ::close(holdPipe[1]);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ServeInChild(o, portPipe[1], holdPipe[0]);
    }
    ::close(portPipe[1]);
    ::close(holdPipe[0]);
    std::uint16_t port = 0;
    // Blocks until the server has reported. The parent's own write end is already closed, so a
    // child that dies early gives end of file, a short read, instead of a hang.
    if (server < 0 || ::read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port) ||
        port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    ::close(portPipe[0]);
    std::printf("server: pid %d, port %u\n", static_cast<int>(server), port);

    std::vector<std::string> args = {o.loadtest,
                                     "--server",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--open",
                                     "--server-pid",
                                     std::to_string(server),
                                     "--rooms",
                                     std::to_string(o.rooms),
                                     "--players",
                                     std::to_string(o.players),
                                     "--seconds",
                                     std::to_string(o.seconds)};
    if (!o.clientCpus.empty()) {
        args.insert(args.end(), {"--client-cpus", o.clientCpus});
    }
    if (o.threads > 0) {
        args.insert(args.end(), {"--threads", std::to_string(o.threads)});
    }
    const pid_t load = ::fork();
    // This child gives up its copy of the hold pipe's write end; otherwise the server would keep
    // waiting for as long as the load test lives, even with the parent gone.
    if (load == 0) {
        ::close(holdPipe[1]);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        // Line-buffered, so its "clients ready" line (the start of the measured phase) comes when printed.
        std::vector<std::string> line = {"stdbuf", "-oL"};
        line.insert(line.end(), args.begin(), args.end());
        // Holds pointers into the strings of line, so line must not change between here and
        // execvp.
        std::vector<char*> argvOut;
        for (std::string& a : line) {
            argvOut.push_back(a.data());
        }
        argvOut.push_back(nullptr);
        ::execvp(argvOut[0], argvOut.data());
        // Reached only when execvp fails; the non-zero status then fails the verdict.
        std::_Exit(127);
    }
    ::close(outPipe[1]);

    // The load test's report, echoed and kept; its "clients ready" line starts the measured phase.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::atomic<bool> measuring{false};
    // Runs until outPipe reaches end of file, which needs every write end closed: the server child
    // and the parent have closed theirs, and the load test's goes when it exits.
    std::thread reader([&] {
        std::string pending;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(outPipe[0], buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            // One read may hold several lines or part of one; an unfinished tail waits in pending
            // for the next read.
            for (auto at = pending.find('\n'); at != std::string::npos; at = pending.find('\n')) {
                std::string line = pending.substr(0, at);
                pending.erase(0, at + 1);
                std::printf("  loadtest: %s\n", line.c_str());
                std::fflush(stdout);
                // Must come before the push below, which moves the text out of line.
                if (line.rfind("clients ready:", 0) == 0) {
                    measuring = true;
                }
                std::lock_guard lock(linesMutex);
                lines.push_back(std::move(line));
            }
        }
        ::close(outPipe[0]);
    });

    struct Sample {
        double seconds;
        std::uint64_t rss;
    };
    std::vector<Sample> samples;
    bool serverDied = false;
    int loadStatus = 0;
    auto measuredStart = std::chrono::steady_clock::now();
    auto nextSample = measuredStart;
    while (true) {
        // WNOHANG makes this a poll: it returns 0 while the load test runs, and its pid once, with
        // the status kept for the verdict.
        if (::waitpid(load, &loadStatus, WNOHANG) == load) {
            break;
        }
        int status = 0;
        // Once reaped, the pid must not be waited for or sampled again; serverDied guards both.
        if (!serverDied && ::waitpid(server, &status, WNOHANG) == server) {
            serverDied = true;
            std::printf("the server process ended during the run (status %d)\n", status);
        }
        const auto now = std::chrono::steady_clock::now();
        // Restarts the clock on the first pass after the clients are ready, so start-up memory is
        // not counted and the first sample lands at 0 s.
        if (measuring && samples.empty()) {
            measuredStart = now;
            nextSample = now;
        }
        if (measuring && !serverDied && now >= nextSample) {
            const double t = std::chrono::duration<double>(now - measuredStart).count();
            samples.push_back({t, ResidentBytes(server)});
            std::printf("server rss at %6.0f s: %.1f MiB\n", t, Mib(samples.back().rss));
            std::fflush(stdout);
            // Steps from the planned time, not from now, so polling delays don't add up: an
            // interval of 30 plans 0, 30, 60 s. The minimum of 1 keeps a zero or negative interval
            // from sampling on every pass.
            nextSample += std::chrono::seconds(std::max(1, o.rssInterval));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Taken while the hold pipe is still open, so it measures the running server after the load
    // has ended, not one shutting down.
    if (!serverDied) {
        samples.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - measuredStart).count(),
             ResidentBytes(server)});
        std::printf("server rss at the end: %.1f MiB\n", Mib(samples.back().rss));
    }
    // After the join, lines has no other user and can be read without the mutex.
    reader.join();
    ::close(holdPipe[1]);  // lets the server stop
    int serverStatus = 0;
    if (!serverDied) {
        ::waitpid(server, &serverStatus, 0);
        // From here serverDied also covers a server that ended by a signal or with a non-zero code
        // while stopping.
        serverDied = !(WIFEXITED(serverStatus) && WEXITSTATUS(serverStatus) == 0);
    }

    const auto disconnects = Figure(lines, "disconnects: ");
    const auto lost = Figure(lines, "lost reliable messages (rpcs never echoed): ");
    const auto ready = Figure(lines, "clients ready: ");
    // Widened before multiplying, so the product is computed in long long.
    const long long total = static_cast<long long>(o.rooms) * o.players;
    const double first = samples.empty() ? 0 : Mib(samples.front().rss);
    const double last = samples.empty() ? 0 : Mib(samples.back().rss);
    double peak = 0;
    for (const Sample& s : samples) {
        peak = std::max(peak, Mib(s.rss));
    }
    // No samples counts as growth, so a run without memory data cannot pass. The bound itself is
    // allowed: from 100 to 164 MiB passes at 64. Only the first and last samples decide; the peak
    // is just reported.
    const bool grew = samples.empty() || last - first > o.rssGrowthMb;
    std::printf(
        "soak: %d rooms x %d players, %d s; server rss %.1f MiB at the start, %.1f MiB at the end "
        "(growth %.1f MiB, bound %.1f), peak %.1f MiB\n",
        o.rooms, o.players, o.seconds, first, last, last - first, o.rssGrowthMb, peak);
    std::printf(
        "soak: server crashes %d, disconnects %lld, lost reliable messages %lld, clients ready %lld of "
        "%lld, load test exit %d\n",
        serverDied ? 1 : 0, disconnects.value_or(-1), lost.value_or(-1), ready.value_or(-1), total,
        WIFEXITED(loadStatus) ? WEXITSTATUS(loadStatus) : -1);
    // An empty optional equals no number, so a figure missing from the report fails the run; the
    // -1 printed above is for display only.
    const bool passed = !serverDied && disconnects == 0 && lost == 0 && ready == total && !grew &&
                        WIFEXITED(loadStatus) && WEXITSTATUS(loadStatus) == 0;
    std::printf("soak: %s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
