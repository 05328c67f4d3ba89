// open_url.h -- handing a web address to the system's browser.
#pragma once

#include <string>
#include <string_view>

namespace engine {

/// Only http:// and https:// addresses with a host and no control characters or spaces.
bool IsOpenableUrl(std::string_view url);

/// Opens the address with xdg-open in a child process (never through a shell). False when the address is
/// refused or the program cannot be started; the browser's own outcome is not awaited.
bool OpenUrl(const std::string& url);
/// As OpenUrl with another launcher program (path or name on PATH) that gets the address as its only
/// argument. Waits for the launcher to exit when wait is set and returns whether it exited with 0.
bool OpenUrlWith(const std::string& program, const std::string& url, bool wait = false);

}  // namespace engine
