// car_audio.h -- the car's engine sound: switched on and off, pitch following the engine revs.
#pragma once

#include <memory>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"

namespace kit::carphysics {

class CarController;

/// Needs a CarController on its object or a parent; adds its own looping AudioSource.
class CarAudio : public engine::Component {
public:
    std::shared_ptr<const engine::AudioClip> engineClip;
    /// Pitch at idle and at the highest revs.
    float lowPitch = 0.8f;
    float highPitch = 2.2f;
    float volume = 0.8f;
    float minDistance = 5.0f;
    float maxDistance = 60.0f;

    /// Starts or stops the engine sound.
    void SetSound(bool on);
    bool IsOn() const { return m_on; }
    engine::AudioSource* Source() const { return m_source; }

protected:
    void OnCreate() override;
    void OnFrame() override;

private:
    CarController* m_car = nullptr;
    engine::AudioSource* m_source = nullptr;
    bool m_on = false;
};

}  // namespace kit::carphysics
