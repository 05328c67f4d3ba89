// token_bucket.h -- the one rate limit every part of the project uses: a rate per second and a burst.
#pragma once

#include <algorithm>

namespace base {

/// Tokens refill at `rate` per second up to `burst`; a take succeeds while enough are left. Times are seconds
/// on any clock that does not jump; a clock stepping back refills nothing. Not thread-safe: the owner locks.
class TokenBucket {
public:
    TokenBucket() = default;
    /// Full at `now`.
    TokenBucket(double burst, double now) : m_tokens(burst), m_last(now) {}

    void Start(double burst, double now) {
        m_tokens = burst;
        m_last = now;
    }

    /// Takes `cost` tokens when there are that many after refilling to `now`.
    bool Take(double cost, double rate, double burst, double now) {
        Refill(rate, burst, now);
        if (m_tokens < cost) {
            return false;
        }
        m_tokens -= cost;
        return true;
    }

    /// Tokens left at `now`, without taking any.
    double Available(double rate, double burst, double now) {
        Refill(rate, burst, now);
        return m_tokens;
    }

private:
    void Refill(double rate, double burst, double now) {
        if (now > m_last) {
            m_tokens = std::min(burst, m_tokens + (now - m_last) * rate);
            m_last = now;
        }
    }

    double m_tokens = 0;
    double m_last = 0;
};

}  // namespace base
