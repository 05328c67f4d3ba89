// network_address_test.cpp -- trusted proxy ranges, the client behind X-Forwarded-For, and the network an
// address is counted in.
#include "accounts/network_address.h"

#include <gtest/gtest.h>

namespace accounts {
namespace {

// Checks address handling without a server or socket, in three table-driven tests. The first
// parses range lists and asks which addresses fall inside, the second uses such ranges to pick a
// request's client, and the third reduces addresses to the network they share. In all three, an
// IPv4 address written in IPv6-mapped form has to behave as plain IPv4.
TEST(AddressRanges, MatchAddressesAndPrefixesOfBothFamilies) {
    const auto ranges =
        AddressRanges::Parse({"10.0.0.0/8", "192.0.2.7", "2001:db8:1::/48", " ::1 ", "0.0.0.0/0"});
    ASSERT_TRUE(ranges) << ranges.GetError().message;
    const auto narrow = AddressRanges::Parse({"10.0.0.0/8", "192.0.2.7", "2001:db8:1::/48", "172.16.0.0/12"});
    ASSERT_TRUE(narrow);
    struct Case {
        const char* address;
        bool inNarrow;
    };
    const Case cases[] = {
        {"10.255.1.2", true},     {"11.0.0.1", false},       {"192.0.2.7", true},
        {"192.0.2.8", false},     {"::ffff:10.1.1.1", true}, {"2001:db8:1:ffff::9", true},
        {"2001:db8:2::1", false}, {"172.31.255.255", true},  {"172.32.0.0", false},
        {"::1", false},           {"not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(narrow.Value().Contains(c.address), c.inNarrow);
    }
    // 0.0.0.0/0 is every IPv4 address and no IPv6 one.
    EXPECT_TRUE(ranges.Value().Contains("203.0.113.1"));
    EXPECT_FALSE(ranges.Value().Contains("2001:db8:2::1"));
    // Matches through the entry written with spaces around it, so parsing has to trim them.
    EXPECT_TRUE(ranges.Value().Contains("::1"));

    for (const char* bad :
         {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0", "proxy.example", ""}) {
        SCOPED_TRACE(bad);
        const auto refused = AddressRanges::Parse({bad});
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.GetError().message.find(bad), std::string::npos);
    }
}

TEST(ClientAddress, IsTheRightMostUntrustedAddressOnlyBehindATrustedPeer) {
    const auto trusted = AddressRanges::Parse({"10.0.0.0/8", "2001:db8::1"}).Value();
    struct Case {
        const char* name;
        std::string peer;
        std::vector<std::string> forwarded;
        std::string client;
    };
    const Case cases[] = {
        {"untrusted peer", "198.51.100.9", {"203.0.113.1"}, "198.51.100.9"},
        {"trusted peer, no header", "10.0.0.1", {}, "10.0.0.1"},
        {"one hop", "10.0.0.1", {"203.0.113.1"}, "203.0.113.1"},
        {"forged left part", "10.0.0.1", {"1.1.1.1, 203.0.113.1"}, "203.0.113.1"},
        {"trusted hops skipped", "10.0.0.1", {"203.0.113.1, 10.2.3.4, 2001:db8::1"}, "203.0.113.1"},
        {"several headers in order", "10.0.0.1", {"1.1.1.1", "203.0.113.2, 10.9.9.9"}, "203.0.113.2"},
        {"ports and brackets", "10.0.0.1", {"[2001:db8::5]:443, 10.0.0.2:8080"}, "2001:db8::5"},
        {"mapped IPv4 spelt as IPv6", "::ffff:10.0.0.1", {"::ffff:203.0.113.3"}, "203.0.113.3"},
        {"only trusted hops", "10.0.0.1", {"10.0.0.2, 10.0.0.3"}, "10.0.0.2"},
        {"malformed entry stops the walk", "10.0.0.1", {"203.0.113.1, garbage, 10.0.0.2"}, "10.0.0.2"},
        {"empty entry stops the walk", "10.0.0.1", {"203.0.113.1,"}, "10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientAddress(c.peer, c.forwarded, trusted), c.client);
    }
    EXPECT_EQ(ClientAddress("10.0.0.1", {"203.0.113.1"}, AddressRanges()), "10.0.0.1") << "nobody trusted";
}

TEST(NetworkOf, GroupsIPv4By24AndIPv6By64) {
    const struct {
        const char* address;
        const char* network;
    } cases[] = {
        {"192.0.2.77", "192.0.2.0/24"},
        {"::ffff:192.0.2.1", "192.0.2.0/24"},
        {"2001:db8:aa:bb:1:2:3:4", "2001:db8:aa:bb::/64"},
        {"2001:db8:aa:bc::1", "2001:db8:aa:bc::/64"},
        {"odd", "odd"},
    };
    // Text that is no address comes back unchanged, as the "odd" row shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetworkOf(c.address), c.network);
    }
}

}  // namespace
}  // namespace accounts
