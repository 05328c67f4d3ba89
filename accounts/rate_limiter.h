// rate_limiter.h -- request buckets per client address and one bucket for new accounts.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace accounts {

struct RateLimits {
    double burst = 30;
    double perSecond = 5;
    std::size_t maxTracked = 10000;
    double creationBurst = 200;
    double creationPerSecond = 50;
};

/// Token buckets. Thread-safe. Times are seconds on any clock that does not jump; a clock stepping back
/// refills nothing.
class RateLimiter {
public:
    explicit RateLimiter(RateLimits limits) : m_limits(limits) {}

    /// One request from address. When maxTracked addresses are known, the one unseen longest is forgotten:
    /// its bucket has refilled the most, so forgetting it gives away the least.
    bool Take(const std::string& address, double now);
    /// One new account, whoever asks.
    bool TakeCreation(double now);

    std::size_t Tracked() const;

private:
    struct Bucket {
        double tokens = 0;
        double updatedAt = 0;
        bool Take(double now, double burst, double perSecond);
    };
    using Order = std::list<std::pair<std::string, Bucket>>;

    RateLimits m_limits;
    mutable std::mutex m_mutex;
    Order m_order;  ///< Most recently seen first.
    std::unordered_map<std::string, Order::iterator> m_index;
    Bucket m_creation;
    bool m_creationStarted = false;
};

}  // namespace accounts
