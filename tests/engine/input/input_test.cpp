// input_test.cpp -- down/up for exactly one frame, taps between frames, axis sources and smoothing, touches.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "tests/engine/core/test_world.h"

namespace engine {
namespace {

// Feeds keys, buttons, touches, mouse events and text into the Input of a fresh World, advances
// that world with Frame, and checks what the game would read. Fed events show up in the queries
// only after the next Frame, so the order is feed, Frame, expect. Virtual axes, axis overrides and
// the loss of held keys to a text field show at once, without a Frame. GoogleTest builds a new
// fixture for each test, so no held key, claim or override carries over.
class InputTest : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    // Refers to the Input of the world above, so it must stay declared after it: members are
    // initialised in declaration order.
    Input& input = GetInput(world);
    // The 0.1 s step is part of the expected numbers: an axis smoothed at 3 units/s moves 0.3 per
    // frame.
    void Frame() { world.Step(0.1f); }
};

// Space drives the "Jump" button without being bound here, so one key event is checked through
// both the key and the button queries.
TEST_F(InputTest, KeyAndButtonDownAndUpLastExactlyOneFrame) {
    input.FeedKey(Key::Space, true);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    EXPECT_TRUE(input.GetButton("Jump"));
    // Nothing is fed before this frame: the down edge must clear by itself while the button stays
    // held.
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::Space));
    EXPECT_FALSE(input.GetButtonDown("Jump"));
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

// Press and release both arrive before the first frame. They are spread over two frames, down in
// the first and up in the second, so a tap shorter than a frame is not lost.
TEST_F(InputTest, TapBetweenTwoFramesStillGivesDownThenUp) {
    input.FeedKey(Key::V, true);
    input.FeedKey(Key::V, false);
    input.PressButton("Fire3");
    input.ReleaseButton("Fire3");
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::V));
    EXPECT_TRUE(input.GetButtonDown("Voice"));
    EXPECT_TRUE(input.GetButtonDown("Fire3"));
    // The release waits a frame: down and up never show together for this tap.
    EXPECT_FALSE(input.GetButtonUp("Fire3"));
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::V));
    EXPECT_TRUE(input.GetButtonUp("Voice"));
    EXPECT_TRUE(input.GetButtonUp("Fire3"));
    EXPECT_FALSE(input.GetButton("Fire3"));
}

// The button counts its holders: 1 from PressButton and 1 from Space make 2, the first release
// leaves 1, and only the key's release brings it to 0 and gives the up edge.
TEST_F(InputTest, ButtonPressesFromTwoSourcesNest) {
    input.PressButton("Jump");  // e.g. an on-screen button
    input.FeedKey(Key::Space, true);
    Frame();
    input.ReleaseButton("Jump");
    Frame();
    EXPECT_TRUE(input.GetButton("Jump")) << "the key still holds it";
    input.FeedKey(Key::Space, false);
    Frame();
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    input.ReleaseButton("Jump");  // an extra release must not go negative
    // From a count of 0 this press gives 1 and a down edge. Had the extra release left -1, the
    // press would only reach 0 and the button would stay up.
    input.PressButton("Jump");
    Frame();
    EXPECT_TRUE(input.GetButtonDown("Jump"));
}

TEST_F(InputTest, KeyboardAxisIsSmoothedRawIsNot) {
    input.FeedKey(Key::D, true);
    Frame();  // 0.1 s at 3 units/s
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-5f);
    // Six frames at 0.3 would add up to 1.8, so reading exactly 1.0 shows that smoothing stops at
    // the raw value.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
    // Reversing snaps through zero first.
    input.FeedKey(Key::D, false);
    // Fed in the same frame as the release of D, so the raw axis goes from 1 to -1 with no frame
    // at 0 between.
    input.FeedKey(Key::Left, true);
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    // Plain smoothing from 1.0 would give 0.7 here; starting again from 0 and moving 0.3 towards
    // -1 gives -0.3.
    EXPECT_NEAR(input.GetAxis("Horizontal"), -0.3f, 1e-5f);
    input.FeedKey(Key::Left, false);
    Frame();
    // With no key held the axis returns to 0 and stops there, without overshooting to the other
    // side.
    EXPECT_NEAR(input.GetAxis("Horizontal"), 0.0f, 1e-5f);
    input.FeedKey(Key::W, true);
    Frame();
    EXPECT_GT(input.GetAxis("Vertical"), 0.0f);
}

// A stays held throughout, so each stronger source is seen to hide the keys and, once removed, to
// give the axis back to them.
TEST_F(InputTest, AxisSourcesRankOverrideThenVirtualThenKeys) {
    input.FeedKey(Key::A, true);
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    input.SetVirtualAxis("Horizontal", 0.4f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), 0.4f);
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.4f) << "analog values are not smoothed";
    input.SetAxisOverride("Horizontal", 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
    input.ClearAxisOverride("Horizontal");
    // A virtual value of 0 counts as no virtual input, so the held key shows through again as -1.
    input.SetVirtualAxis("Horizontal", 0.0f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
    // An unknown axis name reads as 0 and is not an error.
    EXPECT_FLOAT_EQ(input.GetAxisRaw("No Such Axis"), 0.0f);
}

TEST_F(InputTest, TouchPhasesAndLookFromUnclaimedDrags) {
    input.FeedTouch(7, TouchPhase::Began, Vec2{100, 100});
    input.FeedTouch(8, TouchPhase::Began, Vec2{500, 100});
    Frame();
    ASSERT_EQ(input.Touches().size(), 2u);
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Began);
    // Claimed before its move is fed, so the jump of (400, 800) adds nothing to the look axes;
    // only finger 7 counts.
    input.ClaimPointer(8);  // a UI widget took finger 8
    input.FeedTouch(7, TouchPhase::Moved, Vec2{120, 90});
    input.FeedTouch(8, TouchPhase::Moved, Vec2{900, 900});
    Frame();
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Moved);
    // The delta is the new position minus the old: (120 - 100, 90 - 100).
    EXPECT_EQ(input.FindTouch(7)->deltaPosition, (Vec2{20, -10}));
    EXPECT_NEAR(input.GetAxis("Touch X"), 20 * 0.1f, 1e-5f);
    // Touch positions grow downwards while the axis grows upwards, so a delta of -10 reads as
    // +1.0.
    EXPECT_NEAR(input.GetAxis("Touch Y"), 10 * 0.1f, 1e-5f) << "y up";
    // A frame without a move turns the finger Stationary and drops the look axis to 0; the last
    // delta is not repeated.
    Frame();
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Stationary);
    EXPECT_FLOAT_EQ(input.GetAxis("Touch X"), 0.0f);
    input.FeedTouch(7, TouchPhase::Ended, Vec2{120, 90});
    Frame();
    EXPECT_EQ(input.FindTouch(7)->phase, TouchPhase::Ended);
    // An ended touch stays readable for one frame with phase Ended and is then gone. Finger 8 was
    // never lifted, so it remains.
    Frame();
    EXPECT_EQ(input.FindTouch(7), nullptr);
    EXPECT_NE(input.FindTouch(8), nullptr);
}

// A drag with the button held feeds the same look axis as a finger: 20 pixels at 0.1 give 2.0.
TEST_F(InputTest, MouseDragTurnsTheViewUnlessClaimed) {
    input.FeedMouseButton(0, true, Vec2{10, 10});
    Frame();
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    input.FeedMouseMove(Vec2{30, 10});
    Frame();
    EXPECT_NEAR(input.GetAxisRaw("Touch X"), 2.0f, 1e-5f);
    // After the claim a further 30 pixel move must give 0, not 3.0.
    input.ClaimPointer(MousePointer);
    input.FeedMouseMove(Vec2{60, 10});
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Touch X"), 0.0f);
    input.FeedMouseButton(0, false, Vec2{60, 10});
    Frame();
    EXPECT_TRUE(input.GetMouseButtonUp(0));
    // Letting go of the button also ends the claim, so the next drag starts unclaimed.
    EXPECT_FALSE(input.IsPointerClaimed(MousePointer));
}

TEST_F(InputTest, ScriptKeyTapAndTextInputHandler) {
    // One call stands for both press and release, reported over two frames like a fed tap.
    input.TapKey(Key::Escape);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Escape));
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::Escape));

    std::vector<bool> calls;
    // Records only the on/off flag, so the list shows how often the handler was called and in what
    // order.
    input.SetTextInputHandler([&](bool active, Vec4) { calls.push_back(active); });
    input.BeginTextInput();
    // Includes a non-ASCII letter: the text must come through whole, and for one frame only.
    input.FeedText("hé");
    Frame();
    EXPECT_EQ(input.TextThisFrame(), "hé");
    Frame();
    EXPECT_EQ(input.TextThisFrame(), "");
    input.EndTextInput();
    // Ending when nothing is active must not call the handler again, so the list keeps just two
    // entries.
    input.EndTextInput();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// Every key binding the game reads: while a field has the keyboard none of them reaches the game, the field
// still sees its editing keys, and the key that ends the edit stays the field's until it is let go.
TEST_F(InputTest, KeysTypedIntoAFieldNeverReachTheGame) {
    input.BindButton("Fire1", Key::F);  // as the desktop fire binding does
    struct Case {
        Key key;
        const char* axis;    // moved by the key, or null
        const char* button;  // held by the key, or null
    };
    const Case cases[] = {
        {Key::W, "Vertical", nullptr},      {Key::S, "Vertical", nullptr},
        {Key::A, "Horizontal", nullptr},    {Key::D, "Horizontal", nullptr},
        {Key::Up, "Vertical", nullptr},     {Key::Down, "Vertical", nullptr},
        {Key::Left, "Horizontal", nullptr}, {Key::Right, "Horizontal", nullptr},
        {Key::Space, nullptr, "Jump"},      {Key::V, nullptr, "Voice"},
        {Key::LeftShift, nullptr, "Fire3"}, {Key::F, nullptr, "Fire1"},
    };
    // Text input stays active across all rows, so every key below is typed into the field.
    input.BeginTextInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KeyName(c.key)));
        input.FeedKey(c.key, true);
        Frame();
        // The field's own query sees the press in the same frame in which the game's queries stay
        // false.
        EXPECT_TRUE(input.GetTextKeyDown(c.key));
        EXPECT_FALSE(input.GetKey(c.key));
        EXPECT_FALSE(input.GetKeyDown(c.key));
        EXPECT_FALSE(input.AnyKeyDown());
        if (c.axis) {
            EXPECT_EQ(input.GetAxisRaw(c.axis), 0.0f);
            EXPECT_EQ(input.GetAxis(c.axis), 0.0f);
        }
        if (c.button) {
            EXPECT_FALSE(input.GetButton(c.button));
            EXPECT_FALSE(input.GetButtonDown(c.button));
        }
        input.FeedKey(c.key, false);
        Frame();
        // The game saw no down for this key, so it must see no up either.
        EXPECT_FALSE(input.GetKeyUp(c.key));
        if (c.button) {
            EXPECT_FALSE(input.GetButtonUp(c.button));
        }
    }
    // Return sends the line: the field ends its edit in the frame of the press, and the game (where Return
    // places a piece) still never sees that press nor its release.
    input.FeedKey(Key::Return, true);
    Frame();
    ASSERT_TRUE(input.GetTextKeyDown(Key::Return));
    // Return is still physically down here. Ending the edit must not hand it to the game, neither
    // now nor in the next frame.
    input.EndTextInput();
    EXPECT_FALSE(input.GetKeyDown(Key::Return));
    Frame();
    EXPECT_FALSE(input.GetKey(Key::Return));
    input.FeedKey(Key::Return, false);
    Frame();
    EXPECT_FALSE(input.GetKeyUp(Key::Return));
    // With no field focused the keys are the game's again.
    input.FeedKey(Key::W, true);
    // Return was let go above, so this is a new press and belongs to the game.
    input.FeedKey(Key::Return, true);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Return));
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 1.0f);
}

TEST_F(InputTest, AKeyHeldWhenAFieldTakesTheKeyboardLetsGoOfTheGameAtOnce) {
    input.FeedKey(Key::W, true);
    input.FeedKey(Key::Space, true);
    Frame();
    ASSERT_EQ(input.GetAxisRaw("Vertical"), 1.0f);
    input.BeginTextInput();  // clicked into the chat line with W still down
    // Checked before any Frame: the key query lets go at once, while the axis and the button are
    // checked after the next frame.
    EXPECT_FALSE(input.GetKey(Key::W));
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.0f);
    EXPECT_FALSE(input.GetButton("Jump"));
    input.EndTextInput();
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.0f) << "a key pressed into the field stays there until let go";
    // Only the release frees the key from the field; the press after it is the first the game
    // sees.
    input.FeedKey(Key::W, false);
    Frame();
    input.FeedKey(Key::W, true);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 1.0f);
}

TEST_F(InputTest, TheActiveDeviceChangesInTheNextInputPhaseAndIsAnnounced) {
    std::vector<InputDevice> seen;
    input.OnDeviceChanged().Subscribe([&](InputDevice d) { seen.push_back(d); });
    EXPECT_EQ(input.ActiveDevice(), InputDevice::Unknown);
    // Notes wait for the next frame and the last one wins, so this Touch is neither made active
    // nor announced.
    input.NoteDevice(InputDevice::Touch);
    input.NoteDevice(InputDevice::MouseKeyboard);  // the latest event counts
    EXPECT_EQ(input.ActiveDevice(), InputDevice::Unknown);
    Frame();
    EXPECT_EQ(input.ActiveDevice(), InputDevice::MouseKeyboard);
    // Noting the device that is already active announces nothing: three frames give only two
    // entries in the list.
    input.NoteDevice(InputDevice::MouseKeyboard);
    Frame();
    input.NoteDevice(InputDevice::Touch);
    Frame();
    EXPECT_EQ(seen, (std::vector<InputDevice>{InputDevice::MouseKeyboard, InputDevice::Touch}));
}

// Goes through the enum up to Count, so two keys sharing one name would fail for one of them.
TEST(KeyNames, RoundTripAndAliases) {
    for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
        const Key k = static_cast<Key>(i);
        EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
    }
    // Lookup accepts lower case and a second name for the same key, and an unknown name gives
    // None.
    EXPECT_EQ(KeyFromName("escape"), Key::Escape);
    EXPECT_EQ(KeyFromName("Back"), Key::Escape);
    EXPECT_EQ(KeyFromName("Nope"), Key::None);
}

}  // namespace
}  // namespace engine
