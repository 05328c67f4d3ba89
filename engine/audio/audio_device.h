// audio_device.h -- questions about the machine's audio devices.
#pragma once

namespace engine::audio {

/// Audio capture devices SDL can see (0 when the audio system cannot start).
int CaptureDeviceCount();

}  // namespace engine::audio
