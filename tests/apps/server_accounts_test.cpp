// server_accounts_test.cpp -- the server program's account backend keeps its files beside the settings file,
// wherever the program was started from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "apps/kestrune-server/account_commands.h"

namespace {

namespace fs = std::filesystem;

class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& path) : m_old(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(m_old); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path m_old;
};

TEST(ServerAccounts, DataDirectoryFollowsTheSettingsFileNotTheWorkingDirectory) {
    std::string pattern = (fs::temp_directory_path() / "kestrune-server-accounts-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    fs::create_directories(root / "etc");
    fs::create_directories(root / "elsewhere");
    const nlohmann::json settings = {{"accounts", {{"port", 0}, {"dataDirectory", "state"}}}};
    {
        WorkingDirectory cwd(root / "elsewhere");
        // The settings file named relative to the working directory, as on a command line.
        std::string error;
        auto backend =
            kestrune_server::StartAccountBackend(settings, fs::path("..") / "etc" / "server.json", error);
        ASSERT_TRUE(backend) << error;
        backend->Stop();
    }
    EXPECT_TRUE(fs::exists(root / "etc" / "state" / "accounts.db"));
    EXPECT_TRUE(fs::exists(root / "etc" / "state" / "token.key"));
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "state"));
    struct stat info {};
    ASSERT_EQ(::stat((root / "etc" / "state" / "accounts.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    fs::remove_all(root);
}

}  // namespace
