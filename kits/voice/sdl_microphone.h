// sdl_microphone.h -- the machine's capture device through SDL.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kits/voice/microphone.h"

namespace kit::voice {

/// Opens the default capture device (48 kHz mono float) on the first Start and keeps it until destroyed;
/// Stop pauses it. SDL's audio thread fills a queue of at most one second that Capture drains.
class SdlMicrophone : public Microphone {
public:
    SdlMicrophone() = default;
    ~SdlMicrophone() override;
    SdlMicrophone(const SdlMicrophone&) = delete;
    SdlMicrophone& operator=(const SdlMicrophone&) = delete;

    bool Start() override;
    void Stop() override;
    bool IsRecording() const override { return m_recording; }
    void Capture(double elapsedSeconds, std::vector<float>& out) override;
    /// Why the last Start failed.
    const std::string& Error() const { return m_error; }

private:
    static void Callback(void* self, std::uint8_t* stream, int bytes);

    std::uint32_t m_device = 0;
    bool m_subsystem = false;
    bool m_recording = false;
    std::string m_error;
    std::mutex m_mutex;  // guards m_queue
    std::deque<float> m_queue;
};

}  // namespace kit::voice
