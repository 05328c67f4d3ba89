// speed_hack_detector.cpp -- sliding-window comparison of game and real clock progress.
#include "kits/anticheat/speed_hack_detector.h"

#include <spdlog/spdlog.h>

namespace anticheat {
namespace {

// Keeps the window's sample list bounded whatever the frame rate (720 samples for a 3 s window).
constexpr double MinSampleInterval = 1.0 / 240.0;

}  // namespace

SpeedHackDetector::SpeedHackDetector(Callback onDetected, SpeedHackDetectorSettings settings)
    : m_settings(settings), m_onDetected(std::move(onDetected)) {}

void SpeedHackDetector::Restart(double gameSeconds, double monotonicSeconds) {
    // The window restarts with the current reading as its sole sample. Update reads front() and
    // back() without checking for an empty deque, so this push must follow the clear.
    m_samples.clear();
    m_samples.push_back({gameSeconds, monotonicSeconds});
    m_deviating = false;
    m_ratio = 1.0;
}

void SpeedHackDetector::Update(double gameSeconds, double monotonicSeconds) {
    if (m_disposed || m_detected) {
        return;
    }
    // If either clock steps back, the samples no longer share one timeline, so the window restarts
    // and nothing is judged until it has filled again.
    if (!m_started || gameSeconds < m_lastGame || monotonicSeconds < m_lastReal) {
        m_started = true;
        m_lastGame = gameSeconds;
        m_lastReal = monotonicSeconds;
        Restart(gameSeconds, monotonicSeconds);
        return;
    }
    m_lastGame = gameSeconds;
    m_lastReal = monotonicSeconds;
    if (monotonicSeconds - m_samples.back().real >= MinSampleInterval) {
        m_samples.push_back({gameSeconds, monotonicSeconds});
    }
    // Keep the newest sample at or before the window's start, so the window spans at least windowSeconds.
    const double windowStart = monotonicSeconds - m_settings.windowSeconds;
    // Example with a 3 s window, samples at 0.0, 0.5 and 1.0, and now 3.6: the start is 0.6, so
    // 0.0 is dropped and 0.5 stays, giving a span of 3.1 s.
    while (m_samples.size() >= 2 && m_samples[1].real <= windowStart) {
        m_samples.pop_front();
    }
    const double realSpan = monotonicSeconds - m_samples.front().real;
    if (realSpan < m_settings.windowSeconds) {
        return;
    }
    const double gameSpan = gameSeconds - m_samples.front().game;
    m_ratio = gameSpan / realSpan;
    // With the defaults, a ratio of 1.3 over 3 s already means 0.9 s of excess, so the excess test
    // matters only for shorter windows or lower ratios.
    const bool tooFast = m_ratio > m_settings.maxRatio && gameSpan - realSpan > m_settings.minExcessSeconds;
    if (!tooFast) {
        // A single update within the limits cancels the running deviation, so sustainSeconds has
        // to pass without a break.
        m_deviating = false;
        return;
    }
    if (!m_deviating) {
        m_deviating = true;
        m_deviationStart = monotonicSeconds;
    }
    if (monotonicSeconds - m_deviationStart >= m_settings.sustainSeconds) {
        m_detected = true;
        spdlog::warn("speed hack suspected: game clock ran {:.2f}x real time", m_ratio);
        // The callback is moved to a local before it runs, so it may call Dispose() without
        // destroying the function being executed. m_detected is already set, so a nested Update
        // returns at once.
        auto callback = std::move(m_onDetected);
        m_onDetected = nullptr;
        if (callback) {
            callback();
        }
    }
}

void SpeedHackDetector::Dispose() {
    m_disposed = true;
    m_onDetected = nullptr;
    m_samples.clear();
}

}  // namespace anticheat
