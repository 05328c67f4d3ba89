// input_test.cpp -- down/up for exactly one frame, taps between frames, axis sources and smoothing, touches.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "tests/engine/core/test_world.h"

namespace engine {
namespace {

// Feeds raw key, mouse, touch and text events into a world's input and checks what the polling
// calls report after each frame. Each test gets a fresh world through this fixture. Fed events and
// button presses take effect at the next Frame(), so the pattern is feed, step, then ask; virtual
// axes and overrides are the exception and can be read back at once.
class InputTest : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    // Must stay below world: members are initialised in order of declaration, and this one is
    // looked up in that world.
    Input& input = GetInput(world);
    void Frame() { world.Step(0.1f); }
};

TEST_F(InputTest, KeyAndButtonDownAndUpLastExactlyOneFrame) {
    input.FeedKey(Key::Space, true);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    // The Space key drives the Jump button, so key and button have to report the same edge.
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    EXPECT_TRUE(input.GetButton("Jump"));
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::Space));
    EXPECT_FALSE(input.GetButtonDown("Jump"));
    // Held goes on after the down edge is over, for as long as the key is down.
    EXPECT_TRUE(input.GetButton("Jump"));
    input.FeedKey(Key::Space, false);
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::Space));
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    EXPECT_FALSE(input.GetButton("Jump"));
    Frame();
    EXPECT_FALSE(input.GetKeyUp(Key::Space));
    EXPECT_FALSE(input.GetButtonUp("Jump"));
}

TEST_F(InputTest, TapBetweenTwoFramesStillGivesDownThenUp) {
    input.FeedKey(Key::V, true);
    // Both events arrive before a frame has run. Reading just the final state would lose the tap,
    // so the release is held back by one frame.
    input.FeedKey(Key::V, false);
    input.PressButton("Fire3");
    input.ReleaseButton("Fire3");
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::V));
    EXPECT_TRUE(input.GetButtonDown("Voice"));
    EXPECT_TRUE(input.GetButtonDown("Fire3"));
    // Down and up are not reported together; the up edge follows in the next frame.
    EXPECT_FALSE(input.GetButtonUp("Fire3"));
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::V));
    EXPECT_TRUE(input.GetButtonUp("Voice"));
    EXPECT_TRUE(input.GetButtonUp("Fire3"));
    EXPECT_FALSE(input.GetButton("Fire3"));
}

TEST_F(InputTest, ButtonPressesFromTwoSourcesNest) {
    input.PressButton("Jump");  // e.g. an on-screen button
    input.FeedKey(Key::Space, true);
    Frame();
    // One of two holders lets go, so the count drops from 2 to 1 and the button stays down.
    input.ReleaseButton("Jump");
    Frame();
    EXPECT_TRUE(input.GetButton("Jump")) << "the key still holds it";
    input.FeedKey(Key::Space, false);
    Frame();
    // The up edge comes when the last holder lets go, not at the first release.
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    input.ReleaseButton("Jump");  // an extra release must not go negative
    input.PressButton("Jump");
    Frame();
    // Had the extra release taken the count to -1, this press would only have brought it back to 0
    // and no down edge would appear.
    EXPECT_TRUE(input.GetButtonDown("Jump"));
}

TEST_F(InputTest, KeyboardAxisIsSmoothedRawIsNot) {
    input.FeedKey(Key::D, true);
    Frame();  // 0.1 s at 3 units/s
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-5f);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    // Five more frames at 0.3 each would reach 1.8, so the value is clamped to 1.
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
    // Reversing snaps through zero first.
    input.FeedKey(Key::D, false);
    input.FeedKey(Key::Left, true);
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    // Without the snap the value would be 1.0 - 0.3 = 0.7; starting again from zero gives -0.3.
    EXPECT_NEAR(input.GetAxis("Horizontal"), -0.3f, 1e-5f);
    input.FeedKey(Key::Left, false);
    Frame();
    // With no key held the value moves back to zero at the same rate, so 0.3 is gone in one frame.
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.0f, 1e-5f);
    input.FeedKey(Key::W, true);
    Frame();
    EXPECT_GT(input.GetAxis("Vertical"), 0.0f);
}

TEST_F(InputTest, AxisSourcesRankOverrideThenVirtualThenKeys) {
    input.FeedKey(Key::A, true);
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    input.SetVirtualAxis("Horizontal", 0.4f);
    // Read without a frame in between: a virtual axis outranks the held key as soon as it is set.
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 0.4f);
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.4f) << "analog values are not smoothed";
    input.SetAxisOverride("Horizontal", 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
    input.ClearAxisOverride("Horizontal");
    // A virtual axis at zero counts as not in use, so the key that is still held takes over again.
    input.SetVirtualAxis("Horizontal", 0.0f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    // An unknown axis reads as zero and raises no error.
    EXPECT_FLOAT_EQ(input.GetAxisRaw("No Such Axis"), 0.0f);
}

TEST_F(InputTest, TouchPhasesAndLookFromUnclaimedDrags) {
    input.FeedTouch(7, TouchPhase::Began, Vec2{100, 100});
    input.FeedTouch(8, TouchPhase::Began, Vec2{500, 100});
    Frame();
    // Stops the test if a touch is missing, because FindTouch returns null for an unknown id and
    // its result is dereferenced next.
    ASSERT_EQ(input.Touches().size(), 2u);
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Began);
    input.ClaimPointer(8);  // a UI widget took finger 8
    input.FeedTouch(7, TouchPhase::Moved, Vec2{120, 90});
    // A large move on purpose: if the claimed finger counted towards the look axes, the values
    // below would be far off.
    input.FeedTouch(8, TouchPhase::Moved, Vec2{900, 900});
    Frame();
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Moved);
    EXPECT_EQ(input.FindTouch(7)->deltaPosition, (Vec2{20, -10}));
    EXPECT_NEAR(input.GetAxis("Touch X"), 20 * 0.1f, 1e-5f);
    // The finger went from y = 100 to 90, a delta of -10; the axis flips the sign, so it reads
    // +1.0.
    EXPECT_NEAR(input.GetAxis("Touch Y"), 10 * 0.1f, 1e-5f) << "y up";
    Frame();
    // A finger that sent no event in this frame is kept as stationary, and its old delta no longer
    // turns the view.
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Stationary);
    EXPECT_FLOAT_EQ(input.GetAxis("Touch X"), 0.0f);
    input.FeedTouch(7, TouchPhase::Ended, Vec2{120, 90});
    Frame();
    // An ended touch stays visible for one frame so that readers can see the end, and is removed
    // in the next.
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(input.FindTouch(7), nullptr);
    EXPECT_NE(input.FindTouch(8), nullptr);
}

TEST_F(InputTest, MouseDragTurnsTheViewUnlessClaimed) {
    input.FeedMouseButton(0, true, Vec2{10, 10});
    Frame();
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    input.FeedMouseMove(Vec2{30, 10});
    Frame();
    // A drag of 20 at a factor of 0.1 gives 2.0.
    EXPECT_NEAR(input.GetAxisRaw("Touch X"), 2.0f, 1e-5f);
    // Claiming works in the middle of a drag: the next move of 30 would otherwise read 3.0.
    input.ClaimPointer(MousePointer);
    input.FeedMouseMove(Vec2{60, 10});
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Touch X"), 0.0f);
    input.FeedMouseButton(0, false, Vec2{60, 10});
    Frame();
    EXPECT_TRUE(input.GetMouseButtonUp(0));
    // The claim ends with the button release, so it does not carry over to the next drag.
    EXPECT_FALSE(input.IsPointerClaimed(MousePointer));
}

TEST_F(InputTest, ScriptKeyTapAndTextInputHandler) {
    // Presses and releases in one call, yet the two edges still come in separate frames.
    input.TapKey(Key::Escape);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Escape));
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::Escape));

    std::vector<bool> calls;
    input.SetTextInputHandler([&](bool active, Vec4) { calls.push_back(active); });
    input.BeginTextInput();
    input.FeedText("hé");
    Frame();
    EXPECT_EQ(input.TextThisFrame(), "hé");
    Frame();
    // Text belongs to the frame that received it and is not kept for the next.
    EXPECT_EQ(input.TextThisFrame(), "");
    input.EndTextInput();
    // The second call finds text input already closed and must not tell the handler again.
    input.EndTextInput();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST(KeyNames, RoundTripAndAliases) {
    // Goes through the key values from 1 up to Count, so a newly added key is covered at once. Its
    // name has to be unique, or the way back would give another key.
    for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
        const Key k = static_cast<Key>(i);
        EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
    }
    EXPECT_EQ(KeyFromName("escape"), Key::Escape);
    // Reading accepts more than one name for a key, while KeyName gives back a single one.
    EXPECT_EQ(KeyFromName("Back"), Key::Escape);
    EXPECT_EQ(KeyFromName("Nope"), Key::None);
}

}  // namespace
}  // namespace engine
