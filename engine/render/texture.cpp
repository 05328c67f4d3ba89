// texture.cpp -- PNG decoding through stb_image.
#include "engine/render/texture.h"

#include <stb_image.h>

namespace engine {

Texture::Texture(int width, int height, std::vector<std::uint8_t> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)) {
    // Makes the buffer match the dimensions whatever the caller passed: surplus bytes are cut off
    // and missing ones become 0, so a 2 x 2 image holds exactly 16 bytes.
    m_pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
}

std::shared_ptr<const Texture> Texture::LoadPng(const std::string& path, std::string* error) {
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb_image convert every file to RGBA, so the buffer is w * h * 4 bytes
    // even for a grey or RGB file; channels receives the file's own count and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) {
        if (error) {
            const char* reason = stbi_failure_reason();
            *error = path + ": " + (reason ? reason : "cannot read image");
        }
        return nullptr;
    }
    // Copies the pixels out, because the decoder's buffer has to go back through stbi_image_free.
    std::vector<std::uint8_t> pixels(data,
                                     data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    stbi_image_free(data);
    return std::make_shared<const Texture>(w, h, std::move(pixels));
}

std::shared_ptr<const Texture> Texture::Solid(int width, int height, std::uint8_t r, std::uint8_t g,
                                              std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {r, g, b, a});
    }
    return std::make_shared<const Texture>(width, height, std::move(pixels));
}

}  // namespace engine
