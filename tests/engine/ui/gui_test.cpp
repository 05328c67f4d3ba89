// gui_test.cpp -- immediate-mode commands recorded in OnGui, tinted, measured, and dropped the next frame.
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

// Draws a name tag the way the room's tags do: a box sized to the name, a health frame, a faded tint.
class Tag : public Component {
public:
    std::string name = "Player";
    float fade = 1.0f;
    bool draw = true;

protected:
    void OnGui() override {
        if (!draw) {
            return;
        }
        Gui& gui = GetGui(GetWorld());
        GuiStyle style;
        style.fontSize = 720 / 35;
        Vec2 size = gui.CalcSize(style, name);
        size.x = std::max(size.x, 4 * size.y);
        gui.SetColor(Color{1, 1, 1, fade});
        gui.Box(Rect{640 - size.x / 2, 300 - size.y - 5, size.x, size.y}, name, style);
        gui.SetColor(Color{1, 1, 1, 1});
        gui.Box(Rect{640 - size.x / 2, 300 - 2 * size.y + 5, size.x, size.y / 2}, "", style);
        gui.DrawTexture(Rect{592, 76, 96, 96}, 42);
        gui.DrawTexture(Rect{592, 76, 96, 96}, 0);  // no texture: nothing
    }
};

class GuiTest : public UiFixture {};

TEST_F(GuiTest, CommandsOfAFrameAreKeptUntilTheNextFrame) {
    Object& o = world.CreateObject("Character");
    auto& tag = o.AddComponent<Tag>();
    tag.fade = 0.25f;
    Frame();
    const auto& cmds = GetGui(world).Commands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].kind, GuiCommand::Kind::Box);
    EXPECT_EQ(cmds[0].text, "Player");
    EXPECT_FLOAT_EQ(cmds[0].tint.a, 0.25f);
    EXPECT_FLOAT_EQ(cmds[1].tint.a, 1.0f);
    EXPECT_EQ(cmds[2].kind, GuiCommand::Kind::Texture);
    EXPECT_EQ(cmds[2].texture, 42u);
    // Headless metrics: 20 px font, 6 letters of 10 px, 24 px high, 4 px padding each side: 68 < 4h.
    const Vec2 size = GetGui(world).CalcSize(cmds[0].style, "Player");
    EXPECT_EQ(size, (Vec2{68, 28}));
    EXPECT_FLOAT_EQ(cmds[0].rect.width, 4 * 28);

    tag.draw = false;
    Frame();
    EXPECT_TRUE(GetGui(world).Commands().empty());
    EXPECT_EQ(GetGui(world).GetColor(), (Color{1, 1, 1, 1})) << "the tint resets each frame";
}

TEST_F(GuiTest, BoxesBecomeTintedDrawItemsBeforeTheCanvases) {
    Add<Button>("Hud", 0, 0, 50, 50);
    Object& o = world.CreateObject("Character");
    o.AddComponent<Tag>().fade = 0.5f;
    Frame();
    const auto items = CollectDrawItems(world);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().kind, DrawItem::Kind::FilledRect);
    EXPECT_EQ(items.front().source, nullptr);
    EXPECT_FLOAT_EQ(items.front().color.a, GuiStyle{}.background.a * 0.5f);
    const auto text = std::find_if(items.begin(), items.end(),
                                   [](const DrawItem& i) { return i.kind == DrawItem::Kind::Text; });
    ASSERT_NE(text, items.end());
    EXPECT_EQ(text->text, "Player");
    EXPECT_FLOAT_EQ(text->color.a, 0.5f);
    EXPECT_NE(items.back().source, nullptr) << "canvas widgets draw last, over the tags";
}

}  // namespace
}  // namespace engine::ui::test
