// network_address.h -- client addresses for per-address limits: parsing, ranges of trusted proxies, the
// client behind a proxy's X-Forwarded-For, and the network an address belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_types.h"

namespace accounts {

/// An IPv4 or IPv6 address; IPv4 is kept as its IPv4-mapped IPv6 form, so both spellings are one address.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};

    /// Numeric text only ("192.0.2.1", "2001:db8::1", "::ffff:192.0.2.1"); nothing is looked up.
    static std::optional<IpAddress> Parse(std::string_view text);
    bool IsV4() const;
    /// IPv4 in dotted form, IPv6 in its shortest form.
    std::string Text() const;
};

/// An address as the limits count it, from 4 (IPv4) or 16 (IPv6) raw bytes in network order.
std::string AddressText(const void* raw, std::size_t size);

/// Addresses and networks ("192.0.2.7", "10.0.0.0/8", "::1", "fd00::/8").
class AddressRanges {
public:
    /// An entry that is not an address or address/prefix names itself in the error.
    static Result<AddressRanges> Parse(const std::vector<std::string>& entries);

    bool Contains(const IpAddress& address) const;
    bool Contains(std::string_view address) const;
    bool Empty() const { return m_ranges.empty(); }

private:
    struct Range {
        IpAddress base;
        int prefix = 128;  ///< In bits of the 16-byte form.
    };
    std::vector<Range> m_ranges;
};

/// The client a request counts against. A peer outside `trusted` is the client, whatever it sends. A
/// trusted peer (a proxy) appends the address it saw to X-Forwarded-For, so the header is read from the
/// right, skipping trusted proxies: the first address that is not one is the client. Everything left of it
/// was written by the client and is ignored. A malformed entry stops the walk at the last address read.
/// forwardedFor: the header's values in the order they came (several headers read as one list).
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const AddressRanges& trusted);

/// The network an address is counted in where one owner holds many addresses: its /24 for IPv4, its /64
/// for IPv6 (what one subscriber is usually given). Text that is not an address is its own network.
std::string NetworkOf(std::string_view address);

}  // namespace accounts
