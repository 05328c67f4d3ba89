// jitter_buffer.h -- orders one speaker's frames by sequence number and hands them out one frame at a time,
// marking the frames that never came so the decoder can conceal them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kit::voice {

struct JitterSettings {
    /// Frames queued before a talk spurt starts playing (each 20 ms).
    int startFrames = 2;
    /// Frames held at most; the oldest go first beyond that.
    int maxFrames = 16;
    /// Frames queued behind the one playing beyond which one is skipped to cut the delay.
    int maxDelayFrames = 6;
    /// Lost frames concealed after the queue runs dry before the stream falls silent.
    int maxConcealed = 3;
    /// A sequence number this far from the expected one starts a new stream (the sender restarted or a long
    /// outage); closer ones before it are late and dropped.
    int resyncDistance = 50;
};

class JitterBuffer {
public:
    enum class Kind { Silence, Frame, Lost };
    struct Slot {
        Kind kind = Kind::Silence;
        /// Frame: its payload. Lost: the next frame's payload when that is already here (its forward error
        /// correction may rebuild the lost one), else empty.
        std::vector<std::uint8_t> payload;
    };

    explicit JitterBuffer(JitterSettings settings = {}) : m_settings(settings) {}

    /// False when the frame is dropped: late, or a duplicate.
    bool Push(std::uint16_t sequence, std::span<const std::uint8_t> payload);
    /// The next 20 ms of the stream.
    Slot Pop();
    bool Playing() const { return m_playing; }
    std::size_t Queued() const { return m_queue.size(); }
    /// Frames dropped for the queue or delay limit so far.
    std::uint64_t Overflows() const { return m_overflows; }

private:
    struct Entry {
        std::uint16_t sequence;
        std::vector<std::uint8_t> payload;
    };
    /// Signed distance from the expected sequence number, across the 16-bit wrap.
    int Distance(std::uint16_t sequence) const;
    void Restart();
    Slot TakeFront();

    JitterSettings m_settings;
    std::deque<Entry> m_queue;  // ascending by Distance
    bool m_playing = false;
    bool m_haveNext = false;
    std::uint16_t m_next = 0;
    std::uint16_t m_afterLastFrame = 0;
    int m_concealed = 0;
    int m_waited = 0;
    bool m_waiting = false;  // a guess was played for m_next, which may still come  // pops a lone frame has
                             // waited for the spurt to start
    std::uint64_t m_overflows = 0;
};

}  // namespace kit::voice
