// app_info.h -- what the application says about itself.
#pragma once

#include <string>

#include "engine/core/system_language.h"

namespace engine {

struct AppInfo {
    std::string version = KESTRUNE_VERSION;
    std::string productName = "Kestrune";
    std::string identifier = "net.kestrune.game";
};

}  // namespace engine
