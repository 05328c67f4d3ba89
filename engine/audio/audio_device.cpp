// audio_device.cpp -- device enumeration through SDL's audio subsystem.
#include "engine/audio/audio_device.h"

#include <SDL.h>

namespace engine::audio {

int CaptureDeviceCount() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    const int count = SDL_GetNumAudioDevices(1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count > 0 ? count : 0;
}

}  // namespace engine::audio
