// network_address.cpp -- numeric addresses through inet_pton/inet_ntop, prefix matches on the 16-byte form.
#include "accounts/network_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace accounts {
namespace {

// Turns address text into one 16-byte form, with IPv4 held behind this mapped prefix, so a single
// prefix comparison serves both families. AddressRanges parses its entries into that form and
// tests addresses against them. ClientAddress uses such ranges to decide how far back through
// forwarded entries it may go, and NetworkOf cuts an address down to its surrounding network. The
// functions share no mutable state and work only on their arguments.
constexpr std::array<std::uint8_t, 12> MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

/// An X-Forwarded-For entry without the port or brackets some proxies add ("[2001:db8::1]:443",
/// "192.0.2.1:80").
std::optional<IpAddress> ParseEntry(std::string_view entry) {
    entry = Trim(entry);
    if (!entry.empty() && entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return IpAddress::Parse(entry.substr(1, close - 1));
    }
    const auto colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        entry = entry.substr(0, colon);
    }
    return IpAddress::Parse(entry);
}

// Compares the whole bytes first, then the leftover bits. The prefix must lie in 0 to 128 and
// counts bits of the 16-byte form.
bool Matches(const IpAddress& address, const IpAddress& base, int prefix) {
    const auto whole = static_cast<std::size_t>(prefix / 8);
    if (std::memcmp(address.bytes.data(), base.bytes.data(), whole) != 0) {
        return false;
    }
    const int bits = prefix % 8;
    // Also covers prefix 128, where whole is 16 and bytes[whole] would lie past the end.
    if (bits == 0) {
        return true;
    }
    // For prefix 116, whole is 14 and bits is 4, so the mask is 0xf0. Both sides are masked, so a
    // base may have host bits set.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
    return (address.bytes[whole] & mask) == (base.bytes[whole] & mask);
}

}  // namespace

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // inet_pton wants a terminated string; anything longer than an IPv6 text is no address.
    char buffer[INET6_ADDRSTRLEN + 1] = {};
    // The strict bound leaves at least one zero byte after the copied text as its terminator.
    if (text.empty() || text.size() >= sizeof(buffer)) {
        return std::nullopt;
    }
    std::memcpy(buffer, text.data(), text.size());
    IpAddress address;
    in_addr v4{};
    if (::inet_pton(AF_INET, buffer, &v4) == 1) {
        std::memcpy(address.bytes.data(), MappedPrefix.data(), MappedPrefix.size());
        std::memcpy(address.bytes.data() + 12, &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, buffer, &v6) == 1) {
        std::memcpy(address.bytes.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

bool IpAddress::IsV4() const {
    return std::memcmp(bytes.data(), MappedPrefix.data(), MappedPrefix.size()) == 0;
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsV4()) {
        ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof(text));
    } else {
        ::inet_ntop(AF_INET6, bytes.data(), text, sizeof(text));
    }
    return text;
}

std::string AddressText(const void* raw, std::size_t size) {
    IpAddress address;
    if (size == 4) {
        std::memcpy(address.bytes.data(), MappedPrefix.data(), MappedPrefix.size());
        std::memcpy(address.bytes.data() + 12, raw, 4);
    } else if (size == 16) {
        std::memcpy(address.bytes.data(), raw, 16);
    } else {
        return {};
    }
    return address.Text();
}

Result<AddressRanges> AddressRanges::Parse(const std::vector<std::string>& entries) {
    AddressRanges ranges;
    for (const auto& entry : entries) {
        const auto bad =
            MakeError(ErrorCode::InvalidRequest, "\"" + entry + "\" is not an address or address/prefix");
        const std::string_view text = Trim(entry);
        const auto slash = text.find('/');
        // Without a slash, find gives npos and substr takes the whole text.
        const auto base = IpAddress::Parse(text.substr(0, slash));
        if (!base) {
            return bad;
        }
        // A prefix is written for the address's own family: /24 of an IPv4 address is /120 of its mapped
        // form.
        const int familyBits = base->IsV4() ? 32 : 128;
        int prefix = familyBits;
        if (slash != std::string_view::npos) {
            const auto digits = text.substr(slash + 1);
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
            // The parse must end exactly at the end of the digits, so "24x" is refused; one bad
            // entry fails the whole list.
            if (digits.empty() || parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size() ||
                prefix < 0 || prefix > familyBits) {
                return bad;
            }
        }
        // Keeps the stored prefix within the 0 to 128 that Matches needs. An IPv4 /0 becomes /96,
        // which matches every IPv4 address but no other IPv6 one.
        ranges.m_ranges.push_back(Range{*base, prefix + (128 - familyBits)});
    }
    return ranges;
}

bool AddressRanges::Contains(const IpAddress& address) const {
    for (const auto& range : m_ranges) {
        if (Matches(address, range.base, range.prefix)) {
            return true;
        }
    }
    return false;
}

bool AddressRanges::Contains(std::string_view address) const {
    const auto parsed = IpAddress::Parse(address);
    return parsed && Contains(*parsed);
}

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const AddressRanges& trusted) {
    // A peer outside the ranges could write anything in the header, so its own address is the
    // answer.
    if (trusted.Empty() || !trusted.Contains(peer)) {
        return peer;
    }
    std::vector<std::string_view> entries;
    for (const auto& value : forwardedFor) {
        std::string_view rest = value;
        for (;;) {
            const auto comma = rest.find(',');
            entries.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    std::string client = peer;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto address = ParseEntry(*it);
        // An unreadable entry ends the walk, leaving the last address accepted, or the peer.
        if (!address) {
            break;
        }
        client = address->Text();
        if (!trusted.Contains(*address)) {
            break;
        }
    }
    return client;
}

std::string NetworkOf(std::string_view address) {
    auto parsed = IpAddress::Parse(address);
    if (!parsed) {
        return std::string(address);
    }
    const int prefix = parsed->IsV4() ? 120 : 64;
    for (std::size_t i = static_cast<std::size_t>(prefix / 8); i < parsed->bytes.size(); ++i) {
        parsed->bytes[i] = 0;
    }
    return parsed->Text() + (parsed->IsV4() ? "/24" : "/64");
}

}  // namespace accounts
