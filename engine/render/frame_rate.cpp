// frame_rate.cpp -- windowed frame counting.
#include "engine/render/frame_rate.h"

namespace engine {

// Counts frames until their summed time fills the window, then publishes frames divided by the
// time elapsed and starts over.
void FrameRateCounter::Tick(float frameSeconds) {
    if (frameSeconds <= 0.0f) {
        return;
    }
    m_elapsed += frameSeconds;
    ++m_frames;
    if (m_elapsed >= m_window) {
        m_fps = static_cast<float>(m_frames) / m_elapsed;
        m_elapsed = 0.0f;
        m_frames = 0;
    }
}

}  // namespace engine
