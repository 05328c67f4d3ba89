// deploy_test.cpp -- `cmake --install` into a fresh prefix as an operator runs it, and the systemd units it
// installs checked by systemd's own verifier and its offline security review.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Installs the build tree into a new temporary prefix before each test, then examines what landed
// there. One test runs the installed server and reads the unit files as text; the other hands the
// units to systemd-analyze. Commands go through Shell, which returns exit code and output together
// for the assertions to check and print. The units must name the server by its path under that
// random prefix, so their text has to follow the prefix given at install time.
struct ShellRun {
    int status = -1;
    std::string output;
};

// The redirection is appended to the command's text, so in a pipeline or list it covers just the
// last command. Status stays -1 when no pipe could be opened.
ShellRun Shell(const std::string& command) {
    ShellRun run;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    // A line longer than 4095 characters arrives in pieces that are joined here. Reading to the
    // end before pclose keeps the child from blocking on a full pipe.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        run.output += buffer.data();
    }
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code, so it has to be decoded before it can be
    // compared with 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file that cannot be opened reads as empty text, which is how the tests notice a missing one.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single quotes keep spaces and shell characters literal; the path must not contain a single quote
// itself.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class Deploy : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrune-prefix-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern, which must therefore be writable.
        m_prefix = mkdtemp(pattern.data());
        const ShellRun install =
            Shell("cmake --install " + Quoted(KESTRUNE_BUILD_DIR) + " --prefix " + Quoted(m_prefix));
        // A fatal failure here skips the test's body, but TearDown still removes the prefix.
        ASSERT_EQ(install.status, 0) << install.output;
    }
    void TearDown() override { fs::remove_all(m_prefix); }
    fs::path m_prefix;
};

constexpr const char* Units[] = {"kestrune-room@.service", "kestrune-accounts@.service"};

TEST_F(Deploy, InstallPutsTheProgramItsUnitsAndItsUserUnderThePrefix) {
    const fs::path server = m_prefix / "bin" / "kestrune-server";
    const ShellRun help = Shell(Quoted(server) + " --help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_NE(help.output.find("operator.port"), std::string::npos) << "not the program just built";
    for (const char* unit : Units) {
        SCOPED_TRACE(unit);
        const std::string text = Read(m_prefix / "lib/systemd/system" / unit);
        ASSERT_FALSE(text.empty());
        // The space after the path makes the match end at the whole program name, with arguments
        // following.
        EXPECT_NE(text.find("ExecStart=" + server.string() + " "), std::string::npos) << text;
        EXPECT_NE(text.find("ExecStartPre=" + server.string() + " --check-config /etc/kestrune/"),
                  std::string::npos);
        EXPECT_EQ(text.find('@' + std::string("KESTRUNE_")), std::string::npos) << "left unconfigured";
    }
    EXPECT_NE(Read(m_prefix / "lib/sysusers.d/kestrune.conf").find("u kestrune "), std::string::npos);
    // A build without this program still passes; its content is demanded just when the build tree
    // holds it.
    if (fs::exists(fs::path(KESTRUNE_BUILD_DIR) / "bin" / "kestrune")) {
        EXPECT_TRUE(fs::exists(m_prefix / "bin" / "kestrune"));
        EXPECT_TRUE(fs::exists(m_prefix / "share/kestrune/content/maps/maps.json"));
        EXPECT_TRUE(fs::exists(m_prefix / "share/kestrune/content/ru_RU.json"));
    }
}

TEST_F(Deploy, TheInstalledUnitsPassSystemdsVerifierAndAreHardened) {
    if (Shell("command -v systemd-analyze").status != 0) {
        GTEST_SKIP() << "systemd-analyze not installed";
    }
    for (const char* unit : Units) {
        SCOPED_TRACE(unit);
        std::string instance = unit;
        instance.insert(instance.find('@') + 1, "27015");
        const fs::path path = m_prefix / "lib/systemd/system" / instance;
        fs::copy_file(m_prefix / "lib/systemd/system" / unit, path);
        const ShellRun verify = Shell("systemd-analyze verify " + Quoted(path));
        EXPECT_EQ(verify.status, 0) << verify.output;
        // The verifier can print a warning and still exit with 0, so its silence is checked too.
        EXPECT_EQ(verify.output, "") << "warnings";
        // ProtectSystem=strict, NoNewPrivileges, PrivateTmp, ProtectHome, no capabilities, a system call
        // filter...: a unit without them scores above 8 (the threshold is in tenths: 20 is an exposure
        // of 2.0).
        const ShellRun security =
            Shell("systemd-analyze security --offline=yes --threshold=20 " + Quoted(path));
        EXPECT_EQ(security.status, 0) << security.output;
        for (const char* line : {"ProtectSystem=strict", "NoNewPrivileges=yes", "PrivateTmp=yes",
                                 "ProtectHome=yes", "ReadWritePaths=/var/lib/kestrune"}) {
            // Newlines on both sides demand the whole line, so a commented-out setting or a longer
            // value does not match.
            EXPECT_NE(Read(path).find(std::string("\n") + line + "\n"), std::string::npos) << line;
        }
    }
}

}  // namespace
