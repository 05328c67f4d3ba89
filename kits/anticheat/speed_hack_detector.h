// speed_hack_detector.h -- notices a game clock that runs faster than real time.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace anticheat {

struct SpeedHackDetectorSettings {
    double windowSeconds = 3.0;     ///< Real time over which the two clocks are compared.
    double maxRatio = 1.3;          ///< Game time per real second above this counts as too fast.
    double minExcessSeconds = 0.5;  ///< ...and only when the game clock is this far ahead over the window.
    double sustainSeconds = 1.0;    ///< The deviation must last this long (real time) before a report.
};

/// Fed both clocks every frame: the game's clock (unscaled or scaled; a pause only slows it) and the system's
/// monotonic clock, in seconds. Reports once, through the callback, on the caller's thread, then stays quiet.
/// A game clock that goes back (a reset) restarts the comparison. One long frame does not report: both clocks
/// move together, and a one-frame lag between them lasts too short to be sustained.
class SpeedHackDetector {
public:
    using Callback = std::function<void()>;

    explicit SpeedHackDetector(Callback onDetected, SpeedHackDetectorSettings settings = {});

    void Update(double gameSeconds, double monotonicSeconds);
    /// Stops the detector for good; the callback is released and never runs afterwards.
    void Dispose();

    bool Detected() const { return m_detected; }
    bool Disposed() const { return m_disposed; }
    /// Game seconds per real second over the current window; 1 until a window has filled.
    double Ratio() const { return m_ratio; }

private:
    struct Sample {
        double game;
        double real;
    };
    void Restart(double gameSeconds, double monotonicSeconds);

    SpeedHackDetectorSettings m_settings;
    Callback m_onDetected;
    std::deque<Sample> m_samples;  ///< At most one per MinSampleInterval of real time.
    bool m_started = false;
    double m_lastGame = 0;
    double m_lastReal = 0;
    bool m_deviating = false;
    double m_deviationStart = 0;
    double m_ratio = 1.0;
    bool m_detected = false;
    bool m_disposed = false;
};

}  // namespace anticheat
