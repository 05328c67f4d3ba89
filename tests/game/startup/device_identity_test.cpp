// device_identity_test.cpp -- the device identity survives a damaged protected store through its backup
// copy, the player is told about the damage, and sign-in failures show a sentence, not the library's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "accounts/admin_commands.h"
#include "game/core/message_manager.h"
#include "game/startup/client.h"
#include "game/startup/protected_store.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupFixture;

// Runs the game several times on one profile and damages its files between the runs, then compares
// the account signed in and the message shown with those of the first run. A test signs in once,
// keeps the account id and the profile path, destroys the world, changes a file and signs in
// again. The world has to be gone before a file is touched, and the path has to be taken before
// that, since it is read from the world. The last test covers a service that does not answer.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

class DeviceIdentityTest : public StartupFixture {
protected:
    std::size_t AccountCount() {
        // A failed listing counts as 0 accounts, which the tests notice because they expect
        // exactly 1.
        auto list = accounts::ListAccounts(Database(), UnixNow());
        return list.Ok() ? list.Value().size() : 0;
    }

    /// Starts the game on profile, accepts the agreement when asked, and waits for the sign-in.
    std::string SignedInAccount(const std::string& profile) {
        StartGame(profile);
        m_world->StepFrames(2);
        // The agreement is not there on each start: once accepted it is remembered in the profile,
        // so a later start can go straight to the sign-in.
        if (Shown("MenuCanvas/Agreement")) {
            EXPECT_TRUE(engine::ui::ClickPath(*m_world, "MenuCanvas/Agreement/Accept"));
        }
        // Sign-in completes while the world is stepped. If it never does, the expectation fails
        // and an empty id is returned, which the callers check on their first run.
        EXPECT_TRUE(StepUntil([&] {
            const auto* client = game::Client::Instance(*m_world);
            return client && !client->AccountID.empty();
        }));
        const auto* client = game::Client::Instance(*m_world);
        return client ? client->AccountID : std::string();
    }

    std::string TopMessage() {
        // Each link may be absent: the manager, a message on top, its text. An empty result
        // therefore stands for "nothing shown".
        auto* messages = game::MessageManager::Instance(*m_world);
        auto* top = messages ? messages->Top() : nullptr;
        auto* text = top ? top->description.Get() : nullptr;
        return text ? text->GetText() : std::string();
    }

    std::filesystem::path ProfileDirectory() const { return m_world->ProfileDirectory(); }

    static void Overwrite(const std::filesystem::path& path, const std::string& text) {
        // Replaces the whole content, and the stream is closed on return, so the next start reads
        // the finished file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
};

TEST_F(DeviceIdentityTest, ADamagedStoreKeepsTheAccountThroughTheBackupAndSaysSo) {
    const std::string first = SignedInAccount("damaged");
    ASSERT_FALSE(first.empty());
    const auto profile = ProfileDirectory();
    const auto backup = profile / game::DeviceIdBackupFile;
    ASSERT_TRUE(std::filesystem::exists(backup));
    struct stat info {};
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    // Masked to the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(TopMessage().empty()) << "nothing to tell on a healthy start";

    m_world.reset();
    Overwrite(profile / "prefs.dat", "not a store at all");
    EXPECT_EQ(SignedInAccount("damaged"), first);
    // The same id alone would not rule out a second account created on the way, so the service's
    // own list is counted too.
    EXPECT_EQ(AccountCount(), 1u);
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityRestored);
    // The store holds the identity again: the next start is a plain one.
    m_world.reset();
    EXPECT_EQ(SignedInAccount("damaged"), first);
    EXPECT_TRUE(TopMessage().empty());
}

TEST_F(DeviceIdentityTest, LosingBothCopiesIsNeverSilent) {
    const std::string first = SignedInAccount("lost");
    ASSERT_FALSE(first.empty());
    const auto profile = ProfileDirectory();
    m_world.reset();
    Overwrite(profile / "prefs.dat", "KPREFS 1\nzz zz\n");
    // With the backup emptied as well there is nothing to restore from, so a different account is
    // expected, together with the message for a lost identity.
    Overwrite(profile / game::DeviceIdBackupFile, "");
    const std::string second = SignedInAccount("lost");
    EXPECT_NE(second, first);
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityLost);
}

TEST_F(DeviceIdentityTest, DamageThatSparesTheIdentityIsStillReported) {
    const std::string first = SignedInAccount("spared");
    ASSERT_FALSE(first.empty());
    const auto profile = ProfileDirectory();
    m_world.reset();
    {
        // One extra entry that cannot authenticate; the real ones stay.
        std::ofstream out(profile / "prefs.dat", std::ios::app);
        out << "6162 00112233445566778899aabbccddeeff00112233\n";
    }
    EXPECT_EQ(SignedInAccount("spared"), first);
    // The identity came from the store itself and not from the backup, so the message is the
    // "kept" one and not the "restored" one.
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityKept);
}

TEST_F(DeviceIdentityTest, AStoreCutOffMidWriteKeepsItsWholeEntriesAndSaysSo) {
    const std::string first = SignedInAccount("cut");
    ASSERT_FALSE(first.empty());
    // Being last and 64 characters long, this entry takes the whole 20-byte cut made below, and
    // the entries before it stay complete.
    game::GetProtectedPrefs(*m_world).SetString("zz-last", std::string(64, 'z'));  // sorts last
    ASSERT_TRUE(game::GetProtectedPrefs(*m_world).Save());
    const auto profile = ProfileDirectory();
    m_world.reset();
    const auto data = profile / "prefs.dat";
    std::filesystem::resize_file(data, std::filesystem::file_size(data) - 20);

    EXPECT_EQ(SignedInAccount("cut"), first);
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityKept);
    EXPECT_TRUE(game::GetProtectedPrefs(*m_world).HasKey("ACCEPTED_AGREEMENT"));
    EXPECT_FALSE(game::GetProtectedPrefs(*m_world).HasKey("zz-last"));
    EXPECT_EQ(AccountCount(), 1u);
}

TEST_F(DeviceIdentityTest, ADamagedSettingsFileIsReportedAndLosesOnlyItsBadEntry) {
    const std::string first = SignedInAccount("settings");
    ASSERT_FALSE(first.empty());
    const auto profile = ProfileDirectory();
    m_world.reset();
    // The nickname is well formed, while sensitivity is marked "f" and holds a word. The first has
    // to survive the second.
    Overwrite(profile / "prefs.json",
              R"({"nickname": {"t": "s", "v": "Zed"}, "sensitivity": {"t": "f", "v": "fast"}})");
    EXPECT_EQ(SignedInAccount("settings"), first);
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityKept);
    EXPECT_EQ(m_world->GetPrefs().GetString("nickname"), "Zed");

    // Truncated in the middle of a write: nothing of it is readable, the account still is.
    m_world.reset();
    Overwrite(profile / "prefs.json", R"({"nickname": {"t": "s", "v": "Ze)");
    EXPECT_EQ(SignedInAccount("settings"), first);
    EXPECT_EQ(TopMessage(), game::StoreDamagedIdentityKept);
    EXPECT_EQ(AccountCount(), 1u);
}

TEST_F(DeviceIdentityTest, UnreachableServiceShowsASentenceAndLogsTheDetail) {
    accounts::AccountServiceSettings settings;
    settings.dataDirectory = m_root / "gone";
    accounts::AccountService gone(settings);
    // Started and stopped again just to obtain an address at which nothing answers any more.
    ASSERT_TRUE(gone.Start().Ok());
    const std::string url = gone.BaseUrl();
    gone.Stop();

    engine::World& world = StartGame("unreachable", 1, url);
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/Agreement/Accept"));
    ASSERT_TRUE(StepUntil([&] { return Shown("MenuCanvas/ErrorPanel"); }, 20.0));
    EXPECT_EQ(TextAt("MenuCanvas/ErrorPanel/Text"), game::AccountServiceUnreachableText);
    // The technical reason belongs in the log; the panel above shows the plain sentence.
    EXPECT_TRUE(
        m_capture->Contains(engine::LogLevel::Warning, "Could not reach the account service: Connection"));
}

}  // namespace
