// voice_registry.h -- (internal) the world's voice components, filled on enable and emptied on disable so
// the manager never scans the world's objects.
#pragma once

#include <algorithm>
#include <vector>

namespace kit::voice {

class BroadcastTrigger;
class PlayerVoice;
class VoiceManager;

struct VoiceRegistry {
    VoiceManager* manager = nullptr;
    std::vector<PlayerVoice*> voices;
    std::vector<BroadcastTrigger*> triggers;

    template <class T>
    static void Add(std::vector<T*>& list, T* item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) {
            list.push_back(item);
        }
    }
    template <class T>
    static void Remove(std::vector<T*>& list, T* item) {
        std::erase(list, item);
    }
};

}  // namespace kit::voice
