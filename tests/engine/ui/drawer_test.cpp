// drawer_test.cpp -- text layout into draw items, and DrawUi inside a bare ImGui context.
#include <imgui.h>

#include "engine/ui/draw_list.h"
#include "engine/ui/ui_drawer.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

class DrawerTest : public UiFixture {};

TEST_F(DrawerTest, TextWrapsAlignsAndKeepsRunStyles) {
    const TextMeasurer measure = ApproximateTextSize;  // 10 px per character at size 20, lines of 24 px
    const auto runs = ParseRichText("aaa <color=red>bbb</color> cc");
    // "aaa " takes 40 px and "bbb" 30 more, which ends at 70 of the 75 px. The two letters of "cc"
    // need 20 px, so they start the second line at x 0, y 24.
    auto items = LayoutText(runs, Rect{0, 0, 75, 100}, 20, Color{1, 1, 1, 1}, false, TextAnchor::UpperLeft,
                            true, measure);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "aaa ");
    EXPECT_EQ(items[1].text, "bbb");
    EXPECT_EQ(items[1].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(items[1].rect.x, 40);
    EXPECT_EQ(items[2].text, " ");
    EXPECT_EQ(items[3].text, "cc");
    EXPECT_EQ(items[3].rect, (Rect{0, 24, 20, 24})) << "80 px would pass the 75 px width: a new line";
}

TEST_F(DrawerTest, AlignmentCentresLines) {
    const TextMeasurer measure = ApproximateTextSize;
    std::vector<TextRun> runs(1);
    runs[0].text = "ab\ncdef";
    // The newline alone makes two lines of 24 px, 48 in all, so the block starts at (100 - 48) / 2
    // = 26 and the second line at 50. Each line is centred by its own width: 20 px starts at 40,
    // 40 px at 30.
    const auto items =
        LayoutText(runs, Rect{0, 0, 100, 100}, 20, Color{}, false, TextAnchor::MiddleCenter, false, measure);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].rect, (Rect{40, 26, 20, 24}));
    EXPECT_EQ(items[1].rect, (Rect{30, 50, 40, 24}));
}

TEST_F(DrawerTest, DrawUiInABareImGuiContextProducesDrawCommands) {
    Object& panel = Widget("Panel", nullptr, 10, 10, 400, 300);
    panel.AddComponent<Image>().SetColor(Color{0.2f, 0.2f, 0.2f, 1});
    auto& view = panel.AddComponent<ScrollRect>();
    // Twice as high as the panel around it, so the scroll view has something to clip.
    Object& content = Widget("Content", &panel, 0, 0, 400, 600);
    view.SetContent(content.GetComponent<RectTransform>());
    Object& label = Widget("Label", &content, 10, 10, 200, 40);
    label.AddComponent<Text>("<b>Hello</b> <color=#57D957>world</color>").SetFontSize(24);
    Add<Toggle>("Toggle", 10, 60, 30, 30, &content).SetIsOn(true);
    Add<Slider>("Slider", 10, 100, 200, 20, &content).SetValue(0.5f);
    auto& field = Add<InputField>("Field", 10, 130, 200, 30, &content);
    field.SetPlaceholder("Name");
    ASSERT_TRUE(field.ActivateInputField());
    // The number 7 is the texture handle that the draw commands are searched for below.
    GetUi(world).RegisterSprite("icon", 7);
    Add<Button>("Icon", 10, 170, 64, 64, &content);
    world.FindByPath("Canvas/Panel/Content/Icon")->GetComponent<Image>()->SetSprite("icon");
    Frame();
    // Recorded after Frame, since the next frame would drop the command before DrawUi could show
    // it.
    GetGui(world).Box(Rect{500, 500, 100, 30}, "tag");

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which has to exist before NewFrame when no
    // renderer backend does it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        DrawUi(world);
        ImGui::Render();
    }
    // Holds the result of the last Render, so the counts below are for the second frame alone.
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    int commands = 0;
    int texturedWith7 = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
            ++commands;
            // Adds 1 for each command that draws with the icon's texture; exactly one is expected,
            // as a single image uses it.
            texturedWith7 += cmd.TextureId == reinterpret_cast<ImTextureID>(std::uintptr_t{7});
        }
    }
    EXPECT_GT(data->TotalVtxCount, 100) << "rects, a check mark, a knob and glyphs";
    EXPECT_GE(commands, 3) << "clip rect and a texture change split the draw list";
    EXPECT_EQ(texturedWith7, 1);
    // From now on text is measured with ImGui's own font.
    EXPECT_NE(GetUi(world).MeasureText("Hello", 13), ApproximateTextSize("Hello", 13, 0));
    // The draw data belongs to the context, so the checks that read it must come before this call.
    ImGui::DestroyContext(context);
    EXPECT_EQ(GetUi(world).MeasureText("Hello", 13), ApproximateTextSize("Hello", 13, 0))
        << "without a context the headless metrics return";
}

}  // namespace
}  // namespace engine::ui::test
