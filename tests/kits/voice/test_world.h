// test_world.h -- a quiet test world and the networked test character with the voice components.
#pragma once

#include <filesystem>

#include "engine/core/world.h"
#include "kits/voice/broadcast_trigger.h"
#include "kits/voice/player_voice.h"
#include "net/client/network_view.h"

namespace kit::voice::testing {

inline engine::WorldSettings QuietWorld(const std::filesystem::path& directory,
                                        std::string profile = "default") {
    engine::WorldSettings settings;
    settings.profile = std::move(profile);
    settings.dataDirectory = directory;
    settings.logToConsole = false;
    settings.seed = 5;
    return settings;
}

/// "Character": network view, PlayerVoice, and a BroadcastTrigger that starts disabled (push-to-talk up).
inline void RegisterCharacter(engine::World& world) {
    world.Templates().Register("Character", [](engine::World& w) -> engine::Object& {
        engine::Object& o = w.CreateObject("Character");
        o.AddComponent<net::NetworkView>();
        o.AddComponent<PlayerVoice>();
        o.AddComponent<BroadcastTrigger>().SetEnabled(false);
        return o;
    });
}

}  // namespace kit::voice::testing
