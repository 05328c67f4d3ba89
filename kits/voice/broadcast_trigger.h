// broadcast_trigger.h -- transmits the local microphone to the room while enabled.
#pragma once

#include "engine/core/component.h"

namespace kit::voice {

/// Put on the networked character next to its PlayerVoice; the game enables it while push-to-talk is held.
/// Only the local player's own copy transmits: an enabled trigger on another player's copy sends nothing.
class BroadcastTrigger : public engine::Component {
public:
    /// Enabled and on the local player's copy.
    bool Transmits() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace kit::voice
