// rate_limiter.cpp -- token buckets with oldest-first forgetting.
#include "accounts/rate_limiter.h"

#include <algorithm>

#include "accounts/network_address.h"

namespace accounts {

// Rations requests and account creation with token buckets looked up by key. A list keeps the
// buckets in order of last use and a map points from each key to its list node, so finding,
// promoting and evicting avoid a scan. Take and TakeCreation hold the one mutex across both Find
// and the spending, because the reference Find returns dies once a later Find evicts that entry.
base::TokenBucket& RateLimiter::Buckets::Find(const std::string& key, double burst, double now,
                                              std::size_t maxTracked) {
    auto it = m_index.find(key);
    if (it == m_index.end()) {
        // The floor of 1 makes a maxTracked of 0 behave as 1: the old entry goes and the new key
        // still gets a bucket.
        while (!m_order.empty() && m_order.size() >= std::max<std::size_t>(maxTracked, 1)) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        m_order.emplace_front(key, base::TokenBucket(burst, now));
        it = m_index.emplace(key, m_order.begin()).first;
    } else {
        // Splicing relinks the node without copying it, so the iterator stored in m_index stays
        // valid.
        m_order.splice(m_order.begin(), m_order, it->second);
    }
    return it->second->second;
}

bool RateLimiter::Take(const std::string& address, double now) {
    std::lock_guard lock(m_mutex);
    return m_requests.Find(address, m_limits.burst, now, m_limits.maxTracked)
        .Take(1, m_limits.perSecond, m_limits.burst, now);
}

bool RateLimiter::TakeCreation(const std::string& address, double now) {
    std::lock_guard lock(m_mutex);
    if (!m_creationStarted) {
        m_creation.Start(m_limits.creationBurst, now);
        m_creationStarted = true;
    }
    auto& network =
        m_networks.Find(NetworkOf(address), m_limits.networkCreationBurst, now, m_limits.maxTracked);
    // The network bucket is only inspected here, since the shared bucket may still refuse; the
    // short circuit leaves the shared bucket unspent when the network has less than one token.
    if (network.Available(m_limits.networkCreationPerSecond, m_limits.networkCreationBurst, now) < 1 ||
        !m_creation.Take(1, m_limits.creationPerSecond, m_limits.creationBurst, now)) {
        return false;
    }
    return network.Take(1, m_limits.networkCreationPerSecond, m_limits.networkCreationBurst, now);
}

std::size_t RateLimiter::Tracked() const {
    std::lock_guard lock(m_mutex);
    return m_requests.Size();
}

}  // namespace accounts
