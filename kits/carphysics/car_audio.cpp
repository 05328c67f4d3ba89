// car_audio.cpp -- engine sound on a looping source, its pitch following the car's revs.
#include "kits/carphysics/car_audio.h"

#include "kits/carphysics/car_controller.h"

namespace kit::carphysics {

using namespace engine;

void CarAudio::OnCreate() {
    m_car = GetObject().GetComponentInParent<CarController>();
    m_source = &GetObject().AddComponent<AudioSource>();
    m_source->SetLoop(true);
    m_source->SetSpatialBlend(1.0f);
    m_source->SetMinDistance(minDistance);
    m_source->SetMaxDistance(maxDistance);
}

void CarAudio::SetSound(bool on) {
    // The wish is stored even without a source, and OnFrame does nothing until both exist.
    m_on = on;
    if (!m_source) {
        return;
    }
    if (on) {
        m_source->SetClip(engineClip);
        m_source->SetVolume(volume);
        m_source->SetPitch(lowPitch);
        // Calling this again with true refreshes clip, volume and pitch but does not call Play a
        // second time.
        if (!m_source->IsPlaying()) {
            m_source->Play();
        }
    } else {
        m_source->Stop();
    }
}

void CarAudio::OnFrame() {
    if (!m_on || !m_source) {
        return;
    }
    // Without a car the sound stays at idle level. With the default fields, revs of 0.5 give pitch
    // 1.5 and volume 0.8 * 0.8 = 0.64.
    const float revs = m_car ? m_car->Revs() : 0.0f;
    m_source->SetPitch(math::Lerp(lowPitch, highPitch, revs));
    m_source->SetVolume(volume * math::Lerp(0.6f, 1.0f, revs));
}

}  // namespace kit::carphysics
