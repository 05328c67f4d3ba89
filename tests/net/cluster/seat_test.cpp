// seat_test.cpp -- signed seats: what a good one says, and every way a bad one is refused.
#include "net/cluster/seat.h"

#include <gtest/gtest.h>

#include <string>

namespace net::cluster {
namespace {

// Signs seats with one fixed key and hands them back to the verifier with a fixed time, so no
// result depends on the real clock. The first test reads back what a seat was signed with, the
// second spoils one good seat in many ways, and the third tries the bounds on names. Refusal shows
// as an empty string from signing and as an empty optional from verifying.
constexpr const char* Key = "seat-test-key-0123456789";
constexpr std::int64_t Now = 1'700'000'000'000;

TEST(Seat, SignedSeatSaysWhoWhereAndWhichRoom) {
    const std::string text = SignSeat(SeatKind::Join, "server-b", "alice", "Duel", Now + 10000, Key);
    ASSERT_TRUE(text.starts_with(SeatPrefix));
    const auto seat = VerifySeat(text, Key, Now);
    ASSERT_TRUE(seat.has_value());
    EXPECT_EQ(seat->kind, SeatKind::Join);
    EXPECT_EQ(seat->serverId, "server-b");
    EXPECT_EQ(seat->userId, "alice");
    EXPECT_EQ(seat->expiresAtMs, Now + 10000);
    EXPECT_TRUE(seat->IsForRoom("Duel"));
    // Room names match by exact case, and a seat for a named room does not pass for the empty
    // name.
    EXPECT_FALSE(seat->IsForRoom("duel"));
    EXPECT_FALSE(seat->IsForRoom(""));

    const auto create =
        VerifySeat(SignSeat(SeatKind::Create, "server-b", "alice", "", Now + 1, Key), Key, Now);
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ(create->kind, SeatKind::Create);
    EXPECT_TRUE(create->IsForRoom(""));

    // Two seats for the same player and room still differ: each is taken once by its nonce.
    const auto again =
        VerifySeat(SignSeat(SeatKind::Join, "server-b", "alice", "Duel", Now + 10000, Key), Key, Now);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->nonce, seat->nonce);
}

TEST(Seat, ForgedExpiredOrDamagedSeatsAreRefused) {
    const std::string good = SignSeat(SeatKind::Join, "server-b", "alice", "Duel", Now + 10000, Key);
    // Stops here if signing failed: an empty text would make the substr below throw.
    ASSERT_FALSE(good.empty());
    const std::string hex = good.substr(SeatPrefix.size());
    struct Case {
        const char* what;
        std::string text;
        std::string key;
        std::int64_t now;
    };
    // Each row spoils one thing. Expiry is exclusive: a seat ending at Now + 10000 is already
    // refused at that very millisecond. Two hex digits make a byte, so "00" adds a whole byte and
    // "0" only half of one.
    const Case cases[] = {
        {"another key", good, "another-key-0123456789", Now},
        {"empty key", good, "", Now},
        {"at its expiry", good, Key, Now + 10000},
        {"long expired", good, Key, Now + 3'600'000},
        {"no prefix", hex, Key, Now},
        {"cut short", good.substr(0, good.size() - 2), Key, Now},
        {"one byte more", good + "00", Key, Now},
        {"not hex", std::string(SeatPrefix) + std::string(hex.size(), 'z'), Key, Now},
        {"odd length", good + "0", Key, Now},
        {"empty", "", Key, Now},
        {"prefix only", std::string(SeatPrefix), Key, Now},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(VerifySeat(c.text, c.key, c.now).has_value()) << c.what;
    }
    // Any one changed character, in the fields or the signature, breaks it.
    for (std::size_t i = 0; i < hex.size(); ++i) {
        std::string bad = good;
        char& ch = bad[SeatPrefix.size() + i];
        // The new digit always differs and is still valid hex ('0' becomes '1', '7' becomes '0'),
        // so the refusal cannot come from hex parsing.
        ch = ch == '0' ? '1' : '0';
        EXPECT_FALSE(VerifySeat(bad, Key, Now).has_value()) << "changed at hex digit " << i;
    }
}

TEST(Seat, NamesOverTheirBoundsAreNotSigned) {
    EXPECT_TRUE(SignSeat(SeatKind::Join, "", "alice", "Duel", Now, Key).empty());
    // One over the bound: 32 characters still sign below, as do 64 for the user.
    EXPECT_TRUE(SignSeat(SeatKind::Join, std::string(33, 's'), "alice", "Duel", Now, Key).empty());
    EXPECT_TRUE(SignSeat(SeatKind::Join, "server-b", "", "Duel", Now, Key).empty());
    EXPECT_TRUE(SignSeat(SeatKind::Join, "server-b", std::string(65, 'u'), "Duel", Now, Key).empty());
    EXPECT_TRUE(SignSeat(SeatKind::Join, "server-b", "alice", "Duel", Now, "").empty());
    // The longest names still fit the Hello token field.
    const std::string longest = SignSeat(SeatKind::Join, std::string(32, 's'), std::string(64, 'u'),
                                         std::string(128, 'r'), Now + 1, Key);
    // An empty string would pass this too; the verification that follows proves the seat was
    // signed.
    EXPECT_LE(longest.size(), 512u);
    EXPECT_TRUE(VerifySeat(longest, Key, Now).has_value());
}

}  // namespace
}  // namespace net::cluster
