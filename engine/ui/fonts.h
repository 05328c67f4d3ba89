// fonts.h -- the UI's TrueType faces: finding the files, and a glyph atlas that bakes each face at the pixel
// sizes the screen asks for. Only windowed runs load fonts; headless runs measure with fixed metrics.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math/math.h"
#include "engine/ui/graphics.h"

struct ImFont;
struct ImFontAtlas;

namespace engine {
class Log;
class World;
}  // namespace engine

namespace engine::ui {

/// Paths of the face files by FontFace; empty where no file was found.
struct FontFiles {
    std::array<std::string, 4> paths;
    const std::string& Of(FontFace face) const { return paths[static_cast<std::size_t>(face)]; }
};

/// The directories of the Debian font packages, in the order they are tried.
std::vector<std::string> SystemFontDirectories();

/// Looks for a known sans family (its regular face decides the family) in overrideDir first, then in dirs;
/// each other face comes from the first of those directories that holds it.
FontFiles FindFontFiles(std::string_view overrideDir, const std::vector<std::string>& dirs);

/// Code point ranges (first, last) baked for every face: Latin with Latin-1 and Extended-A, Greek, Cyrillic,
/// punctuation, currency, letter-like symbols, arrows, the common math signs and geometric shapes.
const std::vector<std::pair<char32_t, char32_t>>& GlyphRanges();

/// What to draw a face with: font is the closest baked one (drawn scaled to the asked size when its own size
/// differs); a face without a file of its own is imitated from another (bold drawn twice, italic slanted).
struct ResolvedFont {
    ImFont* font = nullptr;
    float bakedSize = 0.0f;
    bool fakeBold = false;
    bool fakeItalic = false;
};

class FontLibrary {
public:
    /// Baked sizes are multiples of this (pixels): a window's canvas scale gives any size.
    static constexpr float SizeStep = 0.25f;
    /// Larger texts are drawn scaled from this size, so a markup size cannot blow up the atlas.
    static constexpr float LargestBakedSize = 128.0f;
    static constexpr float SmallestBakedSize = 4.0f;
    /// Face-and-size pairs the atlas holds at most; further sizes are drawn scaled from the nearest.
    static constexpr std::size_t MaxBaked = 24;
    /// Every face with a file stays baked at this size, so each can be measured before it is first drawn.
    static constexpr float BaseSize = 13.0f;
    /// A size not asked for in this many rebuild checks leaves the atlas at its next rebuild.
    static constexpr int UnusedFrames = 600;

    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    /// Reads the face files and builds the atlas with every face at BaseSize. A missing face is logged and
    /// imitated; without a regular face the library draws with ImGui's built-in font (ASCII only).
    void Load(const FontFiles& files, Log& log);
    bool UsesBuiltInFont() const;
    /// True when the face has a file of its own.
    bool HasFace(FontFace face) const;

    /// Owned here and shared with the ImGui context, so it outlives the window.
    ImFontAtlas* Atlas();

    /// The font for a face at a size in pixels. A size the atlas lacks is remembered for the next Rebuild.
    ResolvedFont Resolve(FontFace face, float pixels);
    /// Where the baseline lies below the top of a line, as a fraction of the font size (the regular face).
    float AscentRatio() const;
    /// Text size with the face's baked font closest to fontSize, scaled; wrapWidth <= 0: no wrapping.
    Vec2 Measure(std::string_view text, float fontSize, float wrapWidth, FontFace face) const;

    /// Bakes the sizes asked for since the last call (run once a frame, outside the ImGui frame); true when
    /// the atlas changed and its texture must be uploaded again.
    bool Rebuild();
    /// The pixel sizes baked for a face, ascending.
    std::vector<float> BakedSizes(FontFace face) const;
    int AtlasWidth() const;
    int AtlasHeight() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Loads the fonts for a window (once per world) and makes the UI measure text with them. The face files come
/// from overrideDir, else the KESTRUNE_FONT_DIR environment variable, else the system directories.
FontLibrary& InstallFonts(World& world, std::string_view overrideDir = {});
/// The world's fonts, or null when no window loaded any.
FontLibrary* FindFonts(World& world);

}  // namespace engine::ui
