// screenshot.h -- turning read-back framebuffer pixels into PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// Reverses the row order of a width x height RGBA image (GL reads rows from the bottom).
std::vector<std::uint8_t> FlipRows(const std::vector<std::uint8_t>& rgba, int width, int height);
/// Writes rows from the top; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace engine
