// fonts.cpp -- face files, and the size-keyed ImGui atlas: each (face, size) the screen asks for is baked at
// exactly that pixel size, so text stays sharp at any canvas scale.
#include "engine/ui/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

// Finds the font files, bakes them into an ImGui atlas and answers which baked font to use for a
// face and size. Resolve looks up the exact size; on a miss it notes the request and returns the
// nearest baked size, and the next Rebuild bakes what was missed. Load must run before that and
// decides between font files and ImGui's built-in font. Baking discards every earlier font, so an
// ImFont pointer must not be kept across Load or Rebuild. InstallFonts ties the library to a world
// and makes it the UI's text measurer.
constexpr std::size_t FaceCount = 4;

// The position in the array is the FontFace value, so the names must follow the order of that
// enum.
struct Family {
    std::array<const char*, FaceCount> files;  // by FontFace
};

// fonts-dejavu-core holds the upright faces, fonts-dejavu-extra the obliques; Noto is the fallback family.
constexpr Family Families[] = {
    {{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
    {{"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf", "NotoSans-BoldItalic.ttf"}},
};

// ImWchar pairs, zero-terminated; the atlas keeps the pointer, so it must live forever.
constexpr ImWchar Ranges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (×, ÷, °, £, ¥)
    0x0100, 0x017F,  // Latin Extended-A (ſ)
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x205E,  // dashes, quotes, bullets, ellipsis
    0x20A0, 0x20BF,  // currency (€, ₽)
    0x2100, 0x214F,  // letter-like (№, ™)
    0x2190, 0x21FF,  // arrows
    0x2212, 0x2212,  // minus
    0x221E, 0x221E,  // infinity
    0x2248, 0x2248,  // almost equal
    0x2260, 0x2265,  // ≠ ≤ ≥
    0x25A0, 0x25FF,  // geometric shapes
    0x2713, 0x2717,  // check and cross marks
    0xFFFD, 0xFFFD,  // replacement character, drawn for what is missing
    0,
};

const char* FaceName(FontFace face) {
    switch (face) {
        case FontFace::Regular:
            return "regular";
        case FontFace::Bold:
            return "bold";
        case FontFace::Italic:
            return "italic";
        case FontFace::BoldItalic:
            return "bold italic";
    }
    return "?";
}

// Turns a size into a whole number of steps, so that close sizes share one baked font and keys
// compare exactly. With a step of 0.5, say, 13.2 gives lround(26.4) = 26. NaN and infinity become
// the smallest size, because clamp would let NaN through to lround.
int SizeKey(float pixels) {
    const float clamped = std::clamp(std::isfinite(pixels) ? pixels : FontLibrary::SmallestBakedSize,
                                     FontLibrary::SmallestBakedSize, FontLibrary::LargestBakedSize);
    return static_cast<int>(std::lround(clamped / FontLibrary::SizeStep));
}

// The reverse of SizeKey, giving the rounded size and not the one first asked for: key 26 at a
// step of 0.5 is 13.0.
float KeySize(int key) {
    return static_cast<float>(key) * FontLibrary::SizeStep;
}

// A file that cannot be opened gives an empty vector, which LooksLikeFont then rejects, so the two
// cases need no separate handling.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The rasteriser trusts its input, so only files that begin like a TrueType or OpenType font reach it.
bool LooksLikeFont(const std::vector<unsigned char>& data) {
    constexpr unsigned char Signatures[][4] = {{0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}};
    // Must come before the comparison below, which reads the first four bytes without checking the
    // length.
    if (data.size() < 12) {
        return false;
    }
    return std::any_of(std::begin(Signatures), std::end(Signatures),
                       [&](const unsigned char(&sig)[4]) { return std::equal(sig, sig + 4, data.begin()); });
}

}  // namespace

// Holds the state that Load, Resolve and Rebuild share. The keys in baked match the fonts in the
// atlas, so both are changed together, in Bake.
struct FontLibrary::Impl {
    ImFontAtlas atlas;
    // TTF bytes of each face (empty: no file); the atlas reads them on every rebuild, it does not own them.
    std::array<std::vector<unsigned char>, FaceCount> data;
    // Set by Load when there is no usable regular face. From then on every face and size maps to
    // one entry.
    bool builtIn = false;
    // The atlas owns the font, so the pointer is good until the next Bake. lastAsked holds the
    // frame of the last request and decides which sizes survive a rebuild.
    struct Entry {
        ImFont* font = nullptr;
        int lastAsked = 0;
    };
    // (file face, size key) -> baked font
    std::map<std::pair<FontFace, int>, Entry> baked;
    // Requests that found no exact size, with the frame of the latest one. Resolve fills the map;
    // Rebuild and Load empty it.
    std::map<std::pair<FontFace, int>, int> missed;
    // Advanced by Rebuild, so ages are counted in calls to Rebuild and not in time.
    int frame = 0;

    // The face whose file draws `face`, with what must be imitated.
    FontFace FileFace(FontFace face, bool& fakeBold, bool& fakeItalic) const {
        // For a missing bold italic the real italic is preferred, with the weight imitated, then
        // the real bold with the slant imitated. Falling back to Regular is possible after Load
        // because files without a regular face switch builtIn on.
        fakeBold = fakeItalic = false;
        if (builtIn) {
            fakeBold = face == FontFace::Bold || face == FontFace::BoldItalic;
            fakeItalic = face == FontFace::Italic || face == FontFace::BoldItalic;
            return FontFace::Regular;
        }
        auto has = [&](FontFace f) { return !data[static_cast<std::size_t>(f)].empty(); };
        if (has(face)) {
            return face;
        }
        switch (face) {
            case FontFace::BoldItalic:
                if (has(FontFace::Italic)) {
                    fakeBold = true;
                    return FontFace::Italic;
                }
                if (has(FontFace::Bold)) {
                    fakeItalic = true;
                    return FontFace::Bold;
                }
                fakeBold = fakeItalic = true;
                return FontFace::Regular;
            case FontFace::Bold:
                fakeBold = true;
                return FontFace::Regular;
            case FontFace::Italic:
                fakeItalic = true;
                return FontFace::Regular;
            case FontFace::Regular:
                break;
        }
        return FontFace::Regular;
    }

    // Picks the size with the smallest key distance, or null if nothing suitable is baked. On a
    // tie the smaller size wins, since the map runs upwards and a later entry must be strictly
    // closer: keys 20 and 30 for a request of 25 give 20.
    Entry* Nearest(FontFace fileFace, int key) {
        Entry* best = nullptr;
        int bestDistance = 0;
        for (auto& [k, entry] : baked) {
            if (k.first != fileFace && !builtIn) {
                continue;
            }
            const int distance = std::abs(k.second - key);
            if (!best || distance < bestDistance) {
                best = &entry;
                bestDistance = distance;
            }
        }
        return best;
    }

    // One key at the base size for each face that has a file. Keeping these baked gives Nearest
    // something to return for such a face.
    std::vector<std::pair<FontFace, int>> BaseKeys() const {
        std::vector<std::pair<FontFace, int>> keys;
        for (std::size_t face = 0; face < FaceCount; ++face) {
            if (!data[face].empty()) {
                keys.emplace_back(static_cast<FontFace>(face), SizeKey(FontLibrary::BaseSize));
            }
        }
        return keys;
    }

    // False when the atlas cannot be built from the files (the caller falls back to the built-in font).
    bool Bake(const std::vector<std::pair<FontFace, int>>& keys) {
        // The entries point at fonts that Clear destroys, so the map has to be emptied along with
        // the atlas.
        atlas.Clear();
        baked.clear();
        if (builtIn) {
            ImFontConfig config;
            config.SizePixels = FontLibrary::BaseSize;
            // Stored under the base size key, the same one Resolve uses with the built-in font, so
            // that lookup does not miss. The keys argument is ignored in this branch.
            baked[{FontFace::Regular, SizeKey(FontLibrary::BaseSize)}] =
                Entry{atlas.AddFontDefault(&config), frame};
        } else {
            for (const auto& key : keys) {
                std::vector<unsigned char>& bytes = data[static_cast<std::size_t>(key.first)];
                ImFontConfig config;
                // The bytes belong to the data vectors. Otherwise the atlas would free memory it
                // did not allocate, and the next bake would have nothing to read.
                config.FontDataOwnedByAtlas = false;
                // Baked at the exact size, so whole-pixel glyph placement beats sub-pixel oversampling.
                config.OversampleH = 1;
                config.OversampleV = 1;
                config.PixelSnapH = true;
                ImFont* font = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()),
                                                          KeySize(key.second), &config, Ranges);
                // New entries count as asked for in the current frame, so sizes carried over by a
                // rebuild start with a fresh age.
                baked[key] = Entry{font, frame};
            }
        }
        return atlas.Build();
    }
};

std::vector<std::string> SystemFontDirectories() {
    return {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/noto"};
}

// Families are tried before directories: a DejaVu regular face in any searched directory beats a
// Noto one in overrideDir. Within a family each face comes from the first directory that has it,
// overrideDir leading. Families are never mixed, so a missing oblique stays empty.
FontFiles FindFontFiles(std::string_view overrideDir, const std::vector<std::string>& dirs) {
    std::vector<std::filesystem::path> search;
    if (!overrideDir.empty()) {
        search.emplace_back(std::string(overrideDir));
    }
    for (const std::string& d : dirs) {
        search.emplace_back(d);
    }
    // With an error code, a directory that is missing or cannot be read counts as having no such
    // file instead of throwing.
    std::error_code ec;
    for (const Family& family : Families) {
        FontFiles found;
        for (std::size_t face = 0; face < FaceCount; ++face) {
            for (const auto& dir : search) {
                const auto path = dir / family.files[face];
                if (std::filesystem::is_regular_file(path, ec)) {
                    found.paths[face] = path.string();
                    break;
                }
            }
        }
        // The regular face decides whether a family is usable, because the other faces can be
        // imitated from it.
        if (!found.Of(FontFace::Regular).empty()) {
            return found;
        }
    }
    return {};
}

// Converts the table to pairs with both ends included, once, on the first call. The reference
// stays good because the vector is static.
const std::vector<std::pair<char32_t, char32_t>>& GlyphRanges() {
    static const std::vector<std::pair<char32_t, char32_t>> ranges = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        for (const ImWchar* r = Ranges; r[0] != 0; r += 2) {
            out.emplace_back(r[0], r[1]);
        }
        return out;
    }();
    return ranges;
}

FontLibrary::FontLibrary() : m_impl(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the type is known just
// in this source file.
FontLibrary::~FontLibrary() = default;

// Replaces all faces and bakes the base sizes; other sizes follow through Resolve and Rebuild. A
// file that is rejected is treated like a missing one, so its face is imitated.
void FontLibrary::Load(const FontFiles& files, Log& log) {
    Impl& impl = *m_impl;
    for (std::size_t face = 0; face < FaceCount; ++face) {
        impl.data[face].clear();
        if (!files.paths[face].empty()) {
            impl.data[face] = ReadFile(files.paths[face]);
            if (!LooksLikeFont(impl.data[face])) {
                log.Warning("Cannot read the {} font {}: not a TrueType file",
                            FaceName(static_cast<FontFace>(face)), files.paths[face]);
                impl.data[face].clear();
            }
        }
    }
    // Index 0 is the regular face. Without it the built-in font is used even if a bold or italic
    // file was read.
    impl.builtIn = impl.data[0].empty();
    if (impl.builtIn) {
        log.Error(
            "No UI font found (DejaVuSans.ttf from fonts-dejavu-core, or set KESTRUNE_FONT_DIR): drawing "
            "with "
            "the built-in font, which shows Latin letters only");
    } else {
        log.Info("UI font {}", files.Of(FontFace::Regular));
        for (std::size_t face = 1; face < FaceCount; ++face) {
            if (impl.data[face].empty()) {
                log.Warning("No {} font face (fonts-dejavu-extra has the obliques): imitating it",
                            FaceName(static_cast<FontFace>(face)));
            }
        }
    }
    // Requests noted against the previous files say nothing about the new ones.
    impl.missed.clear();
    // The files may pass the signature check and still fail to build. Their bytes are then dropped
    // and the built-in font is baked, so text can still be drawn.
    if (!impl.Bake(impl.BaseKeys()) && !impl.builtIn) {
        log.Error("Cannot build the UI font atlas from {}: drawing with the built-in font",
                  files.Of(FontFace::Regular));
        for (auto& d : impl.data) {
            d.clear();
        }
        impl.builtIn = true;
        impl.Bake({});
    }
}

bool FontLibrary::UsesBuiltInFont() const {
    return m_impl->builtIn;
}

// True for a real file, false for a face that is merely imitated.
bool FontLibrary::HasFace(FontFace face) const {
    return !m_impl->builtIn && !m_impl->data[static_cast<std::size_t>(face)].empty();
}

// The atlas is a member of Impl, so this address stays the same across rebuilds while its contents
// change.
ImFontAtlas* FontLibrary::Atlas() {
    return &m_impl->atlas;
}

// A miss does not bake at once, since that would destroy fonts already handed out. The caller gets
// the nearest size with its bakedSize for this frame, and the exact one after a Rebuild that finds
// room for it. The font stays unset when nothing is baked.
ResolvedFont FontLibrary::Resolve(FontFace face, float pixels) {
    Impl& impl = *m_impl;
    ResolvedFont out;
    const FontFace fileFace = impl.FileFace(face, out.fakeBold, out.fakeItalic);
    const int key = impl.builtIn ? SizeKey(BaseSize) : SizeKey(pixels);
    auto it = impl.baked.find({fileFace, key});
    Impl::Entry* entry = nullptr;
    if (it != impl.baked.end()) {
        entry = &it->second;
    } else {
        impl.missed[{fileFace, key}] = impl.frame;
        entry = impl.Nearest(fileFace, key);
    }
    if (!entry) {
        return out;
    }
    // A size used as a substitute also counts as asked for, which keeps it from ageing out.
    entry->lastAsked = impl.frame;
    out.font = entry->font;
    out.bakedSize = entry->font->FontSize;
    return out;
}

// The part of the font height above the baseline: an ascent of 15 at size 20 gives 0.75. Without a
// baked font it is 1, which lines pieces up at the bottom.
float FontLibrary::AscentRatio() const {
    const Impl::Entry* entry = m_impl->Nearest(FontFace::Regular, SizeKey(BaseSize));
    return entry && entry->font->FontSize > 0.0f ? entry->font->Ascent / entry->font->FontSize : 1.0f;
}

// Measures with the nearest baked size, scaled to fontSize, and notes no miss, so measuring alone
// never causes a rebuild. Before anything is baked it returns an estimate.
Vec2 FontLibrary::Measure(std::string_view text, float fontSize, float wrapWidth, FontFace face) const {
    bool fakeBold = false, fakeItalic = false;
    const FontFace fileFace = m_impl->FileFace(face, fakeBold, fakeItalic);
    const Impl::Entry* entry = m_impl->Nearest(fileFace, SizeKey(fontSize));
    if (!entry) {
        return ApproximateTextSize(text, fontSize, wrapWidth, face);
    }
    // Empty text keeps the height of one line, so layouts around it do not collapse.
    if (text.empty()) {
        return Vec2{0.0f, fontSize};
    }
    const ImVec2 size = entry->font->CalcTextSizeA(fontSize, FLT_MAX, wrapWidth > 0.0f ? wrapWidth : 0.0f,
                                                   text.data(), text.data() + text.size());
    return Vec2{size.x, size.y};
}

// Returns true when the atlas was baked again, which makes a texture created from the old one out
// of date. Without a miss nothing happens, so unused sizes stay baked until a new size is needed.
bool FontLibrary::Rebuild() {
    Impl& impl = *m_impl;
    ++impl.frame;
    if (impl.missed.empty() || impl.builtIn) {
        impl.missed.clear();
        return false;
    }
    // The base sizes, then the sizes asked for lately, newest first, up to the cap.
    const auto base = impl.BaseKeys();
    std::vector<std::pair<int, std::pair<FontFace, int>>> wanted;
    for (const auto& key : base) {
        // The highest possible rank puts the base sizes first, so the cap cuts them last.
        wanted.push_back({std::numeric_limits<int>::max(), key});
    }
    auto isBase = [&](const std::pair<FontFace, int>& key) {
        return std::find(base.begin(), base.end(), key) != base.end();
    };
    for (const auto& [key, entry] : impl.baked) {
        // Base keys and missed keys are added by the other loops; skipping them here keeps a key
        // from appearing twice and using up two places.
        if (impl.frame - entry.lastAsked <= UnusedFrames && !impl.missed.count(key) && !isBase(key)) {
            wanted.push_back({entry.lastAsked, key});
        }
    }
    for (const auto& [key, frame] : impl.missed) {
        if (!isBase(key)) {
            wanted.push_back({frame, key});
        }
    }
    impl.missed.clear();
    // Stable, so on equal frames the baked sizes stay ahead of the missed ones. With a cap of 3,
    // one base size and two sizes in use, a new miss from the same frame is cut, and sizes do not
    // push each other out every frame.
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (wanted.size() > MaxBaked) {
        wanted.resize(MaxBaked);
    }
    std::vector<std::pair<FontFace, int>> keys;
    for (const auto& w : wanted) {
        keys.push_back(w.second);
    }
    // Sorted like the keys of the map, so the comparison with current is one of contents and not
    // of rank.
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<FontFace, int>> current;
    for (const auto& [key, entry] : impl.baked) {
        current.push_back(key);
    }
    if (keys == current) {
        return false;  // every miss was beyond the cap
    }
    // A failed bake has already cleared the atlas, so the base sizes are baked to leave usable
    // fonts. The result is still true because the atlas has changed.
    if (!impl.Bake(keys)) {
        impl.Bake(base);  // built before from the same files
    }
    return true;
}

// Sizes come out in ascending order, following the map, and are the rounded ones. With the
// built-in font just Regular has an entry.
std::vector<float> FontLibrary::BakedSizes(FontFace face) const {
    std::vector<float> out;
    for (const auto& [key, entry] : m_impl->baked) {
        if (key.first == face) {
            out.push_back(KeySize(key.second));
        }
    }
    return out;
}

int FontLibrary::AtlasWidth() const {
    return m_impl->atlas.TexWidth;
}

int FontLibrary::AtlasHeight() const {
    return m_impl->atlas.TexHeight;
}

// The first call decides: later ones return the existing library and ignore overrideDir. A
// directory passed in wins over the environment variable, which is read just when the argument is
// empty.
FontLibrary& InstallFonts(World& world, std::string_view overrideDir) {
    if (FontLibrary* fonts = world.GetService<FontLibrary>()) {
        return *fonts;
    }
    std::string dir(overrideDir);
    if (dir.empty()) {
        if (const char* env = std::getenv("KESTRUNE_FONT_DIR")) {
            dir = env;
        }
    }
    auto library = std::make_unique<FontLibrary>();
    library->Load(FindFontFiles(dir, SystemFontDirectories()), world.GetLog());
    FontLibrary& fonts = world.SetService<FontLibrary>(std::move(library));
    // The measurer holds a reference to the library, which therefore has to stay alive for as long
    // as the UI measures text.
    GetUi(world).SetTextMeasurer([&fonts](std::string_view text, float size, float wrap, FontFace face) {
        return fonts.Measure(text, size, wrap, face);
    });
    return fonts;
}

// Null until the fonts are installed; Collector then keeps its ascent of 1.
FontLibrary* FindFonts(World& world) {
    return world.GetService<FontLibrary>();
}

}  // namespace engine::ui
