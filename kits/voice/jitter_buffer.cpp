// jitter_buffer.cpp -- the queue is short (a few frames), so ordered insertion into a deque is enough.
#include "kits/voice/jitter_buffer.h"

#include <algorithm>

namespace kit::voice {

int JitterBuffer::Distance(std::uint16_t sequence) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - m_next));
}

void JitterBuffer::Restart() {
    m_queue.clear();
    m_playing = false;
    m_haveNext = false;
    m_concealed = 0;
}

bool JitterBuffer::Push(std::uint16_t sequence, std::span<const std::uint8_t> payload) {
    if (!m_haveNext) {
        // Until playback starts, the oldest queued frame is the reference.
        m_next = m_queue.empty() ? sequence : m_queue.front().sequence;
        if (!m_queue.empty() && Distance(sequence) < 0 && -Distance(sequence) <= m_settings.resyncDistance) {
            m_next = sequence;
        }
    }
    int d = Distance(sequence);
    if (d < -m_settings.resyncDistance || d > m_settings.resyncDistance) {
        Restart();
        m_next = sequence;
        d = 0;
    } else if (d < 0 && m_haveNext) {
        return false;
    }
    const auto at = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const Entry& e) { return Distance(e.sequence) >= d; });
    if (at != m_queue.end() && at->sequence == sequence) {
        return false;
    }
    m_queue.insert(at, Entry{sequence, {payload.begin(), payload.end()}});
    while (m_queue.size() > static_cast<std::size_t>(std::max(1, m_settings.maxFrames))) {
        m_queue.pop_front();
        ++m_overflows;
        if (m_haveNext) {
            m_next = m_queue.front().sequence;
        }
    }
    return true;
}

JitterBuffer::Slot JitterBuffer::Pop() {
    if (!m_playing) {
        if (m_queue.size() < static_cast<std::size_t>(std::max(1, m_settings.startFrames))) {
            return {};
        }
        m_playing = true;
        m_haveNext = true;
        m_next = m_queue.front().sequence;
        m_concealed = 0;
    }
    if (!m_queue.empty() && m_queue.front().sequence == m_next) {
        Slot slot{Kind::Frame, std::move(m_queue.front().payload)};
        m_queue.pop_front();
        ++m_next;
        m_concealed = 0;
        return slot;
    }
    if (m_queue.empty()) {
        if (m_concealed >= m_settings.maxConcealed) {
            // The talk spurt is over; what comes next (in order) starts a new one.
            m_playing = false;
            return {};
        }
        ++m_concealed;
    }
    ++m_next;
    return {Kind::Lost, {}};
}

}  // namespace kit::voice
