// broadcast_trigger.cpp -- registration with the world's voice registry; the manager does the sending.
#include "kits/voice/broadcast_trigger.h"

#include "engine/core/world.h"
#include "kits/voice/player_voice.h"
#include "kits/voice/voice_registry.h"

namespace kit::voice {

bool BroadcastTrigger::Transmits() const {
    if (!IsActiveAndEnabled()) {
        return false;
    }
    const PlayerVoice* voice = GetComponent<PlayerVoice>();
    return voice != nullptr && voice->IsLocal();
}

void BroadcastTrigger::OnEnable() {
    VoiceRegistry::Add(GetWorld().ClassState<VoiceRegistry>().triggers, this);
}

void BroadcastTrigger::OnDisable() {
    VoiceRegistry::Remove(GetWorld().ClassState<VoiceRegistry>().triggers, this);
}

}  // namespace kit::voice
