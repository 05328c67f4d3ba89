// texture.h -- RGBA8 images in memory, loaded from PNG; the renderer uploads them on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Texture {
public:
    /// pixels: width * height * 4 bytes, rows from the top.
    Texture(int width, int height, std::vector<std::uint8_t> pixels);

    /// Null (and error filled in) when the file is missing or not a readable image.
    static std::shared_ptr<const Texture> LoadPng(const std::string& path, std::string* error = nullptr);
    /// A width x height image of one colour (channels 0..255).
    static std::shared_ptr<const Texture> Solid(int width, int height, std::uint8_t r, std::uint8_t g,
                                                std::uint8_t b, std::uint8_t a = 255);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace engine
