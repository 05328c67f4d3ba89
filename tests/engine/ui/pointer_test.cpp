// pointer_test.cpp -- mouse and touch reaching widgets through the input layer: hit order, gating, drags.
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::test {
namespace {

// Adds one click counter shared by every button made through CountingButton, so a test with
// several buttons sees the total and not which one fired.
class PointerTest : public UiFixture {
protected:
    int clicks = 0;
    Button& CountingButton(const std::string& name, float x, float y, Object* parent = nullptr) {
        // Buttons are 100 by 40 from the given corner, so one at (100, 100) reaches to (200, 140)
        // and the point (150, 120) used in most tests is its centre.
        auto& b = Add<Button>(name, x, y, 100, 40, parent);
        b.OnClick().Subscribe([this] { ++clicks; });
        return b;
    }
};

TEST_F(PointerTest, MouseClickPressesAndReleasesAButton) {
    auto& button = CountingButton("Ok", 100, 100);
    std::vector<std::string> events;
    button.OnPressed().Subscribe([&] { events.push_back("pressed"); });
    button.OnReleased().Subscribe([&] { events.push_back("released"); });
    MouseDown(Vec2{150, 120});
    EXPECT_TRUE(button.IsPressed());
    EXPECT_EQ(button.CurrentTint(), button.Colors().pressedColor);
    EXPECT_TRUE(GetUi(world).IsPointerOverUi());
    MouseUp(Vec2{150, 120});
    EXPECT_EQ(clicks, 1);
    // Checks the order as well as that each event fires exactly once per click.
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released"}));
    MouseClick(Vec2{50, 50});  // beside it
    EXPECT_EQ(clicks, 1);
}

// A click needs the release over the button too; the press alone counts for nothing once the
// pointer has left.
TEST_F(PointerTest, ReleasingOutsideIsNoClick) {
    CountingButton("Ok", 100, 100);
    MouseDown(Vec2{150, 120});
    MouseMove(Vec2{400, 400});
    MouseUp(Vec2{400, 400});
    EXPECT_EQ(clicks, 0);
}

TEST_F(PointerTest, HiddenDisabledAndPassThroughWidgetsTakeNoClicks) {
    Object& panel = Widget("Panel", nullptr, 0, 0, 600, 600);
    auto& button = CountingButton("Ok", 100, 100, &panel);
    // Each case makes the button unusable in one way and then undoes it for the next. The last
    // case must stay last: its reset destroys the panel and the button with it, after which
    // neither reference may be used.
    struct Case {
        const char* name;
        std::function<void()> set, reset;
        int clicks;
    } cases[] = {
        {"usable", [] {}, [] {}, 1},
        {"hidden", [&] { button.GetObject().SetActive(false); }, [&] { button.GetObject().SetActive(true); },
         0},
        {"parent hidden", [&] { panel.SetActive(false); }, [&] { panel.SetActive(true); }, 0},
        {"not interactable", [&] { button.SetInteractable(false); }, [&] { button.SetInteractable(true); },
         0},
        {"group not interactable", [&] { panel.AddComponent<CanvasGroup>().SetInteractable(false); },
         [&] { world.DestroyImmediate(panel); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and would otherwise carry the first case's click into
        // the later ones.
        clicks = 0;
        c.set();
        MouseClick(Vec2{150, 120});
        EXPECT_EQ(clicks, c.clicks);
        c.reset();
    }
}

TEST_F(PointerTest, TopmostWidgetWinsAndGroupsCanLetPointersThrough) {
    auto& below = CountingButton("Below", 100, 100);
    // Counts clicks on the button of the second canvas further down, not on the overlay.
    int overlayClicks = 0;
    // Created after the button under the same canvas, so it lies on top of it and covers the whole
    // screen.
    Object& overlay = Widget("Overlay", nullptr, 0, 0, 1280, 720);
    overlay.AddComponent<Image>().SetColor(Color{0, 0, 0, 0.5f});  // a loading overlay swallows pointers
    MouseClick(Vec2{150, 120});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(GetUi(world).Raycast(Vec2{150, 120}).object, &overlay);

    // With raycasts not blocked the overlay is still drawn but skipped by the hit test, so the
    // same point now reaches the button.
    overlay.AddComponent<CanvasGroup>().SetBlocksRaycasts(false);
    MouseClick(Vec2{150, 120});
    EXPECT_EQ(clicks, 1);

    // A canvas with a higher sort order is on top of this one, whatever the creation order.
    Object& top = world.CreateObject("Top");
    top.AddComponent<Canvas>().SetSortOrder(5);
    Object& topButton = world.CreateObject("B", &top.GetTransform());
    // Fills its canvas, so the point tested hits this button as well as the one below.
    topButton.AddComponent<RectTransform>().Stretch();
    topButton.AddComponent<Button>().OnClick().Subscribe([&] { ++overlayClicks; });
    MouseClick(Vec2{150, 120});
    EXPECT_EQ(overlayClicks, 1);
    // Only the topmost widget gets the click; the lower button's count stays as it was.
    EXPECT_EQ(clicks, 1);
    // The new order must count at the next click, putting the second canvas beneath the first
    // again.
    top.GetComponent<Canvas>()->SetSortOrder(-5);
    MouseClick(Vec2{150, 120});
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(&below.GetObject(), GetUi(world).Raycast(Vec2{150, 120}).object);
}

TEST_F(PointerTest, DraggingAListScrollsItAndCancelsTheRowClick) {
    Object& view = Widget("View", nullptr, 0, 0, 300, 200);
    view.AddComponent<Image>();
    auto& scroll = view.AddComponent<ScrollRect>();
    // Without this the content would glide on after the release and the exact position below would
    // not hold.
    scroll.SetInertia(false);
    Object& content = Widget("Content", &view, 0, 0, 300, 400);
    scroll.SetContent(content.GetComponent<RectTransform>());
    auto& row = CountingButton("Row", 0, 0, &content);
    MouseDown(Vec2{50, 150});  // outside the row: only the view
    MouseMove(Vec2{50, 100});
    MouseUp(Vec2{50, 100});
    // The pointer moved up by 50, and the content follows it one to one, to -50.
    EXPECT_FLOAT_EQ(CanvasRectOf(content).y, -50);

    // The row now spans -50 to -10, so a press at y 20 misses it.
    MouseDown(Vec2{50, 20});  // the row moved up with the content: this is the view
    EXPECT_FALSE(row.IsPressed());
    MouseUp(Vec2{50, 20});
    // Back at the top, the row covers 0 to 40 again and the same press hits it.
    scroll.SetVerticalNormalizedPosition(1.0f);
    MouseDown(Vec2{50, 20});
    EXPECT_TRUE(row.IsPressed());
    MouseMove(Vec2{50, 15});
    EXPECT_TRUE(row.IsPressed()) << "within the drag threshold";
    // Now 50 away from the press, which is past the threshold: the view takes over the drag and
    // the row loses its press, so the release cannot click it.
    MouseMove(Vec2{50, -30});
    EXPECT_FALSE(row.IsPressed()) << "the view took the pointer";
    MouseUp(Vec2{50, -30});
    EXPECT_EQ(clicks, 0);
    // Checks only that the content moved and did not reach the bottom, so the test does not depend
    // on the exact size of the threshold.
    EXPECT_GT(scroll.VerticalNormalizedPosition(), 0.0f);
    EXPECT_LT(scroll.VerticalNormalizedPosition(), 1.0f);
}

TEST_F(PointerTest, ClippedContentOutsideTheViewIsNotHit) {
    Object& view = Widget("View", nullptr, 0, 0, 300, 100);
    auto& scroll = view.AddComponent<ScrollRect>();
    Object& content = Widget("Content", &view, 0, 0, 300, 400);
    scroll.SetContent(content.GetComponent<RectTransform>());
    // The button spans y 200 to 240 while the view ends at 100, so the click at 220 is inside the
    // button's rect but outside the clipping view.
    CountingButton("Far", 0, 200, &content);  // below the visible part
    MouseClick(Vec2{50, 220});
    EXPECT_EQ(clicks, 0);
}

TEST_F(PointerTest, InertiaCarriesOnAndStopMovementEndsIt) {
    Object& view = Widget("View", nullptr, 0, 0, 300, 200);
    auto& scroll = view.AddComponent<ScrollRect>();
    // 2000 high in a view of 200 leaves 1800 to travel, so the glide cannot be cut short by the
    // end of the content.
    Object& content = Widget("Content", &view, 0, 0, 300, 2000);
    scroll.SetContent(content.GetComponent<RectTransform>());
    MouseDown(Vec2{50, 150});
    MouseMove(Vec2{50, 120});
    MouseMove(Vec2{50, 90});
    MouseUp(Vec2{50, 90});
    // Taken after the release, so any further movement comes from inertia and not from the drag.
    const float released = CanvasRectOf(content).y;
    Frame();
    EXPECT_LT(CanvasRectOf(content).y, released) << "still moving up";
    scroll.StopMovement();
    // Read after stopping, so the next frame must leave the content exactly here.
    const float stopped = CanvasRectOf(content).y;
    Frame();
    EXPECT_FLOAT_EQ(CanvasRectOf(content).y, stopped);
}

TEST_F(PointerTest, SliderFollowsTheDrag) {
    auto& slider = Add<Slider>("S", 100, 100, 200, 20);
    slider.SetRange(0, 10);
    slider.SetWholeNumbers(true);
    MouseDown(Vec2{150, 110});
    EXPECT_FLOAT_EQ(slider.Value(), 3);  // 50/200 of 10 = 2.5 rounds to 3
    // The pointer is far past the slider's right end at 300, yet the drag still belongs to the
    // slider and the value is held at the maximum.
    MouseMove(Vec2{500, 110});
    EXPECT_FLOAT_EQ(slider.Value(), 10);
    MouseUp(Vec2{500, 110});
}

TEST_F(PointerTest, TypingIntoAFocusedFieldThroughTheInputLayer) {
    auto& field = Add<InputField>("Chat", 0, 600, 400, 40);
    std::vector<std::string> submitted;
    field.OnSubmit().Subscribe([&](const std::string& t) { submitted.push_back(t); });
    MouseClick(Vec2{10, 610});
    ASSERT_TRUE(field.IsFocused());
    Input& input = GetInput(world);
    // Text and keys are queued in the input layer and reach the focused field only when a frame
    // runs.
    input.FeedText("hi there");
    Frame();
    input.FeedKey(Key::Backspace, true);
    Frame();
    input.FeedKey(Key::Backspace, false);
    input.FeedKey(Key::Return, true);
    Frame();
    input.FeedKey(Key::Return, false);
    // The backspace removed the last letter before Return submitted the text, and Return also took
    // the focus away.
    EXPECT_EQ(submitted, (std::vector<std::string>{"hi ther"}));
    EXPECT_FALSE(field.IsFocused());

    // The field keeps its submitted text, so this edit starts from "hi ther".
    MouseClick(Vec2{10, 610});
    input.FeedText("!!");
    // The text and Escape arrive in the same frame. Canceling restores what the field held when
    // the edit began, so "!!" is lost.
    input.FeedKey(Key::Escape, true);
    Frame();
    EXPECT_EQ(field.GetText(), "hi ther");
    EXPECT_TRUE(field.WasCanceled());
    input.FeedKey(Key::Escape, false);

    MouseClick(Vec2{10, 610});
    // The point is over no widget, which is enough to take the focus away and end the edit as a
    // deselect.
    MouseClick(Vec2{900, 100});  // a press elsewhere ends the edit
    EXPECT_EQ(field.LastEndReason(), EndEditReason::Deselect);
}

// Each touch id keeps its own pressed widget, so what one finger does must not affect the other's
// button.
TEST_F(PointerTest, TwoFingersPressTwoButtonsAtOnce) {
    auto& a = CountingButton("A", 0, 0);
    auto& b = CountingButton("B", 200, 0);
    Input& input = GetInput(world);
    input.FeedTouch(1, TouchPhase::Began, Vec2{10, 10});
    input.FeedTouch(2, TouchPhase::Began, Vec2{210, 10});
    Frame();
    EXPECT_TRUE(a.IsPressed());
    EXPECT_TRUE(b.IsPressed());
    // Ends over the button it began on, so this counts as a click on A while B stays pressed.
    input.FeedTouch(1, TouchPhase::Ended, Vec2{10, 10});
    Frame();
    EXPECT_FALSE(a.IsPressed());
    EXPECT_TRUE(b.IsPressed());
    // Canceling over the button frees it like a release but gives no click, so the count stays at
    // the one from A.
    input.FeedTouch(2, TouchPhase::Canceled, Vec2{210, 10});
    Frame();
    EXPECT_FALSE(b.IsPressed());
    EXPECT_EQ(clicks, 1) << "a canceled touch is no click";
}

}  // namespace
}  // namespace engine::ui::test
