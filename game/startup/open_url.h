// open_url.h -- link buttons: open an address with the system.
#pragma once

#include <functional>
#include <string>

#include "engine/core/world.h"

namespace game {

/// Hands the address to the system's browser; refused addresses (not http/https) are logged and dropped.
bool OpenAddress(engine::World& world, const std::string& address);

/// Bound to a link button with its address.
class OpenURL : public engine::Component {
public:
    std::string address;
    void Open(const std::string& url);
    void Open() { Open(address); }
};

/// The same, as used by the social-page buttons.
class URL : public engine::Component {
public:
    std::string address;
    void Open(const std::string& url);
    void Open() { Open(address); }
};

/// Replaces how addresses are opened (tests record them instead of starting a browser); empty restores the
/// system's way.
void SetAddressOpener(engine::World& world, std::function<bool(const std::string&)> opener);

}  // namespace game
