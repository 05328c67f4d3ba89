// event_log.h -- a limit on the info lines an operator follows players by, so that no one's requests can
// fill the log.
#pragma once

#include <cstdint>
#include <string>

#include "base/rate/token_bucket.h"

namespace net::server {

/// Lines of one kind a rate allows; what it held back is counted on the next line it lets through.
class LineAllowance {
public:
    LineAllowance(double perSecond, double burst) : m_rate(perSecond), m_burst(burst) {}
    /// Whether a line may be written at now (seconds); held is then how many were held back before it.
    bool Take(double now, std::uint64_t& held) {
        if (!m_started) {
            m_bucket.Start(m_burst, now);
            m_started = true;
        }
        if (!m_bucket.Take(1, m_rate, m_burst, now)) {
            ++m_held;
            return false;
        }
        held = m_held;
        m_held = 0;
        return true;
    }

private:
    double m_rate;
    double m_burst;
    base::TokenBucket m_bucket;
    bool m_started = false;
    std::uint64_t m_held = 0;
};

/// Room lines (create, join, leave, hand-over) of one connection: a join flood costs only its budget.
inline LineAllowance PeerRoomLines() {
    return LineAllowance(2, 30);
}
/// Connection lines (connect, sign-in, drop, end) of the whole server.
inline LineAllowance ServerConnectionLines() {
    return LineAllowance(200, 2000);
}

/// " (5 such lines held back)" when some were, else "".
inline std::string HeldBack(std::uint64_t held) {
    return held == 0 ? std::string() : " (" + std::to_string(held) + " such lines held back)";
}

}  // namespace net::server
