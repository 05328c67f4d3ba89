// font_test.cpp -- the UI's TrueType faces: file lookup, glyph coverage of the baked atlas, faces and sizes
// chosen for styled runs, atlas rebuilds when the screen scale changes, and the built-in fallback.
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/core/screen.h"
#include "engine/ui/fonts.h"
#include "engine/ui/ui_drawer.h"
#include "engine/ui/ui_internal.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

// The order matters: DrawnGlyphsComeFromTheFaceOfTheirRun indexes this array by the position of
// the glyph in its label.
constexpr FontFace AllFaces[] = {FontFace::Regular, FontFace::Bold, FontFace::Italic, FontFace::BoldItalic};

FontFiles SystemFonts() {
    // The first argument is the override directory; it is left out here, so the faces come from
    // the system directories alone.
    return FindFontFiles({}, SystemFontDirectories());
}

void ExpectAllFaces(const FontFiles& files) {
    for (FontFace face : AllFaces) {
        // EXPECT rather than ASSERT, so a single run names every face that is missing.
        EXPECT_FALSE(files.Of(face).empty())
            << "face " << static_cast<int>(face)
            << " missing: scripts/install-deps installs fonts-dejavu-core and fonts-dejavu-extra";
    }
}

// Glyphs are looked up by code point, so the UTF-8 samples have to be decoded first; going through
// them byte by byte would ask for the wrong characters.
std::u32string Decode(std::string_view s) {
    return detail::DecodeUtf8(s);
}

bool Contains(const std::vector<float>& sizes, float size) {
    // Compares exactly. That works for the sizes asked for here, such as 16 * 1.5 = 24 and 30 *
    // 1.5 = 45, which a float holds without rounding.
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

// Adds drawing to the UI fixture. A test may call DrawFrame once: a second call would overwrite
// m_context, and the first context would never be destroyed.
class FontTest : public UiFixture {
protected:
    /// Draws one frame of the world's UI in an ImGui context over the fonts' atlas; the draw list stays
    /// readable until TearDown.
    const ImDrawList& DrawFrame(FontLibrary& fonts) {
        // The context shares the library's atlas instead of creating one, and destroying the
        // context leaves that atlas to the library.
        m_context = ImGui::CreateContext(fonts.Atlas());
        ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        Frame();
        // Must come after Frame, which settles what is on screen, and before NewFrame, because
        // ImGui locks the atlas during a frame and it can't be rebuilt then.
        PrepareUi(world);
        ImGui::NewFrame();
        DrawUi(world);
        ImGui::Render();
        // The list stays filled after Render until the next NewFrame, which is why the tests can
        // still read its vertices.
        return *ImGui::GetBackgroundDrawList();
    }
    // Ends the life of the draw list that DrawFrame returned. Tests that never draw have no
    // context to destroy.
    void TearDown() override {
        if (m_context) {
            ImGui::DestroyContext(m_context);
        }
    }

private:
    ImGuiContext* m_context = nullptr;
};

TEST_F(FontTest, BakedAtlasCoversTheScriptsAndSymbolsTheGameShows) {
    const FontFiles files = SystemFonts();
    ExpectAllFaces(files);
    FontLibrary fonts;
    fonts.Load(files, world.GetLog());
    ASSERT_FALSE(fonts.UsesBuiltInFont());
    for (FontFace face : AllFaces) {
        // Resolve only notes that the size is wanted; Rebuild then bakes everything noted. The
        // second round of Resolve calls below therefore gets fonts of exactly 20 px.
        fonts.Resolve(face, 20.0f);
    }
    ASSERT_TRUE(fonts.Rebuild());
    const struct {
        const char* script;
        const char* sample;
    } samples[] = {
        {"Latin", "Kestrune Äöü ß ñ é"},
        {"Latin Extended-A", "ſ Ő ő Ł ł Č č Ğ ğ Ŧ"},
        {"Cyrillic", "Играть онлайн Ёё Її Ґґ"},
        {"Greek", "Καλημέρα κόσμε Ωω"},
        {"symbols",
         "× ÷ − → ← ↑ ↓ ↔ … — – • € ₽ £ ¥ ≤ ≥ ≠ № ✓ ✗ ° ©"},
    };
    for (FontFace face : AllFaces) {
        const ResolvedFont r = fonts.Resolve(face, 20.0f);
        ASSERT_NE(r.font, nullptr);
        EXPECT_EQ(r.bakedSize, 20.0f);
        EXPECT_FALSE(r.fakeBold || r.fakeItalic) << "every face has a file of its own";
        for (const auto& s : samples) {
            for (char32_t c : Decode(s.sample)) {
                // FindGlyph would return the replacement glyph for a missing character and hide
                // the gap; this variant returns null instead.
                EXPECT_NE(r.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << s.script << ": U+" << std::hex << static_cast<unsigned>(c) << " face "
                    << static_cast<int>(face);
            }
        }
        // Outside the baked ranges a glyph is missing, and the replacement character stands in.
        EXPECT_EQ(r.font->FindGlyphNoFallback(0x4E2D), nullptr);
        EXPECT_EQ(r.font->FallbackChar, 0xFFFD);
    }
}

// Where the ink of a glyph's top and bottom rows lies, in atlas pixels from the glyph's left edge.
struct Slant {
    float top = 0.0f, bottom = 0.0f;
};
// Measures slant from the baked pixels, not from font metadata, so it shows what is really drawn.
// The glyph's texture coordinates are fractions of the atlas; multiplied by its size and rounded
// with + 0.5 they become pixel bounds, with x1 and y1 exclusive. The atlas must already be built
// with this glyph in it.
Slant InkSlant(ImFontAtlas& atlas, const ImFontGlyph& g) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    const int x0 = static_cast<int>(g.U0 * static_cast<float>(w) + 0.5f);
    const int x1 = static_cast<int>(g.U1 * static_cast<float>(w) + 0.5f);
    const int y0 = static_cast<int>(g.V0 * static_cast<float>(h) + 0.5f);
    const int y1 = static_cast<int>(g.V1 * static_cast<float>(h) + 0.5f);
    // Mean x position in a row, weighted by coverage. Coverages of 0, 100 and 300 give (0 * 0 + 1
    // * 100 + 2 * 300) / 400 = 1.75. A row without ink returns 0 rather than dividing by zero.
    auto centre = [&](int y) {
        float sum = 0.0f, weight = 0.0f;
        for (int x = x0; x < x1; ++x) {
            const float a = pixels[y * w + x];
            sum += a * static_cast<float>(x - x0);
            weight += a;
        }
        return weight > 0.0f ? sum / weight : 0.0f;
    };
    // Reads one row in from each edge. For rows 10 to 39, y0 is 10 and y1 is 40, so rows 11 and 38
    // are taken.
    return Slant{centre(y0 + 1), centre(y1 - 2)};
}

TEST_F(FontTest, BoldAndItalicComeFromFacesOfTheirOwn) {
    FontLibrary fonts;
    fonts.Load(SystemFonts(), world.GetLog());
    for (FontFace face : AllFaces) {
        fonts.Resolve(face, 40.0f);
    }
    fonts.Rebuild();
    // The fonts are fetched after the rebuild, when each face has been baked at 40 px.
    const ImFont* regular = fonts.Resolve(FontFace::Regular, 40.0f).font;
    const ImFont* bold = fonts.Resolve(FontFace::Bold, 40.0f).font;
    const ImFont* italic = fonts.Resolve(FontFace::Italic, 40.0f).font;
    ASSERT_TRUE(regular && bold && italic);
    EXPECT_GT(bold->FindGlyph('m')->AdvanceX, regular->FindGlyph('m')->AdvanceX + 2.0f)
        << "the bold face has wider strokes";
    const Slant upright = InkSlant(*fonts.Atlas(), *regular->FindGlyph('l'));
    const Slant slanted = InkSlant(*fonts.Atlas(), *italic->FindGlyph('l'));
    // A straight stem has its ink at nearly the same x in both rows. When it leans right, the top
    // row's centre lies further right, so top minus bottom is positive.
    EXPECT_NEAR(upright.top, upright.bottom, 1.0f);
    EXPECT_GT(slanted.top - slanted.bottom, 4.0f) << "an oblique 'l' leans right";

    EXPECT_GT(fonts.Measure("Kestrune", 20, 0, FontFace::Bold).x,
              fonts.Measure("Kestrune", 20, 0, FontFace::Regular).x);
}

TEST_F(FontTest, StyledRunsAreBakedInTheirFacesAtTheScreensPixelSizes) {
    FontLibrary& fonts = InstallFonts(world);
    ASSERT_FALSE(fonts.UsesBuiltInFont());
    Object& label = Widget("Label", nullptr, 10, 10, 1000, 60);
    auto& text =
        label.AddComponent<Text>("plain <b>bold</b> <i>slanted</i> <size=30>big</size> <b><i>both</i></b>");
    text.SetFontSize(16);
    Frame();

    const struct {
        const char* text;
        bool bold, italic;
        float size;
    } expected[] = {
        {"plain ", false, false, 16}, {"bold", true, false, 16}, {"slanted", false, true, 16},
        {"big", false, false, 30},    {"both", true, true, 16},
    };
    // Checks each styled run at a given canvas scale: its style flags, its pixel size and the face
    // baked for it. It has to run after PrepareUi, since the exact baked size exists only then.
    // ASSERT_NE returns from this lambda, not from the test.
    auto check = [&](float scale) {
        const auto items = CollectDrawItems(world);
        for (const auto& e : expected) {
            SCOPED_TRACE(e.text);
            // Matches the whole text, so the space at the end of "plain " counts.
            const auto it = std::find_if(items.begin(), items.end(), [&](const DrawItem& i) {
                return i.kind == DrawItem::Kind::Text && i.text == e.text;
            });
            ASSERT_NE(it, items.end());
            EXPECT_EQ(it->bold, e.bold);
            EXPECT_EQ(it->italic, e.italic);
            EXPECT_FLOAT_EQ(it->fontSize, e.size * scale);
            const FontFace face = FaceOf(e.bold, e.italic);
            EXPECT_TRUE(Contains(fonts.BakedSizes(face), e.size * scale));
            // Asks only for a size that was just found baked, so it adds nothing new and the
            // PrepareUi call after the check can still return false.
            const ResolvedFont r = fonts.Resolve(face, it->fontSize);
            EXPECT_EQ(r.bakedSize, e.size * scale) << "drawn at the size it was baked: sharp";
            EXPECT_FALSE(r.fakeBold || r.fakeItalic);
        }
    };
    EXPECT_TRUE(PrepareUi(world)) << "the sizes on screen were not baked yet";
    check(1.0f);
    EXPECT_FALSE(PrepareUi(world)) << "nothing new: no rebuild";

    // A bigger window scales the canvas: the atlas is baked again at the new pixel sizes.
    auto& screen = world.ClassState<Screen>();
    // The scale goes from 1 to 1.5, so 16 px text becomes 24 and 30 px text becomes 45. The Frame
    // call lets the canvas take up the new size before PrepareUi collects what to bake.
    screen.width = 1920;
    screen.height = 1080;
    Frame();
    EXPECT_TRUE(PrepareUi(world));
    check(1.5f);
    EXPECT_FALSE(PrepareUi(world));
}

TEST_F(FontTest, PiecesOfTwoSizesShareTheBaseline) {
    Object& label = Widget("Label", nullptr, 10, 10, 600, 80);
    label.AddComponent<Text>("<size=40>Big</size> small").SetFontSize(16);
    // Leaves out the space, which layout emits as an item of its own, so "Big" comes first and
    // "small" second.
    auto pieces = [&] {
        std::vector<DrawItem> out;
        for (const DrawItem& i : CollectDrawItems(world)) {
            if (i.kind == DrawItem::Kind::Text && i.text != " ") {
                out.push_back(i);
            }
        }
        return out;
    };
    auto bottom = [](const DrawItem& i) { return i.rect.y + i.rect.height; };
    // Taken before InstallFonts, while the approximate metrics still apply; the same label is laid
    // out again afterwards with real ones.
    auto headless = pieces();
    ASSERT_EQ(headless.size(), 2u);
    EXPECT_FLOAT_EQ(bottom(headless[0]), bottom(headless[1])) << "headless metrics align bottoms";

    const float ascent = InstallFonts(world).AscentRatio();
    EXPECT_GT(ascent, 0.6f);
    EXPECT_LT(ascent, 0.95f);
    const auto drawn = pieces();
    ASSERT_EQ(drawn.size(), 2u);
    // The ascent ratio is the share of a piece's height above the baseline. With a ratio of 0.8
    // and pieces 50 and 20 high, the first has its baseline at 40. The second must start at 24 to
    // meet it (24 + 16) and ends at 44, above the first one's bottom at 50.
    auto baseline = [&](const DrawItem& i) { return i.rect.y + i.rect.height * ascent; };
    EXPECT_NEAR(baseline(drawn[0]), baseline(drawn[1]), 0.01f);
    EXPECT_LT(bottom(drawn[1]), bottom(drawn[0])) << "the small piece's descent is shorter";
}

TEST_F(FontTest, DrawnGlyphsComeFromTheFaceOfTheirRun) {
    FontLibrary& fonts = InstallFonts(world);
    Object& label = Widget("Label", nullptr, 10, 10, 600, 60);
    label.AddComponent<Text>("l<b>l</b><i>l</i><b><i>l</i></b>").SetFontSize(40);
    const ImDrawList* dl = &DrawFrame(fonts);
    // Four vertices for each of the four letters. A bold imitated by drawing the letter twice
    // would give more.
    ASSERT_EQ(dl->VtxBuffer.Size, 16) << "four glyph quads, none drawn twice";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ResolvedFont r = fonts.Resolve(AllFaces[i], 40.0f);
        ASSERT_EQ(r.bakedSize, 40.0f);
        const ImFontGlyph* g = r.font->FindGlyph('l');
        const ImDrawVert& topLeft = dl->VtxBuffer[i * 4];
        // Each face keeps its own 'l' at its own place in the shared atlas, so the texture
        // coordinates of the first vertex tell which face was drawn.
        EXPECT_FLOAT_EQ(topLeft.uv.x, g->U0);
        EXPECT_FLOAT_EQ(topLeft.uv.y, g->V0);
    }
}

TEST_F(FontTest, MeasurementUsesTheFacesOnceTheFontsAreInstalled) {
    Object& a = Widget("A", nullptr, 0, 0, 100, 20);
    a.AddComponent<Text>("Wide words");
    Object& b = Widget("B", nullptr, 0, 0, 100, 20);
    b.AddComponent<Text>("<b>Wide words</b>");
    Object& c = Widget("C", nullptr, 0, 0, 100, 20);
    c.AddComponent<Text>("<size=28>Wide words</size>");
    // Headless: one width per character whatever the face, but markup sizes count.
    EXPECT_FLOAT_EQ(detail::PreferredWidthOf(a), detail::PreferredWidthOf(b));
    // The markup asks for 28 px, twice the default of 14 that the measurement below uses.
    EXPECT_FLOAT_EQ(detail::PreferredWidthOf(c), detail::PreferredWidthOf(a) * 2.0f);
    // Two characters of 13 px each make 26, and 4 px of padding on both sides bring it to 34.
    EXPECT_FLOAT_EQ(GetGui(world).CalcSize(GuiStyle{}, "<size=26>ab</size>").x, 26.0f + 2 * 4.0f);

    const FontLibrary& fonts = InstallFonts(world);
    const float regular = detail::PreferredWidthOf(a);
    EXPECT_NEAR(regular, fonts.Measure("Wide words", 14, 0, FontFace::Regular).x, 0.01f);
    EXPECT_GT(detail::PreferredWidthOf(b), regular) << "bold is measured in the bold face";
    // Widths from real glyphs need not double exactly between sizes, so this allows a pixel where
    // the headless check above is exact.
    EXPECT_NEAR(detail::PreferredWidthOf(c), regular * 2.0f, 1.0f);
    EXPECT_EQ(GetUi(world).MeasureText("Привет", 20), fonts.Measure("Привет", 20, 0, FontFace::Regular));
    EXPECT_NE(GetUi(world).MeasureText("Привет", 20), ApproximateTextSize("Привет", 20, 0));
}

TEST_F(FontTest, AtlasStaysBoundedWhateverSizesTheTextsAsk) {
    FontLibrary fonts;
    fonts.Load(SystemFonts(), world.GetLog());
    // Sizes at both extremes: the huge one is cut to LargestBakedSize, and the one that is not a
    // number ends up at SmallestBakedSize. Each face also holds BaseSize without being asked, and
    // BakedSizes lists in ascending order, so back() is the largest.
    fonts.Resolve(FontFace::Regular, 100000.0f);
    fonts.Resolve(FontFace::Bold, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(fonts.Rebuild());
    EXPECT_EQ(fonts.BakedSizes(FontFace::Regular).back(), FontLibrary::LargestBakedSize);
    EXPECT_EQ(fonts.BakedSizes(FontFace::Bold),
              (std::vector<float>{FontLibrary::SmallestBakedSize, FontLibrary::BaseSize}));
    const ResolvedFont huge = fonts.Resolve(FontFace::Regular, 100000.0f);
    EXPECT_EQ(huge.bakedSize, FontLibrary::LargestBakedSize) << "drawn scaled from the largest baked size";

    // Asks for twice as many different sizes as may be baked. The limit counts all faces together,
    // so the sum over the faces has to come out at exactly MaxBaked.
    for (int px = 10; px < 10 + 2 * static_cast<int>(FontLibrary::MaxBaked); ++px) {
        fonts.Resolve(FontFace::Regular, static_cast<float>(px));
    }
    fonts.Rebuild();
    std::size_t baked = 0;
    for (FontFace face : AllFaces) {
        baked += fonts.BakedSizes(face).size();
    }
    EXPECT_EQ(baked, FontLibrary::MaxBaked);
    EXPECT_LE(fonts.AtlasHeight(), 8192);

    // Sizes no text asks for any more leave at the next rebuild.
    for (int frame = 0; frame <= FontLibrary::UnusedFrames; ++frame) {
        fonts.Resolve(FontFace::Regular, 14.0f);
        fonts.Rebuild();
    }
    // A size that is not baked yet gives Rebuild something to do, and the stale sizes are gone
    // after it.
    fonts.Resolve(FontFace::Italic, 14.0f);
    ASSERT_TRUE(fonts.Rebuild());
    const std::vector<float> kept{FontLibrary::BaseSize, 14.0f};
    EXPECT_EQ(fonts.BakedSizes(FontFace::Regular), kept);
    EXPECT_EQ(fonts.BakedSizes(FontFace::Italic), kept);
    // Nothing asked for bold again, so its smallest size is gone, but BaseSize stays.
    EXPECT_EQ(fonts.BakedSizes(FontFace::Bold), std::vector<float>{FontLibrary::BaseSize});
}

TEST_F(FontTest, OverrideDirectoryComesFirstAndMissingFacesAreImitated) {
    const FontFiles system = SystemFonts();
    ExpectAllFaces(system);
    const auto dir = engine::test::TempDir("fonts");
    // Only the regular face is copied, which leaves the other three to be found elsewhere or
    // imitated.
    std::filesystem::copy_file(system.Of(FontFace::Regular), dir / "DejaVuSans.ttf");

    const FontFiles found = FindFontFiles(dir.string(), SystemFontDirectories());
    EXPECT_EQ(found.Of(FontFace::Regular), (dir / "DejaVuSans.ttf").string());
    EXPECT_EQ(found.Of(FontFace::Bold), system.Of(FontFace::Bold)) << "other faces from the system";

    // With no system directories to search, the copied file is the only face found.
    const FontFiles only = FindFontFiles(dir.string(), {});
    // Capturing has to start before Load, which logs the warning.
    auto capture = world.GetLog().Capture();
    FontLibrary fonts;
    fonts.Load(only, world.GetLog());
    EXPECT_FALSE(fonts.UsesBuiltInFont());
    EXPECT_TRUE(capture->Contains(LogLevel::Warning, "No bold font face"));
    const struct {
        FontFace face;
        bool fakeBold, fakeItalic;
    } cases[] = {{FontFace::Regular, false, false},
                 {FontFace::Bold, true, false},
                 {FontFace::Italic, false, true},
                 {FontFace::BoldItalic, true, true}};
    const ImFont* regular = fonts.Resolve(FontFace::Regular, 13.0f).font;
    for (const auto& c : cases) {
        const ResolvedFont r = fonts.Resolve(c.face, 13.0f);
        // The same ImFont stands in for each face; only the flags tell the drawing code which
        // style to imitate. All cases use 13 px, so the pointers can be compared.
        EXPECT_EQ(r.font, regular);
        EXPECT_EQ(r.fakeBold, c.fakeBold);
        EXPECT_EQ(r.fakeItalic, c.fakeItalic);
    }
    EXPECT_NE(regular->FindGlyphNoFallback(0x044F), nullptr) << "Cyrillic from the copied file";
}

TEST_F(FontTest, WithoutUsableFontFilesTheBuiltInFontDrawsAndNothingBreaks) {
    const auto empty = engine::test::TempDir("none");
    const FontFiles none = FindFontFiles(empty.string(), {empty.string()});
    for (FontFace face : AllFaces) {
        EXPECT_TRUE(none.Of(face).empty());
    }
    const auto junkDir = engine::test::TempDir("junk");
    // The lookup goes by file name and finds this file; it is the content that Load turns down.
    std::ofstream(junkDir / "DejaVuSans.ttf") << "<html>not found</html>";
    const FontFiles junk = FindFontFiles(junkDir.string(), {});
    ASSERT_FALSE(junk.Of(FontFace::Regular).empty());

    const struct {
        const char* name;
        // A reference, so none and junk must outlive the table.
        const FontFiles& files;
        const char* logged;
    } cases[] = {{"no files", none, "No UI font found"}, {"not a font", junk, "not a TrueType file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = world.GetLog().Capture();
        FontLibrary fonts;
        fonts.Load(c.files, world.GetLog());
        EXPECT_TRUE(fonts.UsesBuiltInFont());
        EXPECT_TRUE(capture->Contains(c.logged));
        EXPECT_TRUE(capture->Contains(LogLevel::Error, "built-in font"));
        const ResolvedFont r = fonts.Resolve(FontFace::BoldItalic, 30.0f);
        ASSERT_NE(r.font, nullptr);
        EXPECT_TRUE(r.fakeBold && r.fakeItalic);
        EXPECT_NE(r.font->FindGlyphNoFallback('A'), nullptr);
        // The 30 px asked for above doesn't count as a new size here, unlike with TrueType faces.
        EXPECT_FALSE(fonts.Rebuild()) << "one bitmap font, scaled";
        EXPECT_GT(fonts.Measure("Hello", 26, 0, FontFace::Regular).x, 0.0f);
    }

    // Drawn in an ImGui frame: the imitated italic leans right (top vertices shifted past the bottom ones).
    FontLibrary& installed = world.SetService<FontLibrary>(std::make_unique<FontLibrary>());
    installed.Load(none, world.GetLog());
    Object& label = Widget("Label", nullptr, 10, 10, 400, 60);
    label.AddComponent<Text>("<i>l</i>").SetFontSize(40);
    const ImDrawList* dl = &DrawFrame(installed);
    ASSERT_EQ(dl->VtxBuffer.Size, 4) << "one glyph quad";
    // Vertices go top-left, top-right, bottom-right, bottom-left.
    EXPECT_GT(dl->VtxBuffer[0].pos.x - dl->VtxBuffer[3].pos.x, 3.0f);
}

}  // namespace
}  // namespace engine::ui::test
