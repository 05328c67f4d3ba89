// script_runner_test.cpp -- parsing errors, a passing scripted session, failures with the widget's state.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/script/script_runner.h"
#include "engine/ui/widgets.h"
#include "tests/engine/core/test_world.h"

namespace engine {
namespace {

using namespace engine::ui;

// A sign-in panel: a name field, a remember toggle, a slider and a button that shows a result label half a
// second later, as an asynchronous sign-in would.
class SignIn : public Component {
public:
    Ref<InputField> name;
    Ref<Text> result;

    // The greeting is built when the delayed call runs, not at the click, so it holds whatever the
    // name field contains half a second later. Both references must be set before that, which
    // SetUp does.
    void Submit() {
        CallLater(0.5f, [this] {
            result->GetObject().SetActive(true);
            result->SetText("Welcome " + name->GetText());
        });
    }
};

// Builds the sign-in panel afresh for each test, together with a runner and a list of the lines it
// prints. Object names and parents matter here: the scripts address widgets by paths such as
// "Canvas/Login Panel/Go", so renaming or reparenting an object breaks them.
class ScriptTest : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    ScriptRunner runner;
    std::vector<std::string> output;

    void SetUp() override {
        Object& canvas = world.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        Object& panel = world.CreateObject("Login Panel", &canvas.GetTransform());
        auto& logic = panel.AddComponent<SignIn>();
        Object& field = world.CreateObject("Name", &panel.GetTransform());
        field.AddComponent<RectTransform>();
        logic.name = &field.AddComponent<InputField>();
        Object& toggle = world.CreateObject("Remember", &panel.GetTransform());
        toggle.AddComponent<Toggle>();
        Object& slider = world.CreateObject("Volume", &panel.GetTransform());
        // The range has to contain 7.5, the value one script slides to and the test reads back.
        slider.AddComponent<Slider>().SetRange(0, 10);
        Object& button = world.CreateObject("Go", &panel.GetTransform());
        button.AddComponent<Button>().OnClick().Subscribe([&logic] { logic.Submit(); });
        // The caption sits on a child object and the button itself gets no Text, so expect-text on
        // "Go" has to find "GO" below the object it names.
        Object& label = world.CreateObject("Label", &button.GetTransform());
        label.AddComponent<Text>("GO");
        Object& result = world.CreateObject("Result", &panel.GetTransform());
        logic.result = &result.AddComponent<Text>();
        // Starts hidden, so that expect-hidden passes at once and expect-shown has to wait for the
        // delayed call or run into its timeout.
        result.SetActive(false);
        runner.SetOutput([this](const std::string& s) { output.push_back(s); });
    }

    /// Steps like the application loop; bounded by frames.
    int Run(int maxFrames = 2000) {
        int frames = 0;
        // The cap keeps a script that never finishes from hanging the test: 2000 frames of 1/60 s
        // are about 33 s of world time.
        while (!runner.Finished() && frames < maxFrames) {
            runner.Step(world);
            // Checked again before the world moves, so a script that ends in its very first step
            // counts as 0 frames.
            if (runner.Finished()) {
                break;
            }
            world.Step(1.0f / 60.0f);
            ++frames;
        }
        return frames;
    }
};

TEST_F(ScriptTest, ParseReportsEveryBadLineWithItsNumber) {
    const auto errors = runner.Parse(
        "# comment\n"
        "\n"
        "wait 1.5\n"
        "jump around\n"
        "wait soon\n"
        "slide Canvas/Volume\n"
        "toggle Canvas/Remember maybe\n"
        "key Banana\n"
        "click \"Canvas/Unclosed\n"
        "quit now\n"
        "expect-shown Canvas/A extra\n");
    // Must stop the test on a mismatch: the loop below indexes the eight expected numbers by the
    // error count and would read past them if there were more.
    ASSERT_EQ(errors.size(), 8u);
    const int lines[] = {4, 5, 6, 7, 8, 9, 10, 11};
    for (std::size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(errors[i].ToString());
        EXPECT_EQ(errors[i].line, lines[i]);
    }
    EXPECT_NE(errors[0].message.find("unknown command \"jump\""), std::string::npos);
    // Even the valid "wait 1.5" is dropped, so a script is taken whole or not at all.
    EXPECT_TRUE(runner.Commands().empty()) << "a script with errors keeps nothing";
    // A file that cannot be read is reported the same way as bad lines, through a list that is not
    // empty.
    EXPECT_FALSE(runner.LoadFile("/nonexistent/run.txt").empty());
}

// Runs a whole sign-in. The click only starts the half-second delay, so the expect-shown after it
// passes only if the runner retries the expectation over several frames instead of judging it
// once.
TEST_F(ScriptTest, ClickTypeToggleSlideAndWaitingExpectationsPass) {
    const auto errors = runner.Parse(
        "# sign in\n"
        "expect-hidden \"Canvas/Login Panel/Result\"\n"
        "type \"Canvas/Login Panel/Name\" Ann Lee\n"
        "toggle \"Canvas/Login Panel/Remember\" on\n"
        "slide \"Canvas/Login Panel/Volume\" 7.5\n"
        "expect-text \"Canvas/Login Panel/Go\" GO\n"
        "click \"Canvas/Login Panel/Go\"\n"
        "expect-shown \"Canvas/Login Panel/Result\"\n"
        "expect-text \"Canvas/Login Panel/Result\" Welcome Ann Lee\n"
        "frames 3\n"
        "screenshot out.png\n");
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(errors.empty()) << errors[0].ToString();
    const int frames = Run();
    EXPECT_TRUE(runner.Finished());
    EXPECT_EQ(runner.ExitCode(), 0) << runner.Failure();
    // Half a second at 60 frames per second is 30 frames, and "frames 3" adds three more.
    EXPECT_GE(frames, 30 + 3) << "the result needed half a second";
    auto* field = world.FindByPath("Canvas/Login Panel/Name")->GetComponent<InputField>();
    EXPECT_EQ(field->GetText(), "Ann Lee");
    // The type command also finishes the edit, as a user confirming the text would, rather than
    // leaving the field focused.
    EXPECT_EQ(field->LastEndReason(), EndEditReason::Done);
    EXPECT_TRUE(world.FindByPath("Canvas/Login Panel/Remember")->GetComponent<Toggle>()->IsOn());
    EXPECT_FLOAT_EQ(world.FindByPath("Canvas/Login Panel/Volume")->GetComponent<Slider>()->Value(), 7.5f);
    // No screenshot callback is set here, so the last command prints that it was skipped and the
    // script still passes.
    ASSERT_FALSE(output.empty());
    EXPECT_NE(output.back().find("skipped"), std::string::npos);
    // Running out of commands finishes the script but does not ask the world to quit; the quit
    // command does that.
    EXPECT_FALSE(world.QuitRequested());
}

TEST_F(ScriptTest, FailedExpectationPrintsLineAndActualState) {
    struct Case {
        const char* name;
        const char* script;
        int line;
        std::vector<std::string> mentions;
    } cases[] = {
        {"wrong text",
         "timeout 0.2\nexpect-text \"Canvas/Login Panel/Go\" STOP\n",
         2,
         {"STOP", "shown", "interactable", "text \"GO\""}},
        {"never shown", "timeout 0.2\nexpect-shown \"Canvas/Login Panel/Result\"\n", 2, {"hidden"}},
        {"missing widget", "timeout 0.1\nclick Canvas/Nope\n", 2, {"not found"}},
        {"not interactable", "timeout 0.1\nclick \"Canvas/Login Panel/Go\"\n", 2, {"not interactable"}},
        {"wrong kind", "click \"Canvas/Login Panel/Result\"\n", 1, {"not a button"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one world, so the button's state is set anew every time; otherwise the
        // disabled button would carry over into the next case. The name is turned into a
        // std::string so that the text is compared and not the pointers.
        world.FindByPath("Canvas/Login Panel/Go")
            ->GetComponent<Button>()
            ->SetInteractable(std::string(c.name) != "not interactable");
        output.clear();
        // Parsing again also restarts a runner that has already finished with a failure, which is
        // what lets one runner serve all cases.
        ASSERT_TRUE(runner.Parse(c.script, "run.txt").empty());
        const int frames = Run();
        // The longest timeout, 0.2 s, is about 12 frames, so 60 leaves ample room and still
        // catches a wait that ignores the timeout.
        EXPECT_LT(frames, 60) << "the timeout bounds the wait";
        EXPECT_TRUE(runner.Finished());
        EXPECT_EQ(runner.ExitCode(), 1);
        const std::string& f = runner.Failure();
        // Searching backwards from position 0 can only match at the start, so this checks for a
        // prefix such as "run.txt:2:".
        EXPECT_EQ(f.rfind("run.txt:" + std::to_string(c.line) + ":", 0), 0u) << f;
        for (const std::string& m : c.mentions) {
            EXPECT_NE(f.find(m), std::string::npos) << f;
        }
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.back(), f);
    }
}

// A frames command ends the runner's turn, so the script spreads over three steps: press, then
// release together with Escape, then quit. The axis is set once and must still read 1 in every
// later frame.
TEST_F(ScriptTest, InputCommandsDriveTheInputLayer) {
    ASSERT_TRUE(
        runner
            .Parse("axis Horizontal 1\nhold Jump\nframes 1\nrelease Jump\nkey Escape\nframes 1\nquit\n"
                   "wait 100\n")
            .empty());
    Input& input = GetInput(world);
    std::vector<std::string> seen;
    for (int i = 0; i < 10 && !runner.Finished(); ++i) {
        runner.Step(world);
        world.Step(1.0f / 60.0f);
        // These queries are true only in the frame of the change, so each entry must appear
        // exactly once. "jump up" precedes "escape" because of the order of the checks here; both
        // happen in the same frame.
        if (input.GetButtonDown("Jump"))
            seen.push_back("jump down");
        if (input.GetButtonUp("Jump"))
            seen.push_back("jump up");
        if (input.GetKeyDown(Key::Escape))
            seen.push_back("escape");
        EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"jump down", "jump up", "escape"}));
    EXPECT_TRUE(runner.Finished());
    EXPECT_EQ(runner.ExitCode(), 0);
    // The wait of 100 s would need 6000 frames while the loop allows ten, so finishing shows that
    // nothing after quit was run.
    EXPECT_TRUE(world.QuitRequested()) << "quit ends the script before the long wait";
}

// The callback's return value decides the command: false for "bad.png" fails the script, so
// "c.png" is never requested.
TEST_F(ScriptTest, ScreenshotGoesThroughTheCallback) {
    std::vector<std::string> shots;
    runner.SetScreenshot([&](const std::string& file) {
        shots.push_back(file);
        return file != "bad.png";
    });
    ASSERT_TRUE(runner.Parse("screenshot a.png\nscreenshot bad.png\nscreenshot c.png\n").empty());
    Run();
    EXPECT_EQ(shots, (std::vector<std::string>{"a.png", "bad.png"}));
    EXPECT_EQ(runner.ExitCode(), 1);
    // Parse was given no file name here, so the message starts with "script" in its place.
    EXPECT_NE(runner.Failure().find("script:2:"), std::string::npos);
}

TEST_F(ScriptTest, ScreenshotWaitsForTheFirstDrawnFrame) {
    // Like the game's window: nothing to save before the first frame has been drawn.
    int drawn = 0;
    std::vector<int> savedAfter;
    runner.SetScreenshot(
        [&](const std::string&) {
            // Returning false would fail the command, so the script passes only if the runner asks
            // the second callback first and holds the command back until it says true.
            if (drawn == 0) {
                return false;
            }
            savedAfter.push_back(drawn);
            return true;
        },
        [&] { return drawn > 0; });
    ASSERT_TRUE(runner.Parse("screenshot first.png\nscreenshot second.png\n").empty());
    // The first step finds nothing drawn and waits. The second step finds one frame and runs both
    // commands, which is why both entries are 1.
    while (!runner.Finished() && drawn < 100) {
        runner.Step(world);
        world.Step(1.0f / 60.0f);
        ++drawn;
    }
    EXPECT_EQ(runner.ExitCode(), 0) << runner.Failure();
    EXPECT_EQ(savedAfter, (std::vector<int>{1, 1})) << "both saved as soon as one frame was there";

    // A window that never draws fails the command once its time is up, saying why.
    ScriptRunner stuck;
    stuck.SetOutput([this](const std::string& s) { output.push_back(s); });
    // Saving would succeed, so the readiness callback alone is what makes this command fail.
    stuck.SetScreenshot([](const std::string&) { return true; }, [] { return false; });
    ASSERT_TRUE(stuck.Parse("timeout 0.5\nscreenshot never.png\n").empty());
    // The 0.5 s timeout is about 30 frames, well inside the cap of 100.
    for (int i = 0; i < 100 && !stuck.Finished(); ++i) {
        stuck.Step(world);
        world.Step(1.0f / 60.0f);
    }
    EXPECT_EQ(stuck.ExitCode(), 1);
    EXPECT_NE(stuck.Failure().find("script:2: screenshot never.png: no frame was drawn within 0.5 s"),
              std::string::npos)
        << stuck.Failure();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A controlled run takes commands as another program appends them, answers each one, and goes on past a
// failure; refused lines keep the numbering the sender counts.
TEST_F(ScriptTest, ControlledRunAnswersEachAppendedCommandAndGoesOnAfterAFailure) {
    // The rect command below needs a rectangle to report, and SetUp gives this button none
    // explicitly.
    world.FindByPath("Canvas/Login Panel/Go")
        ->AddComponent<RectTransform>()
        .Place({0, 0}, {10, 20}, {30, 40});
    Object& box = world.CreateObject("Box");
    // The pose command finds the box by this tag: "@MainCamera" names a tag where other commands
    // give a path.
    box.SetTag("MainCamera");
    box.GetTransform().SetPosition({1.0f, 2.0f, 3.0f});
    box.GetTransform().SetRotation(math::Euler({0.0f, 90.0f, 0.0f}));
    std::vector<std::string> answers;
    runner.SetControlled(true);
    runner.SetOnDone([&](const ScriptCommand& c, bool ok, const std::string& detail) {
        // An empty detail leaves the trailing space, hence the expected "1 ok ".
        answers.push_back(std::to_string(c.line) + (ok ? " ok " : " failed ") + detail);
    });
    // Steps a fixed number of frames instead of using Run, because a controlled run does not
    // finish when its commands run out.
    auto stepFrames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            runner.Step(world);
            world.Step(1.0f / 60.0f);
        }
    };
    stepFrames(5);
    EXPECT_FALSE(runner.Finished()) << "no commands yet: a controlled run waits";
    ASSERT_TRUE(runner.Append("timeout 0.1\nexpect-shown \"Canvas/Login Panel/Result\"\n").empty());
    // The refused line takes number 3 but is never run or answered, so the answers carry the
    // numbers 1, 2, 4 and 5.
    ASSERT_FALSE(runner.Append("bogus line\n").empty());
    ASSERT_TRUE(runner.Append("pose @MainCamera\n").empty());
    ASSERT_TRUE(runner.Append("rect \"Canvas/Login Panel/Go\"\n").empty());
    // Half a second is enough for the 0.1 s timeout to expire, since nobody clicks Go and the
    // result stays hidden, and for the two queries after it.
    stepFrames(30);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "1 ok ");
    EXPECT_EQ(answers[1].rfind("2 failed ", 0), 0u) << answers[1];
    EXPECT_NE(answers[1].find("hidden"), std::string::npos) << answers[1];
    // The position has four decimals, followed by the rotation as Euler angles in degrees with
    // three.
    EXPECT_EQ(answers[2], "4 ok 1.0000 2.0000 3.0000 0.000 90.000 0.000");
    EXPECT_EQ(answers[3].rfind("5 ok ", 0), 0u) << answers[3];
    EXPECT_FALSE(runner.Finished());
    EXPECT_EQ(runner.ExitCode(), 0);
    ASSERT_TRUE(runner.Append("quit\n").empty());
    stepFrames(1);
    EXPECT_TRUE(runner.Finished());
}

}  // namespace
}  // namespace engine
