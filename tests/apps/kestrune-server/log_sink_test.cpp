// log_sink_test.cpp -- the server program's log lines: one line per message, journald's priorities, and a
// file that logrotate moves away opened again.
#include "apps/kestrune-server/log_sink.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune_server {
namespace {

namespace fs = std::filesystem;

// Sends messages through a spdlog logger into OperatorLogSink and compares the files it leaves in
// a temporary folder. The sink's constructor flag chooses the form of a line: true gives a numeric
// priority in angle brackets, false a time stamp and the level's name. In both forms a line break
// inside a message turns into " | ", so one message stays one line. The tests flush before
// reading, because the files are read while the logger is still alive.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogSink : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrune-log-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
    }
    // The folder may already be gone when a test removed it; remove_all does not treat that as an
    // error.
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(LogSink, EachMessageIsOneLineWithThePriorityJournaldMaps) {
    const struct {
        spdlog::level::level_enum level;
        const char* message;
        // The expected line without its final newline. In the second case "\n" and "\r\n" each
        // become one " | ", the trailing break included.
        const char* line;
    } cases[] = {
        {spdlog::level::critical, "gone", "<2>gone"},
        {spdlog::level::err, "cannot start:\nport taken\r\n", "<3>cannot start: | port taken | "},
        {spdlog::level::warn, "slow", "<4>slow"},
        {spdlog::level::info, "listening", "<6>listening"},
        {spdlog::level::debug, "peer 3", "<7>peer 3"},
    };
    auto sink = std::make_shared<OperatorLogSink>(true);
    std::string error;
    ASSERT_TRUE(sink->OpenFile((m_dir / "journal.log").string(), error)) << error;
    spdlog::logger logger("test", sink);
    // A spdlog logger starts at level info, which would drop the debug case before it reached the
    // sink.
    logger.set_level(spdlog::level::trace);
    std::string expected;
    for (const auto& c : cases) {
        logger.log(c.level, c.message);
        expected += std::string(c.line) + "\n";
    }
    logger.flush();
    // Comparing the whole file also catches extra or reordered lines.
    EXPECT_EQ(Read(m_dir / "journal.log"), expected);
}

TEST_F(LogSink, AFileMovedAwayIsOpenedAgainByItsName) {
    auto sink = std::make_shared<OperatorLogSink>(false);
    std::string error;
    const fs::path file = m_dir / "server.log";
    ASSERT_TRUE(sink->OpenFile(file.string(), error)) << error;
    spdlog::logger logger("test", sink);
    logger.info("before the rotation");
    logger.flush();
    // A rename does not affect the open file, so the next message still goes to server.log.1 until
    // Reopen opens the old name anew.
    fs::rename(file, m_dir / "server.log.1");
    logger.info("while the old file is open");
    ASSERT_TRUE(sink->Reopen());
    logger.error("two\nlines");
    logger.flush();
    const std::string old = Read(m_dir / "server.log.1");
    const std::string now = Read(file);
    EXPECT_NE(old.find("[info] before the rotation\n"), std::string::npos) << old;
    EXPECT_NE(old.find("while the old file is open"), std::string::npos) << old;
    EXPECT_EQ(now.find("before"), std::string::npos) << now;
    EXPECT_NE(now.find("[error] two | lines\n"), std::string::npos) << now;
    EXPECT_EQ(now.front(), '[') << "a time stamp starts each line outside the journal";

    fs::remove_all(m_dir);  // a folder that is gone cannot take the file: the old one is kept
    EXPECT_FALSE(sink->Reopen());
    // The folder no longer exists, so opening must fail, and the error must name the file.
    EXPECT_FALSE(OperatorLogSink(false).OpenFile((m_dir / "x.log").string(), error));
    EXPECT_NE(error.find("x.log"), std::string::npos);
}

}  // namespace
}  // namespace kestrune_server
