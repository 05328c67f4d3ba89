// speed_hack_watch.cpp -- the detector's clocks.
#include "game/startup/speed_hack_watch.h"

namespace game {

// Gives the detector two readings per frame, unscaled game time and monotonic time, and leaves the
// comparison and the callback to it.
SpeedHackWatch::SpeedHackWatch(std::function<void()> onDetected,
                               anticheat::SpeedHackDetectorSettings settings)
    : m_detector(std::move(onDetected), settings) {}

void SpeedHackWatch::OnFrame() {
    engine::World& world = GetWorld();
    m_detector.Update(world.GetTime().UnscaledTimeSinceStart(), world.MonotonicSeconds());
}

}  // namespace game
