// program_test.cpp -- the kestrune-server program as an operator runs it: what it refuses to start with,
// --check-config, --log-level and --help, judged by its exit status and what it writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "apps/kestrune-server/server_config.h"
#include "tests/apps/kestrune-server/program_runner.h"

namespace {

using namespace program_testing;

// Settings and key files are written into the fixture's folder, m_dir. RunProgram then serves runs
// that should end by themselves, and RunningProgram a server that has to be watched, signalled and
// stopped. Runs of the second kind are polled with Eventually until the log shows the server
// listening, because a signal or stop before that would test the start instead. Tables of cases
// pair settings with words the output must hold, so a refusal has to give its reason as well as a
// failing status. The help and README tests hold the printed settings reference to the table in
// server_config.h.
constexpr const char* HexKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::uint16_t FreeTcpPort() {
    return FreePort(SOCK_STREAM);
}

/// A TCP port held open (listening) while this lives.
class TakenPort {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. m_port is
    // set only when bind, listen and getsockname all succeed, so a caller must check Port()
    // against 0 before relying on it.
    TakenPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    // Closing the socket gives the port up, so the object has to outlive every run that should
    // find the port taken.
    ~TakenPort() { ::close(m_fd); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused for another file.
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

using Program = ProgramFolder;

// Each case breaks one thing in the accounts section and gives everything else a working value, so
// the reason in the output can be tied to that fault. The data directories differ from case to
// case, so nothing left by one run can affect the next.
TEST_F(Program, AnAccountBackendThatCannotStartEndsTheProgramWithTheReason) {
    TakenPort taken;
    ASSERT_NE(taken.Port(), 0);
    // The hex key serves both the room server's token mode and the backend. The base64 text holds
    // letters outside a to f, such as q, so it cannot pass as hex.
    Write("hex.key", std::string(HexKey) + "\n");
    Write("base64.key", "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=\n");
    // Read permission for others is the fault under test here; the password itself is distinctive
    // so that it can be searched for in the output.
    Write("shared.pass", "pg-pass-7731\n",
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // The port is one that was just found free, so the connection should be refused at once.
    // connect_timeout=2 bounds the wait, in seconds, if it is not.
    const std::string noDatabase =
        "host=127.0.0.1 port=" + std::to_string(FreeTcpPort()) + " dbname=kestrune connect_timeout=2";
    struct Case {
        const char* name;
        nlohmann::json accounts;
        const char* reason;  // in what the program writes
    };
    const Case cases[] = {
        {"the port is taken",
         {{"port", taken.Port()}, {"dataDirectory", "a"}, {"tokenKeyFile", "hex.key"}},
         "account backend not started"},
        {"the key file is not hex",
         {{"port", 0}, {"dataDirectory", "b"}, {"tokenKeyFile", "base64.key"}},
         "does not hold a hex key"},
        {"the database is down",
         {{"port", 0},
          {"dataDirectory", "c"},
          {"tokenKeyFile", "hex.key"},
          {"postgresConnection", noDatabase}},
         "PostgreSQL"},
        {"the database password file is readable by others",
         {{"port", 0},
          {"dataDirectory", "d"},
          {"tokenKeyFile", "hex.key"},
          {"postgresConnection", noDatabase},
          {"postgresPasswordFile", "shared.pass"}},
         "owner only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Token mode: the room server could run without the backend, which is what hid the failure.
        const nlohmann::json settings = {{"auth", {{"mode", "token"}, {"tokenKeyFile", "hex.key"}}},
                                         {"accounts", c.accounts}};
        const fs::path config = Write("server.json", settings.dump());
        const Outcome outcome =
            RunProgram({"--bind", "127.0.0.1", "--port", "0", "--config", config.string()}, m_dir);
        // No exit code means the program was still running when RunProgram gave up on it. The
        // assertion also guards the dereference below.
        ASSERT_TRUE(outcome.exitCode.has_value()) << "still running:\n" << outcome.output;
        EXPECT_NE(*outcome.exitCode, 0) << outcome.output;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << outcome.output;
        // A failed backend must stop the start before the room server announces itself, or clients
        // could reach a server that has no accounts.
        EXPECT_EQ(outcome.output.find("room server listening"), std::string::npos) << outcome.output;
        // This matters for the last case, where the program is pointed at the password file and
        // has to refuse it without quoting its contents.
        EXPECT_EQ(outcome.output.find("pg-pass-7731"), std::string::npos) << "the password leaked";
    }
}

// The first case names a data directory and a key file that do not exist and must still be valid.
// That makes it the one that would leave traces if the check started the backend.
TEST_F(Program, CheckConfigSaysWhatIsWrongAndChangesNothing) {
    Write("hex.key", std::string(HexKey) + "\n");
    struct Case {
        const char* name;
        std::string json;
        bool valid;
        const char* said;
    };
    const Case cases[] = {
        {"a room server with its backend",
         R"({"auth":{"mode":"external"},"accounts":{"port":27080,"dataDirectory":"state","tokenKeyFile":"new.key"}})",
         true, "settings are valid"},
        {"token mode with a key file", R"({"auth":{"tokenKeyFile":"hex.key"},"limits":{"maxRooms":10}})",
         true, "settings are valid"},
        {"a misspelt cluster section", R"({"auth":{"tokenKeyFile":"hex.key"},"clustr":{"redis":"h:1"}})",
         false, "\"clustr\""},
        {"a misspelt limit", R"({"auth":{"tokenKeyFile":"hex.key"},"limits":{"maxRoom":10}})", false,
         "limits.maxRoom"},
        {"a misspelt backend key", R"({"auth":{"mode":"external"},"accounts":{"prot":27080}})", false,
         "accounts.prot"},
        {"a bad backend value", R"({"auth":{"mode":"external"},"accounts":{"port":70000}})", false,
         "accounts.port"},
        {"external mode without a backend", R"({"auth":{"mode":"external"}})", false, "external"},
        {"token mode without a key", R"({})", false, "key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = Write("check.json", c.json);
        const Outcome outcome = RunProgram({"--check-config", config.string()}, m_dir);
        ASSERT_TRUE(outcome.exitCode.has_value()) << "still running:\n" << outcome.output;
        // Comparing two booleans covers both directions: a valid file must give status 0 and a
        // faulty one must not.
        EXPECT_EQ(*outcome.exitCode == 0, c.valid) << outcome.output;
        EXPECT_NE(outcome.output.find(c.said), std::string::npos) << outcome.output;
    }
    EXPECT_FALSE(fs::exists(m_dir / "state")) << "a check opened the database";
    EXPECT_FALSE(fs::exists(m_dir / "new.key")) << "a check created a key";
}

// The settings are valid, so the log level is the only reason to refuse. Were it accepted, the
// server would keep running and exitCode would be empty.
TEST_F(Program, AnUnknownLogLevelIsRefused) {
    // The raw string stops just inside the opening quote of the key's value, so the closing quote
    // and both braces are appended as ordinary text.
    const fs::path config = Write("server.json", std::string(R"({"auth":{"tokenKey":")") + HexKey + "\"}}");
    const Outcome outcome = RunProgram(
        {"--bind", "127.0.0.1", "--port", "0", "--config", config.string(), "--log-level", "bogus"}, m_dir,
        10);
    ASSERT_TRUE(outcome.exitCode.has_value()) << "ran with a level it does not know:\n" << outcome.output;
    EXPECT_NE(*outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("bogus"), std::string::npos) << outcome.output;
}

TEST_F(Program, HelpListsEverySettingsKeyWithItsDefault) {
    const Outcome outcome = RunProgram({"--help"}, m_dir, 10);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const auto& keys = kestrune_server::SettingKeys();
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        // The two leading spaces make the match start at the beginning of a key, so a short name
        // cannot be satisfied by the tail of a longer one.
        EXPECT_NE(outcome.output.find("  " + key.name + " " + key.defaultValue), std::string::npos);
    }
    // Keys the settings file is known to hold, so the table cannot shrink unnoticed.
    for (const char* name :
         {"limits.maxWrongPasswordsPerAccount 5", "limits.maxWrongPasswordsPerAddress 30",
          "limits.maxLobbiesPerConnection 4", "openLobbies [\"KestruneLobby\"]", "streamSendIntervalMs 50",
          "cluster.keyPrefix \"kestrune:\"", "accounts.postgresPasswordFile", "accounts.rateBurst 30"}) {
        EXPECT_NE(outcome.output.find(name), std::string::npos) << name;
    }
}

// Tries at once and then every 50 ms, up to 200 times, which allows about ten seconds. The
// predicate is run repeatedly, so it must be cheap and free of side effects.
template <class Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 200; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A file that does not exist reads as empty text rather than an error, which lets callers poll for
// a log the program has yet to create.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Program, UnderSystemdEachLineCarriesItsJournalPriority) {
    const fs::path config = Write("server.json", std::string(R"({"auth":{"tokenKey":")") + HexKey + "\"}}");
    // The journal's stream is whatever stderr is when JOURNAL_STREAM names its device and inode.
    const fs::path log = Write("journal.log", "");
    // The file has to exist before the program starts, because its device and inode numbers go
    // into the environment variable.
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    const std::string stream = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    const struct {
        const char* name;
        std::string journalStream;
        bool prefixed;
    } cases[] = {
        {"stderr is the journal", stream, true},
        {"stderr is another file than the journal's", "1:1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningProgram program({"--bind", "127.0.0.1", "--port", "0", "--config", config.string()}, log,
                               {"JOURNAL_STREAM=" + c.journalStream});
        ASSERT_TRUE(Eventually([&] { return program.Output().find("listening") != std::string::npos; }))
            << program.Output();
        const Outcome outcome = program.Stop();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        // With the journal on stderr the line starts with <6>, the syslog priority for
        // information, and the [info] tag is gone. Otherwise it is the other way round, so both
        // checks compare with the same flag.
        EXPECT_EQ(outcome.output.find("<6>room server listening") != std::string::npos, c.prefixed)
            << outcome.output;
        EXPECT_EQ(outcome.output.find("[info]") == std::string::npos, c.prefixed) << outcome.output;
    }
}

TEST_F(Program, TheLogFileIsOpenedAgainOnHangUpAfterLogrotateMovedIt) {
    const fs::path config = Write("server.json", std::string(R"({"auth":{"tokenKey":")") + HexKey + "\"}}");
    const fs::path file = m_dir / "kestrune.log";
    RunningProgram program(
        {"--bind", "127.0.0.1", "--port", "0", "--config", config.string(), "--log-file", file.string()},
        m_dir / "stderr.log");
    // Waiting for the first line also ensures the file exists, since fs::rename throws on a
    // missing source.
    ASSERT_TRUE(Eventually([&] { return ReadFile(file).find("listening") != std::string::npos; }))
        << program.Output();
    // Renaming does not disturb an open descriptor: the program goes on writing to kestrune.log.1
    // until it opens the original path again.
    fs::rename(file, m_dir / "kestrune.log.1");
    program.Signal(SIGHUP);
    ASSERT_TRUE(Eventually([&] { return ReadFile(file).find("log file reopened") != std::string::npos; }))
        << "still writing to the moved file:\n"
        << ReadFile(m_dir / "kestrune.log.1");
    // SIGHUP ends a process that does not handle it, so a clean exit status here shows that the
    // signal was caught.
    const Outcome outcome = program.Stop();
    EXPECT_EQ(outcome.exitCode, 0) << "SIGHUP ended the program";
    // The last line is written after the reopening, so it must be in the new file and absent from
    // the moved one.
    EXPECT_NE(ReadFile(file).find("stopped"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "kestrune.log.1").find("stopped"), std::string::npos);
    EXPECT_EQ(outcome.output.find("listening"), std::string::npos) << "the log went to stderr too";

    const Outcome unwritable = RunProgram({"--bind", "127.0.0.1", "--port", "0", "--config", config.string(),
                                           "--log-file", (m_dir / "no" / "such" / "dir.log").string()},
                                          m_dir, 10);
    // A program still running has no exit code and counts as 0 here, so it fails the check just as
    // a successful exit would.
    EXPECT_NE(unwritable.exitCode.value_or(0), 0);
    EXPECT_NE(unwritable.output.find("cannot open the log file"), std::string::npos) << unwritable.output;
}

TEST_F(Program, TheReadmesSettingsReferenceIsTheOneHelpPrints) {
    const std::string readme = ReadFile(fs::path(KESTRUNE_SOURCE_DIR) / "README.md");
    const std::string begin = "<!-- settings-reference:begin -->\n```\n";
    const std::string end = "\n```\n<!-- settings-reference:end -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string expected = kestrune_server::SettingsReference();
    // The end marker includes the newline before the closing fence, so the README's text is cut
    // without one. Trailing newlines are dropped here to match.
    while (!expected.empty() && expected.back() == '\n') {
        expected.pop_back();
    }
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), expected)
        << "run scripts/settings-reference";
}

}  // namespace
