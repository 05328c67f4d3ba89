// canvas_order_test.cpp -- the canvases drawn and hit tested: live root canvases by sort order, then
// creation order, following enabling and activity.
#include <string>
#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

using CanvasOrderTest = UiFixture;

// Keeps the order of the list, so one comparison checks both which canvases are listed and how
// they are sorted.
std::vector<std::string> Names(const std::vector<Canvas*>& canvases) {
    std::vector<std::string> out;
    for (const Canvas* c : canvases) {
        out.push_back(c->GetObject().Name());
    }
    return out;
}

TEST_F(CanvasOrderTest, RootCanvasesBySortOrderThenCreationFollowingEnabling) {
    Canvas& hud = world.CreateObject("Hud").AddComponent<Canvas>();
    Canvas& popup = world.CreateObject("Popup").AddComponent<Canvas>();
    popup.SetSortOrder(10);
    Canvas& back = world.CreateObject("Back").AddComponent<Canvas>();
    back.SetSortOrder(-1);
    Object& nested = world.CreateObject("Nested", &hud.GetTransform());
    nested.AddComponent<Canvas>();  // part of the hud, never a canvas of its own
    UiSystem& ui = GetUi(world);
    // Back has -1 and comes first although it was created last of the roots. The fixture's own
    // Canvas and Hud leave their sort order alone, so creation order decides between them, and
    // Popup with 10 ends the list.
    EXPECT_EQ(Names(ui.CanvasesInDrawOrder()), (std::vector<std::string>{"Back", "Canvas", "Hud", "Popup"}));

    canvas.SetEnabled(false);
    // One canvas goes by its component, the other by its object; either is enough to leave the
    // list.
    hud.GetObject().SetActive(false);
    EXPECT_EQ(Names(ui.CanvasesInDrawOrder()), (std::vector<std::string>{"Back", "Popup"}));
    hud.GetObject().SetActive(true);
    canvas.SetEnabled(true);
    EXPECT_EQ(Names(ui.CanvasesInDrawOrder()), (std::vector<std::string>{"Back", "Canvas", "Hud", "Popup"}));

    world.Destroy(popup.GetObject());
    // Checked before the next frame, because a destroyed canvas must drop out at once.
    EXPECT_EQ(Names(ui.CanvasesInDrawOrder()), (std::vector<std::string>{"Back", "Canvas", "Hud"}));
    Frame();
    EXPECT_EQ(Names(ui.CanvasesInDrawOrder()), (std::vector<std::string>{"Back", "Canvas", "Hud"}));
}

TEST_F(CanvasOrderTest, ReenabledCanvasTakesPointersAgain) {
    Button& button = Add<Button>("Button", 10, 10, 100, 40);
    int clicks = 0;
    button.OnClick().Subscribe([&] { ++clicks; });
    canvas.SetEnabled(false);
    MouseClick(Vec2{50, 30});
    EXPECT_EQ(clicks, 0);
    canvas.SetEnabled(true);
    MouseClick(Vec2{50, 30});
    // The point lies inside the button (x 10 to 110, y 10 to 50). A count of exactly 1 also shows
    // that the earlier click was not kept and delivered late.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace engine::ui::test
