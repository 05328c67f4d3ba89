// engine_sounds.h -- engine loops generated in code, so the vehicles need no sound files.
#pragma once

#include <memory>

#include "engine/audio/audio_clip.h"

namespace kit::vehicles {

enum class EngineSound { BikeIdle, BikeHigh, BikeGear, HelicopterRotor, AirplaneIdle, AirplaneFull, Car };

/// A seamless mono loop (a short one-shot for BikeGear), generated on each call (a few milliseconds).
std::shared_ptr<const engine::AudioClip> MakeEngineSound(EngineSound kind);

}  // namespace kit::vehicles
