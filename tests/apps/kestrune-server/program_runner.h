// program_runner.h -- the kestrune-server binary run as an operator runs it: spawned with arguments, its
// stdout and stderr in one log file, stopped by a signal; and a temporary folder for its files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"

extern char** environ;

namespace program_testing {

namespace fs = std::filesystem;

struct Outcome {
    std::optional<int> exitCode;  ///< None: still running after the wait (then stopped).
    std::string output;           ///< stdout and stderr together.
};

/// One run of the program in the background.
class RunningProgram {
public:
    /// Starts the program with args; its output goes to log. Extra environment entries ("NAME=value")
    /// come on top of this process's.
    RunningProgram(const std::vector<std::string>& args, const fs::path& log,
                   const std::vector<std::string>& extraEnvironment = {})
        : m_log(log) {
        const std::string binary = KESTRUNE_SERVER_BINARY;
        std::vector<std::string> all = {binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = extraEnvironment;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram() { Stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, signal);
        }
    }
    /// Waits up to seconds for the program to end on its own; then the outcome (no exit code if it did
    /// not end, and it goes on running).
    Outcome Wait(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 20) && !m_ended && m_pid > 0; ++i) {
            m_ended = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
            if (!m_ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        Outcome outcome;
        if (m_ended) {
            outcome.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
        }
        outcome.output = Output();
        return outcome;
    }
    /// Ends the program with SIGTERM as a service manager would, and says how it ended. A server with
    /// players in rooms drains first; the second SIGTERM, a second later, stops it at once.
    Outcome Stop() {
        if (m_pid <= 0) {
            return {std::nullopt, "the program did not start"};
        }
        if (!m_ended) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 20 && !m_ended; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                m_ended = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
            }
            if (!m_ended) {
                ::kill(m_pid, SIGTERM);
                ::waitpid(m_pid, &m_status, 0);
                m_ended = true;
            }
        }
        Outcome outcome;
        outcome.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
        outcome.output = Output();
        return outcome;
    }
    std::string Output() const {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path m_log;
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_ended = false;
};

/// Runs the program with args and waits up to waitSeconds for it to end on its own (else stops it).
inline Outcome RunProgram(const std::vector<std::string>& args, const fs::path& folder,
                          double waitSeconds = 20) {
    RunningProgram program(args, folder / "program.log");
    if (!program.Started()) {
        return {std::nullopt, "could not start " + std::string(KESTRUNE_SERVER_BINARY)};
    }
    Outcome outcome = program.Wait(waitSeconds);
    if (!outcome.exitCode) {
        outcome.output = program.Stop().output;
    }
    return outcome;
}

inline std::uint16_t FreePort(int type = SOCK_STREAM) {
    return net::testing::FreeLoopbackPort(type);
}

/// A test with a temporary folder of its own for settings, keys and logs.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrune-program-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Write(const std::string& name, const std::string& text,
                   fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(m_dir / name) << text;
        fs::permissions(m_dir / name, perms);
        return m_dir / name;
    }

    fs::path m_dir;
};

}  // namespace program_testing
