// postgres_cluster.h -- a private PostgreSQL server for the tests: its own cluster in a temporary directory,
// reachable only through a Unix socket there, started on first use and stopped when the test process ends.
// Run as root, the server runs as "nobody" (PostgreSQL refuses root). When it cannot start, Problem() says
// why and the tests that need it skip.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace accounts::testing {

class PostgresCluster {
public:
    static PostgresCluster& Shared() {
        // Built on the first call, which C++ makes thread-safe, and destroyed at normal process
        // exit, which is what stops the server.
        static PostgresCluster cluster;
        return cluster;
    }

    // An empty text is the only sign of success, so a failing step in the constructor must set
    // one. The destructor relies on this too.
    bool Running() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }

    /// A connection string to a new, empty database of the cluster.
    std::string NewDatabase() {
        // Process id and counter give names such as accounts_4711_0 and accounts_4711_1. The
        // counter is atomic, so parallel callers do not get the same name.
        static std::atomic<int> next{0};
        const std::string name = "accounts_" + std::to_string(getpid()) + "_" + std::to_string(next++);
        // CREATE DATABASE needs a session on an existing database, hence the connection to
        // postgres. A failure is returned as an empty string.
        if (Shell(Binary("psql") + " -q -h '" + m_dir.string() +
                  "' -p 5432 -U kestrune -d postgres -c 'CREATE DATABASE " + name + "'") != 0) {
            return {};
        }
        return Connection(name);
    }

    /// Has the server end every connection to the database given by its connection string (as a
    /// restart would), and waits until they are gone. False when that could not be done.
    bool CloseConnections(const std::string& connection) {
        const auto at = connection.find("dbname=");
        if (at == std::string::npos) {
            return false;
        }
        const std::string name = connection.substr(at + 7, connection.find(' ', at) - at - 7);
        return Shell(Binary("psql") + " -q -h '" + m_dir.string() +
                     "' -p 5432 -U kestrune -d postgres -c \"SELECT pg_terminate_backend(pid, 5000) FROM "
                     "pg_stat_activity WHERE datname = '" +
                     name + "'\"") == 0;
    }

    std::string Connection(const std::string& database) const {
        // libpq takes a host that begins with a slash as the directory of a Unix socket.
        return "host=" + m_dir.string() + " port=5432 user=kestrune dbname=" + database;
    }

    ~PostgresCluster() {
        if (Running()) {
            // An immediate stop skips the shutdown checkpoint, which is fine for data about to be
            // deleted. -w waits for the server to end, so the directory is not removed under it.
            AsServer(Binary("pg_ctl") + " -D '" + (m_dir / "data").string() + "' -m immediate -w stop");
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

private:
    PostgresCluster() {
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() /
                ("kestrune-pg-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000));
        std::filesystem::create_directories(m_dir);
        const std::string bin = BinDirectory();
        if (bin.empty()) {
            m_problem = "PostgreSQL server programs not found (Debian package postgresql)";
            return;
        }
        // Must come before initdb, which creates the data directory in here as the unprivileged
        // user.
        if (geteuid() == 0 && ::chown(m_dir.c_str(), 65534, 65534) != 0) {
            m_problem = "cannot hand the cluster directory to nobody";
            return;
        }
        const std::string data = (m_dir / "data").string();
        const std::string log = (m_dir / "server.log").string();
        if (AsServer(Binary("initdb") + " -D '" + data +
                     "' --auth=trust --username=kestrune -E UTF8 --no-sync") != 0) {
            m_problem = "initdb failed (see " + log + ")";
            return;
        }
        // With no listen addresses there is no TCP port to clash with another server; 5432 only
        // becomes part of the socket's file name. fsync=off trades crash durability for speed.
        const std::string options = "-k " + m_dir.string() + " -p 5432 -c listen_addresses= -c fsync=off";
        // Waits up to 30 seconds for the server to be ready, so databases can be created as soon
        // as the constructor returns.
        if (AsServer(Binary("pg_ctl") + " -D '" + data + "' -l '" + log + "' -o '" + options +
                     "' -w -t 30 start") != 0) {
            m_problem = "the PostgreSQL server did not start (see " + log + ")";
        }
    }

    static std::string BinDirectory() {
        for (const char* dir :
             {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"}) {
            if (std::filesystem::exists(std::filesystem::path(dir) / "initdb")) {
                return dir;
            }
        }
        return {};
    }
    static std::string Binary(const char* name) {
        const auto dir = BinDirectory();
        if (std::string(name) == "psql") {
            return "psql";
        }
        return "'" + dir + "/" + name + "'";
    }
    int Shell(const std::string& command) const {
        const std::string quiet = command + " >> '" + (m_dir / "commands.log").string() + "' 2>&1";
        // The value is the raw status from std::system, good only for comparing with 0.
        return std::system(quiet.c_str());
    }
    int AsServer(const std::string& command) const {
        // The -- ends runuser's own options, so flags such as -D reach the program.
        return Shell(geteuid() == 0 ? "runuser -u nobody -- " + command : command);
    }

    std::filesystem::path m_dir;
    std::string m_problem;
};

/// A test with a new, empty database of the shared cluster in m_database; skipped when PostgreSQL cannot
/// run here.
class PostgresDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Cluster().Running()) {
            GTEST_SKIP() << "PostgreSQL not available: " << Cluster().Problem();
        }
        m_database = Cluster().NewDatabase();
        ASSERT_FALSE(m_database.empty());
    }
    static PostgresCluster& Cluster() { return PostgresCluster::Shared(); }

    std::string m_database;  ///< Its connection string.
};

}  // namespace accounts::testing
