// permissions.h -- runtime permissions; on the desktop only the microphone matters and needs no prompt.
#pragma once

namespace engine {

enum class Permission { Microphone };

/// Desktop: the microphone counts as granted exactly when an audio capture device exists.
bool HasPermission(Permission permission);
/// Desktop: nothing to ask; returns HasPermission. Kept so callers are ready for systems that prompt.
bool RequestPermission(Permission permission);

}  // namespace engine
