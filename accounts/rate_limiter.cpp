// rate_limiter.cpp -- token buckets with oldest-first forgetting.
#include "accounts/rate_limiter.h"

#include <algorithm>

namespace accounts {

// Spends one token per request from a bucket kept for each address, or from one shared bucket for
// new accounts, and refuses when less than a whole token is left. Buckets refill by elapsed time
// when asked, up to the burst. m_order holds the buckets and m_index points into it, so both must
// change together under m_mutex.
bool RateLimiter::Bucket::Take(double now, double burst, double perSecond) {
    const double elapsed = now > updatedAt ? now - updatedAt : 0.0;
    tokens = std::min(burst, tokens + elapsed * perSecond);
    updatedAt = std::max(updatedAt, now);
    if (tokens < 1.0) {
        return false;
    }
    tokens -= 1.0;
    return true;
}

bool RateLimiter::Take(const std::string& address, double now) {
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(address);
    if (it == m_index.end()) {
        while (!m_order.empty() && m_order.size() >= std::max<std::size_t>(m_limits.maxTracked, 1)) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        m_order.emplace_front(address, Bucket{m_limits.burst, now});
        it = m_index.emplace(address, m_order.begin()).first;
    } else {
        // splice relinks the node without moving it, so the iterators in m_index stay valid.
        m_order.splice(m_order.begin(), m_order, it->second);
    }
    return it->second->second.Take(now, m_limits.burst, m_limits.perSecond);
}

bool RateLimiter::TakeCreation(double now) {
    std::lock_guard lock(m_mutex);
    if (!m_creationStarted) {
        m_creation = Bucket{m_limits.creationBurst, now};
        m_creationStarted = true;
    }
    return m_creation.Take(now, m_limits.creationBurst, m_limits.creationPerSecond);
}

std::size_t RateLimiter::Tracked() const {
    std::lock_guard lock(m_mutex);
    return m_index.size();
}

}  // namespace accounts
