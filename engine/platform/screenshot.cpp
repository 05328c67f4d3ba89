// screenshot.cpp -- PNG writing through stb_image_write.
#include "engine/platform/screenshot.h"

#include <stb_image_write.h>

#include <cstring>

namespace engine {

// Turns tightly packed RGBA pixels into a PNG file, with a separate row reversal for images that
// start at the bottom.
std::vector<std::uint8_t> FlipRows(const std::vector<std::uint8_t>& rgba, int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    std::vector<std::uint8_t> out(rgba.size());
    for (int y = 0; y < height; ++y) {
        // With height 3, output rows 0, 1, 2 come from 2, 1, 0.
        std::memcpy(out.data() + static_cast<std::size_t>(y) * stride,
                    rgba.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride);
    }
    return out;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    // The encoder reads width * height * 4 bytes, so a shorter buffer is refused.
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) {
        return false;
    }
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace engine
