// speed_hack_watch.h -- feeds the anti-cheat speed-hack detector from the world's clocks every frame.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/world.h"
#include "kits/anticheat/speed_hack_detector.h"

namespace game {

/// Compares the world's unscaled game clock (which follows the frame times the loop measured) with its
/// monotonic clock. onDetected runs once, on the main thread, in the frame that notices.
class SpeedHackWatch : public engine::Component {
public:
    explicit SpeedHackWatch(std::function<void()> onDetected,
                            anticheat::SpeedHackDetectorSettings settings = {});

    bool Detected() const { return m_detector.Detected(); }
    const anticheat::SpeedHackDetector& Detector() const { return m_detector; }
    /// Stops watching for good.
    void Dispose() { m_detector.Dispose(); }

protected:
    void OnFrame() override;
    void OnDestroy() override { m_detector.Dispose(); }

private:
    anticheat::SpeedHackDetector m_detector;
};

}  // namespace game
