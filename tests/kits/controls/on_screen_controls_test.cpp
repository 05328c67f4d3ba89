// on_screen_controls_test.cpp -- the joystick, look area and hold buttons feeding the virtual axes and
// buttons through real pointer input.
#include <gtest/gtest.h>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "kits/controls/on_screen_controls.h"
#include "tests/engine/core/test_world.h"

namespace controls {
namespace {

using engine::Vec2;
namespace ui = engine::ui;

// Feeds touches, mouse clicks and keys into the input system and reads back the axes and buttons
// that the on-screen controls drive. Fed events are read after Frame has stepped the world, so
// each change is fed first, stepped, then checked. The members are built in the order they are
// declared: the world, the controls in it, then the input reference taken from it.
class ControlsTest : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};
    engine::Object& root = CreateOnScreenControls(world);
    engine::Input& input = engine::GetInput(world);

    void Frame() { world.Step(1.0f / 60.0f); }
    Vec2 CentreOf(const char* path) {
        return world.FindByPath(path)->GetComponent<ui::RectTransform>()->ScreenRect().Center();
    }
};

TEST_F(ControlsTest, JoystickDragFeedsHorizontalAndVertical) {
    auto* stick = world.FindByPath("Controls/Joystick")->GetComponent<Joystick>();
    ASSERT_NE(stick, nullptr);
    const Vec2 c = CentreOf("Controls/Joystick");
    const float r = stick->Radius();
    EXPECT_FLOAT_EQ(r, 110.0f);
    // Offsets are divided by the radius of 110 and y is turned over: (-33, -44) gives -0.3 across
    // and 0.4 up. Past the rim the length is cut to the radius, so 500 down reads -1.
    struct Case {
        const char* name;
        Vec2 offset;  // screen pixels from the centre, y down
        float h, v;
    } cases[] = {{"half right", {55, 0}, 0.5f, 0.0f},
                 {"full up", {0, -110}, 0.0f, 1.0f},
                 {"beyond the rim is clamped", {0, 500}, 0.0f, -1.0f},
                 {"diagonal", {-33, -44}, -0.3f, 0.4f}};
    // The same finger id runs through to Ended, so the moves below belong to this press.
    input.FeedTouch(3, engine::TouchPhase::Began, c);
    Frame();
    EXPECT_TRUE(stick->IsHeld());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        input.FeedTouch(3, engine::TouchPhase::Moved, c + k.offset);
        Frame();
        EXPECT_NEAR(input.GetAxis("Horizontal"), k.h, 1e-4f);
        EXPECT_NEAR(input.GetAxisRaw("Vertical"), k.v, 1e-4f);
    }
    const auto* knob = world.FindByPath("Controls/Joystick/Knob")->GetComponent<ui::RectTransform>();
    // The knob still sits where the last case, the diagonal, left it.
    EXPECT_NEAR(knob->AnchoredPosition().x, -33, 1e-3f);
    input.FeedTouch(3, engine::TouchPhase::Ended, c);
    Frame();
    EXPECT_FALSE(stick->IsHeld());
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), 0.0f);
    EXPECT_EQ(knob->AnchoredPosition(), Vec2{0.0f});
    input.FeedKey(engine::Key::D, true);
    Frame();
    EXPECT_GT(input.GetAxis("Horizontal"), 0.0f) << "keys drive the axis again once the stick is let go";
}

TEST_F(ControlsTest, ButtonsHoldTheirVirtualButtonsWhileTouched) {
    const Vec2 jump = CentreOf("Controls/Jump");
    input.FeedMouseButton(0, true, jump);
    Frame();
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    // GetButtonDown lasts one frame; a second frame tells a press from a hold.
    Frame();
    EXPECT_TRUE(input.GetButton("Jump"));
    EXPECT_FALSE(input.GetButtonDown("Jump"));
    // A second finger on Voice while Jump is held.
    input.FeedTouch(9, engine::TouchPhase::Began, CentreOf("Controls/Voice"));
    Frame();
    EXPECT_TRUE(input.GetButtonDown("Voice"));
    EXPECT_TRUE(input.GetButton("Jump"));
    // Only the mouse lets go, so Jump ends while the touch keeps Voice held.
    input.FeedMouseButton(0, false, jump);
    Frame();
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    EXPECT_TRUE(input.GetButton("Voice"));
    // Hiding the controls lets go of what they held.
    root.SetActive(false);
    // Touch 9 is not ended here; the release comes from hiding the controls and is read after a
    // frame.
    Frame();
    EXPECT_TRUE(input.GetButtonUp("Voice"));
    EXPECT_FALSE(input.GetButton("Fire3"));
}

TEST_F(ControlsTest, LookAreaTurnsTheViewAndTheJoystickFingerDoesNot) {
    const engine::Screen& screen = world.ClassState<engine::Screen>();
    const Vec2 start{static_cast<float>(screen.width) * 0.75f, 200};
    input.FeedTouch(1, engine::TouchPhase::Began, start);
    input.FeedTouch(2, engine::TouchPhase::Began, CentreOf("Controls/Joystick"));
    Frame();
    input.FeedTouch(1, engine::TouchPhase::Moved, start + Vec2{40, -20});
    input.FeedTouch(2, engine::TouchPhase::Moved, CentreOf("Controls/Joystick") + Vec2{50, 0});
    Frame();
    // 40 pixels give 4.0 and 20 up give 2.0, a tenth per pixel. Had the joystick finger counted
    // too, X would read 9.
    EXPECT_NEAR(input.GetAxis("Touch X"), 4.0f, 1e-4f);
    EXPECT_NEAR(input.GetAxis("Touch Y"), 2.0f, 1e-4f);
    EXPECT_GT(input.GetAxis("Horizontal"), 0.0f);
    // Both fingers are still down, but neither moved in this frame.
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxis("Touch X"), 0.0f) << "look is movement of this frame only";
}

}  // namespace
}  // namespace controls
