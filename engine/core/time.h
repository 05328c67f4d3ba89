// time.h -- the world's clock: frame time, the fixed physics step and the time scale.
#pragma once

#include <cstdint>

namespace engine {

class Time {
public:
    /// Seconds of game time this frame (scaled); inside the physics step it is the fixed step.
    float DeltaTime() const { return m_inPhysicsStep ? m_fixedDeltaTime : m_deltaTime; }
    float UnscaledDeltaTime() const { return m_unscaledDeltaTime; }
    /// Game time of one physics step (0.02 s); the number of steps a frame follows the scaled time.
    float FixedDeltaTime() const { return m_fixedDeltaTime; }
    void SetFixedDeltaTime(float seconds) { m_fixedDeltaTime = seconds; }
    /// Game time since the world started (scaled).
    double TimeSinceStart() const { return m_time; }
    double UnscaledTimeSinceStart() const { return m_unscaledTime; }
    double FixedTime() const { return m_fixedTime; }
    float TimeScale() const { return m_timeScale; }
    void SetTimeScale(float scale) { m_timeScale = scale < 0.0f ? 0.0f : scale; }
    /// Frames begun so far; the first frame is 1.
    std::uint64_t FrameCount() const { return m_frameCount; }
    /// Frames per second the application loop aims for; 0 or less runs as fast as it can.
    int TargetFrameRate() const { return m_targetFrameRate; }
    void SetTargetFrameRate(int fps) { m_targetFrameRate = fps; }
    bool InPhysicsStep() const { return m_inPhysicsStep; }

private:
    friend class World;
    float m_deltaTime = 0.0f;
    float m_unscaledDeltaTime = 0.0f;
    float m_fixedDeltaTime = 0.02f;
    float m_timeScale = 1.0f;
    double m_time = 0.0;
    double m_unscaledTime = 0.0;
    double m_fixedTime = 0.0;
    double m_accumulator = 0.0;
    std::uint64_t m_frameCount = 0;
    int m_targetFrameRate = -1;
    bool m_inPhysicsStep = false;
};

}  // namespace engine
