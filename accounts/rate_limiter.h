// rate_limiter.h -- request buckets per client address, and new-account buckets per network and for all.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/rate/token_bucket.h"

namespace accounts {

struct RateLimits {
    double burst = 30;
    double perSecond = 5;
    std::size_t maxTracked = 10000;
    double creationBurst = 200;
    double creationPerSecond = 50;
    double networkCreationBurst = 20;
    double networkCreationPerSecond = 20.0 / 3600;
};

/// Token buckets. Thread-safe. Times are seconds on any clock that does not jump; a clock stepping back
/// refills nothing.
class RateLimiter {
public:
    explicit RateLimiter(RateLimits limits) : m_limits(limits) {}

    /// One request from address.
    bool Take(const std::string& address, double now);
    /// One new account for a client at address: its network's share first (see NetworkOf), then the
    /// bucket everyone shares. A refusal by either takes nothing from the other, so a network that spent
    /// its share cannot empty the shared bucket for new players elsewhere.
    bool TakeCreation(const std::string& address, double now);

    /// Addresses with a request bucket.
    std::size_t Tracked() const;

private:
    /// Buckets by key, at most maxTracked: when full, the key unseen longest is forgotten. Its bucket has
    /// refilled the most, so forgetting it gives away the least.
    class Buckets {
    public:
        /// The key's bucket, full when new; now the most recently seen.
        base::TokenBucket& Find(const std::string& key, double burst, double now, std::size_t maxTracked);
        std::size_t Size() const { return m_index.size(); }

    private:
        using Order = std::list<std::pair<std::string, base::TokenBucket>>;
        Order m_order;  ///< Most recently seen first.
        std::unordered_map<std::string, Order::iterator> m_index;
    };

    RateLimits m_limits;
    mutable std::mutex m_mutex;
    Buckets m_requests;
    Buckets m_networks;
    base::TokenBucket m_creation;
    bool m_creationStarted = false;
};

}  // namespace accounts
