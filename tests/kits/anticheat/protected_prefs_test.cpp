// protected_prefs_test.cpp -- round trips, reopening, tampering, swapped entries and damaged files.
#include "kits/anticheat/protected_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace anticheat {
namespace {

using Status = PrefsLoadReport::Status;

// Checks a preferences store through its files as well as its calls: what one ProtectedPrefs
// saves, the next one opened on the same folder must read back, drop or set aside. A typical test
// writes a sample, lets that store go out of scope, edits prefs.dat or prefs.key directly, then
// opens a new store and looks at its report and values. The folder m_dir ties these steps together
// and is made new for each test.
class ProtectedPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-prefs-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        m_dir /= "profile";  // the store creates its folder
    }
    void TearDown() override {
        std::error_code ec;
        // m_dir is the inner profile folder, so its parent is what mkdtemp made. The error_code
        // overload keeps a failed removal from throwing.
        std::filesystem::remove_all(m_dir.parent_path(), ec);
    }

    // A store with three entries, saved and closed.
    void WriteSample() {
        ProtectedPrefs prefs(m_dir);
        prefs.SetInt("dollars", 1500);
        prefs.SetInt("gems", 25);
        prefs.SetString("SAVEDMAPS", "Castle;Bridge");
        ASSERT_TRUE(prefs.Save());
    }

    std::string ReadFile() const {
        std::ifstream in(m_dir / "prefs.dat", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& text) const {
        std::ofstream out(m_dir / "prefs.dat", std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string HexOf(std::string_view text) {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string out;
        // Unsigned bytes keep the index within 0..15; a negative char shifted right would index
        // before the table. The high digit comes first, so "gems" gives 67656d73.
        for (const unsigned char c : text) {
            out.push_back(Digits[c >> 4]);
            out.push_back(Digits[c & 0x0f]);
        }
        return out;
    }
    // The file's line for an entry name: where its sealed value starts and ends.
    std::pair<std::size_t, std::size_t> ValueRange(const std::string& file, std::string_view name) const {
        // The newline and the space pin the whole name field: a longer name that merely begins or
        // ends with the same digits does not match.
        const std::string prefix = "\n" + HexOf(name) + " ";
        const auto start = file.find(prefix);
        EXPECT_NE(start, std::string::npos);
        const auto valueStart = start + prefix.size();
        return {valueStart, file.find('\n', valueStart)};
    }

    std::filesystem::path m_dir;
};

TEST_F(ProtectedPrefsTest, ValuesRoundTripAndSurviveReopen) {
    {
        ProtectedPrefs prefs(m_dir);
        EXPECT_EQ(prefs.Report().status, Status::Fresh);
        EXPECT_FALSE(prefs.HasKey("dollars"));
        EXPECT_EQ(prefs.GetInt("dollars", 7), 7);
        EXPECT_EQ(prefs.GetString("missing", "fallback"), "fallback");

        prefs.SetInt("dollars", -123456);
        prefs.SetFloat("ratio", 0.15625f);
        // The length 16 is given because the text holds a zero byte; built from the literal alone,
        // the string would stop after "with".
        prefs.SetString("nick", std::string("with\0zero and \xc3\xa9", 16));
        prefs.SetBool("ACCEPTED_AGREEMENT", true);
        prefs.SetString("empty", "");
        // Destructor saves.
    }
    ProtectedPrefs prefs(m_dir);
    EXPECT_EQ(prefs.Report().status, Status::Loaded);
    EXPECT_EQ(prefs.GetInt("dollars"), -123456);
    EXPECT_EQ(prefs.GetFloat("ratio"), 0.15625f);
    EXPECT_EQ(prefs.GetString("nick"), std::string("with\0zero and \xc3\xa9", 16));
    EXPECT_TRUE(prefs.GetBool("ACCEPTED_AGREEMENT"));
    // An empty string is a stored value, so the fallback must not replace it.
    EXPECT_TRUE(prefs.HasKey("empty"));
    EXPECT_EQ(prefs.GetString("empty", "x"), "");
    // A value read as another type gives the fallback.
    EXPECT_EQ(prefs.GetInt("nick", 5), 5);
    EXPECT_EQ(prefs.GetString("dollars", "none"), "none");

    // Values are not in the file in the clear.
    const std::string file = ReadFile();
    EXPECT_EQ(file.find("with"), std::string::npos);
    // The file holds hex, so the plain text is searched for both as it is and as its digits
    // 77697468.
    EXPECT_EQ(file.find(HexOf("with")), std::string::npos);
}

TEST_F(ProtectedPrefsTest, DeleteKeyAndDeleteAllPersist) {
    WriteSample();
    {
        ProtectedPrefs prefs(m_dir);
        prefs.DeleteKey("gems");
        prefs.DeleteKey("never there");
        ASSERT_TRUE(prefs.Save());
    }
    {
        ProtectedPrefs prefs(m_dir);
        EXPECT_FALSE(prefs.HasKey("gems"));
        EXPECT_EQ(prefs.GetInt("dollars"), 1500);
        prefs.DeleteAll();
        ASSERT_TRUE(prefs.Save());
    }
    ProtectedPrefs prefs(m_dir);
    EXPECT_FALSE(prefs.HasKey("dollars"));
    EXPECT_FALSE(prefs.HasKey("SAVEDMAPS"));
}

TEST_F(ProtectedPrefsTest, KeyAndDataFilesAreOwnerOnly) {
    WriteSample();
    for (const char* name : {"prefs.key", "prefs.dat"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat((m_dir / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(std::filesystem::file_size(m_dir / "prefs.key"), 32u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "prefs.dat.tmp"));
}

TEST_F(ProtectedPrefsTest, FlippedByteDropsOnlyThatEntry) {
    WriteSample();
    const std::string original = ReadFile();
    // Flip in the middle (ciphertext), at the start (nonce) and at the end (tag) of the entry's value,
    // and in the entry's name.
    const auto [begin, end] = ValueRange(original, "gems");
    // Skips the newline and the first digit, landing on the second digit of the name: 67656d73
    // becomes 60656d73. That is still well-formed hex, but not the name the value was sealed
    // under.
    const std::size_t nameAt = original.find("\n" + HexOf("gems") + " ") + 2;
    // A sealed int takes 66 digits: 24 of nonce, 10 of ciphertext, 32 of tag. The middle, offset
    // 33, therefore falls in the ciphertext.
    for (const std::size_t at : {begin, (begin + end) / 2, end - 1, nameAt}) {
        SCOPED_TRACE(at);
        std::string damaged = original;
        // The replacement differs from the old digit and is itself a hex digit, so the line still
        // parses and the damage has to be caught by authentication.
        damaged[at] = damaged[at] == '0' ? '1' : '0';
        WriteFile(damaged);
        ProtectedPrefs prefs(m_dir);
        EXPECT_EQ(prefs.Report().status, Status::EntriesDropped);
        EXPECT_EQ(prefs.Report().droppedEntries, 1u);
        EXPECT_FALSE(prefs.HasKey("gems"));
        EXPECT_EQ(prefs.GetInt("gems", -1), -1);
        EXPECT_EQ(prefs.GetInt("dollars"), 1500);
        EXPECT_EQ(prefs.GetString("SAVEDMAPS"), "Castle;Bridge");
    }
    // A byte that is not a hex digit at all, or a cut-off line, costs the same one entry.
    for (const std::string& damaged : {original.substr(0, begin + 7) + "\x01" + original.substr(begin + 8),
                                       original.substr(0, end - 10) + original.substr(end)}) {
        // The first text has a control byte at offset 7 of the value; the second loses the last 10
        // digits, five bytes of tag, but keeps its newline so the next line stays whole.
        WriteFile(damaged);
        ProtectedPrefs prefs(m_dir);
        EXPECT_EQ(prefs.Report().droppedEntries, 1u);
        EXPECT_FALSE(prefs.HasKey("gems"));
        EXPECT_EQ(prefs.GetInt("dollars"), 1500);
    }
}

TEST_F(ProtectedPrefsTest, SwappedEntriesFailAuthentication) {
    WriteSample();
    std::string file = ReadFile();
    const auto [dBegin, dEnd] = ValueRange(file, "dollars");
    const std::string dollars = file.substr(dBegin, dEnd - dBegin);
    const auto [gBegin, gEnd] = ValueRange(file, "gems");
    const std::string gems = file.substr(gBegin, gEnd - gBegin);
    // Give "gems" the sealed value of "dollars" (a bigger number) and the other way round.
    std::string swapped = file.substr(0, std::min(dBegin, gBegin));
    // The order of the lines in the file is not assumed: whichever entry comes first, the text
    // between the two values is kept and only the values trade places.
    if (dBegin < gBegin) {
        swapped += gems + file.substr(dEnd, gBegin - dEnd) + dollars + file.substr(gEnd);
    } else {
        swapped += dollars + file.substr(gEnd, dBegin - gEnd) + gems + file.substr(dEnd);
    }
    WriteFile(swapped);
    ProtectedPrefs prefs(m_dir);
    // Both values are intact and sealed with the right key, but each was sealed under the other
    // name, so neither opens.
    EXPECT_EQ(prefs.Report().droppedEntries, 2u);
    EXPECT_FALSE(prefs.HasKey("dollars"));
    EXPECT_FALSE(prefs.HasKey("gems"));
    EXPECT_EQ(prefs.GetString("SAVEDMAPS"), "Castle;Bridge");
}

TEST_F(ProtectedPrefsTest, UnreadableWholeFileIsSetAsideNotLost) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Case cases[] = {
        {"garbage header",
         [](const std::filesystem::path& dir) {
             std::ofstream(dir / "prefs.dat", std::ios::trunc) << "\x7f\x45garbage\n";
         }},
        {"key file replaced",
         [](const std::filesystem::path& dir) {
             std::filesystem::remove(dir / "prefs.key");
             // Right length, wrong bytes: no entry opens under this key, which must count as an
             // unreadable file and not as three dropped entries.
             std::ofstream(dir / "prefs.key", std::ios::binary) << std::string(32, 'k');
         }},
        {"key file lost",
         [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "prefs.key"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from no folder, so a key or set-aside file of the previous case cannot affect
        // this one.
        std::filesystem::remove_all(m_dir);
        WriteSample();
        c.damage(m_dir);
        const std::string damaged = ReadFile();
        {
            ProtectedPrefs prefs(m_dir);
            EXPECT_EQ(prefs.Report().status, Status::FileSetAside);
            EXPECT_FALSE(prefs.HasKey("dollars"));
            ASSERT_TRUE(std::filesystem::exists(prefs.Report().setAsidePath));
            std::ifstream in(prefs.Report().setAsidePath, std::ios::binary);
            std::stringstream kept;
            kept << in.rdbuf();
            EXPECT_EQ(kept.str(), damaged);
            // The store carries on with new values.
            prefs.SetInt("dollars", 1);
        }
        // The value set above was saved by the destructor, with a key that works for the next
        // opening even where the old one was lost.
        ProtectedPrefs reopened(m_dir);
        EXPECT_EQ(reopened.Report().status, Status::Loaded);
        EXPECT_EQ(reopened.GetInt("dollars"), 1);
    }
}

TEST_F(ProtectedPrefsTest, SecondSetAsideDoesNotOverwriteTheFirst) {
    for (int round = 0; round < 2; ++round) {
        // In the first round no store has made the folder yet, and the stream below cannot create
        // it.
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "prefs.dat", std::ios::trunc) << "broken " << round << "\n";
        ProtectedPrefs prefs(m_dir);
        EXPECT_EQ(prefs.Report().status, Status::FileSetAside);
    }
    EXPECT_TRUE(std::filesystem::exists(m_dir / "prefs.dat.corrupt"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "prefs.dat.corrupt-1"));
}

TEST_F(ProtectedPrefsTest, RefusesOversizedKeysAndValues) {
    ProtectedPrefs prefs(m_dir);
    EXPECT_FALSE(prefs.SetInt("", 1));
    EXPECT_FALSE(prefs.SetInt(std::string(ProtectedPrefs::MaxKeyLength + 1, 'k'), 1));
    // The limit itself is allowed; one character more is refused.
    EXPECT_TRUE(prefs.SetInt(std::string(ProtectedPrefs::MaxKeyLength, 'k'), 1));
    EXPECT_FALSE(prefs.SetString("big", std::string(ProtectedPrefs::MaxStringLength + 1, 'v')));
    EXPECT_FALSE(prefs.HasKey("big"));
}

}  // namespace
}  // namespace anticheat
