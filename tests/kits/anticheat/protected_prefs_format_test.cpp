// protected_prefs_format_test.cpp -- a store written elsewhere (the file layout sealed by another AES-GCM
// implementation) opens: players' existing stores stay readable whatever does the sealing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kits/anticheat/protected_prefs.h"

namespace anticheat {
namespace {

TEST(ProtectedPrefsFormat, ReadsAStoreSealedToTheDocumentedLayout) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-prefs-format-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    {
        // Key: 32 bytes of 0x11. Entries: hex(name) ' ' hex(nonce 00..0b | ciphertext | tag) sealed under
        // "kestrune-prefs/1:" + name, the plain text a type byte and the value (ints little-endian).
        std::ofstream key(dir / "prefs.key", std::ios::binary);
        key << std::string(32, '\x11');
        std::ofstream data(dir / "prefs.dat", std::ios::binary);
        data << "KPREFS 1\n"
             << "4445564943455f4944 "
                "000102030405060708090a0b60d38721489700c22380eafea6cc9343af91315a264167199ed886"
                "1e9f23074b1178b1edbee26f54071d8919c3f11acb08\n"
             << "434f494e53 000102030405060708090a0b7a31b2137b8337f8473f832cb83fecc7819e04bd9c\n";
    }
    std::filesystem::permissions(dir / "prefs.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        ProtectedPrefs prefs(dir);
        EXPECT_EQ(prefs.Report().status, PrefsLoadReport::Status::Loaded);
        EXPECT_EQ(prefs.GetString("DEVICE_ID"), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(prefs.GetInt("COINS"), 1234);
        // Written back, the entries still read the same (fresh nonces, same layout).
        ASSERT_TRUE(prefs.SetInt("COINS", 1235));
        ASSERT_TRUE(prefs.Save());
    }
    ProtectedPrefs again(dir);
    EXPECT_EQ(again.Report().status, PrefsLoadReport::Status::Loaded);
    EXPECT_EQ(again.GetString("DEVICE_ID"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(again.GetInt("COINS"), 1235);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace anticheat
