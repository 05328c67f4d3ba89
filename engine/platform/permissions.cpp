// permissions.cpp -- desktop answers for runtime permissions.
#include "engine/platform/permissions.h"

#include "engine/audio/audio_device.h"

namespace engine {

// Answers permission queries by counting audio capture devices; requests take the same path, and a
// value the switch does not handle is denied.
bool HasPermission(Permission permission) {
    switch (permission) {
        case Permission::Microphone:
            return audio::CaptureDeviceCount() > 0;
    }
    return false;
}

bool RequestPermission(Permission permission) {
    return HasPermission(permission);
}

}  // namespace engine
