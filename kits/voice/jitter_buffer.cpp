// jitter_buffer.cpp -- the queue is short (a few frames), so ordered insertion into a deque is enough.
#include "kits/voice/jitter_buffer.h"

#include <algorithm>

namespace kit::voice {

int JitterBuffer::Distance(std::uint16_t sequence) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - m_next));
}

void JitterBuffer::Restart() {
    m_queue.clear();
    m_waited = 0;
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
        // A spurt starts once enough is queued, or once its first frame has waited as long as that would
        // take (a spurt shorter than the start, or the rest of one whose frames were lost).
        const auto start = static_cast<std::size_t>(std::max(1, m_settings.startFrames));
        if (m_queue.empty() || (m_queue.size() < start && ++m_waited < static_cast<int>(start))) {
            return {};
        }
        m_waited = 0;
        m_playing = true;
        m_haveNext = true;
        m_next = m_queue.front().sequence;
        m_afterLastFrame = m_next;
        m_concealed = 0;
        m_waiting = false;
    }
    if (m_waiting && !m_queue.empty() && Distance(m_queue.front().sequence) > 0) {
        // The frame waited for never came, a later one did: the guesses already played stand in for it.
        m_waiting = false;
        ++m_next;
    }
    if (!m_queue.empty() && m_queue.front().sequence != m_next && m_concealed >= m_settings.maxConcealed) {
        m_next = m_queue.front().sequence;  // a long gap: enough guessing, go on with what is here
    }
    if (!m_queue.empty() && m_queue.front().sequence == m_next) {
        return TakeFront();
    }
    if (m_queue.empty()) {
        if (m_concealed >= m_settings.maxConcealed) {
            // The talk spurt is over; what comes next (in order) starts a new one. The concealed slots were
            // only guesses: the frame after the last real one is not late.
            m_playing = false;
            m_waiting = false;
            m_next = m_afterLastFrame;
            return {};
        }
        // Late or lost, nobody knows yet: guess, and keep waiting for it (the stream falls one frame
        // further behind, which absorbs a link whose delay grew).
        ++m_concealed;
        m_waiting = true;
        return {Kind::Lost, {}};
    }
    // Later frames are here: the expected one is lost, or overtaken by the next one, which then gets one
    // frame's grace (a guess while the expected frame is still welcome).
    ++m_concealed;
    Slot lost{Kind::Lost, {}};
    const int ahead = Distance(m_queue.front().sequence);
    if (ahead == 1) {
        lost.payload = m_queue.front().payload;  // may carry the lost frame's redundancy
        if (!m_waiting && m_queue.size() < 2) {
            m_waiting = true;
            return lost;
        }
    }
    m_waiting = false;
    ++m_next;
    return lost;
}

JitterBuffer::Slot JitterBuffer::TakeFront() {
    Slot slot{Kind::Frame, std::move(m_queue.front().payload)};
    m_queue.pop_front();
    ++m_next;
    m_concealed = 0;
    m_waiting = false;
    m_afterLastFrame = m_next;
    // Delay gathered by late frames beyond the limit is given back by skipping a frame.
    if (m_queue.size() > static_cast<std::size_t>(std::max(1, m_settings.maxDelayFrames)) &&
        m_queue.front().sequence == m_next) {
        m_queue.pop_front();
        ++m_next;
        ++m_overflows;
    }
    return slot;
}

}  // namespace kit::voice
