// frame_rate.h -- frames per second averaged over short windows, for the FPS display.
#pragma once

namespace engine {

class FrameRateCounter {
public:
    /// window: seconds a reading averages over.
    explicit FrameRateCounter(float window = 0.5f) : m_window(window) {}
    /// Call once per frame with the unscaled frame time in seconds.
    void Tick(float frameSeconds);
    /// The last completed window's average; 0 until one has completed.
    float Fps() const { return m_fps; }

private:
    float m_window;
    float m_elapsed = 0.0f;
    int m_frames = 0;
    float m_fps = 0.0f;
};

}  // namespace engine
