// script_runner.h -- runs a scripted session against a world's UI and input, one step per frame, for
// automated runs and tests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class World;

/// One line of a script; see ScriptRunner for the commands.
struct ScriptCommand {
    enum class Kind {
        Wait,
        Frames,
        Timeout,
        Click,
        Type,
        Toggle,
        Slide,
        Axis,
        Hold,
        Release,
        Key,
        ExpectText,
        ExpectShown,
        ExpectHidden,
        Screenshot,
        Rect,
        Pose,
        Quit
    };
    Kind kind = Kind::Wait;
    int line = 0;
    std::string source;  // the line as written
    std::string path;    // widget path, axis, button, key or file name
    std::string text;    // text argument
    float number = 0.0f;
};

struct ScriptError {
    int line = 0;
    std::string message;
    std::string ToString() const;
};

/// Commands, one per line (blank lines and lines starting with '#' are skipped; a path with spaces is written
/// in double quotes):
///   wait S | frames N | timeout S
///   click PATH | type PATH TEXT | toggle PATH on/off | slide PATH VALUE
///   axis NAME VALUE | hold BUTTON | release BUTTON | key KEY
///   expect-text PATH TEXT | expect-shown PATH | expect-hidden PATH
///   screenshot FILE | quit
///   rect PATH (a shown widget's rect in window pixels: "x y width height", top-left origin)
///   pose PATH (an object's world position and Euler angles: "x y z pitch yaw roll"; "@Tag" names the object
///   carrying that tag, e.g. @MainCamera)
/// Waiting rule: actions (click, type, toggle, slide) and expectations wait, frame by frame, up to the
/// current timeout (default 5 s of real frame time, changed by `timeout S` for the lines after it) for their
/// widget to be found, shown and, for actions, interactable / for expectations, in the expected state. When
/// the time runs out the script fails: it prints the file and line, the command and the widget's actual
/// state, and finishes with exit code 1. A screenshot waits the same way for a drawn frame (see
/// SetScreenshot). The end of the script or `quit` finishes with exit code 0 (`quit` also asks the world to
/// quit).
class ScriptRunner {
public:
    /// Writes progress and failures; by default to standard error and the world's log.
    using Output = std::function<void(const std::string&)>;
    /// Saves a screenshot to the file; false when it failed. Unset (headless): the command is skipped.
    using ScreenshotFn = std::function<bool(const std::string&)>;
    /// True once a finished frame is there to be saved.
    using FrameReadyFn = std::function<bool()>;

    /// Parses the whole text; errors carry their line numbers. On errors nothing is kept.
    std::vector<ScriptError> Parse(std::string_view text, std::string name = "script");
    /// Reads and parses a file; a missing file is an error on line 0.
    std::vector<ScriptError> LoadFile(const std::filesystem::path& path);
    /// Parses text and adds its commands after those already there; lines are numbered on from the last
    /// appended line (refused lines count too). On errors nothing is added.
    std::vector<ScriptError> Append(std::string_view text);

    /// Controlled runs take their commands as they come (Append): running out of commands waits for more
    /// instead of finishing, and a failed command is reported to the done callback and skipped.
    void SetControlled(bool controlled) { m_controlled = controlled; }
    /// Called as each command ends: whether it passed, and its answer (rect, pose) or why it failed.
    using DoneFn = std::function<void(const ScriptCommand&, bool ok, const std::string& detail)>;
    void SetOnDone(DoneFn done) { m_onDone = std::move(done); }

    void SetOutput(Output output) { m_output = std::move(output); }
    /// A screenshot command waits (within the timeout) until frameReady holds, so a script may take one
    /// before the first frame has been drawn; without frameReady every frame counts as ready.
    void SetScreenshot(ScreenshotFn fn, FrameReadyFn frameReady = {}) {
        m_screenshot = std::move(fn);
        m_frameReady = std::move(frameReady);
    }
    float DefaultTimeout() const { return m_defaultTimeout; }

    /// Runs commands until one has to wait for a later frame; call once per frame before world.Step.
    void Step(World& world);
    bool Finished() const { return m_finished; }
    /// 0 passed (or not finished yet), 1 failed.
    int ExitCode() const { return m_exitCode; }
    /// The failure message, empty when none.
    const std::string& Failure() const { return m_failure; }
    const std::vector<ScriptCommand>& Commands() const { return m_commands; }

private:
    enum class Outcome { Done, Wait, Fail };
    Outcome Run(World& world, const ScriptCommand& c);
    void Fail(World& world, const ScriptCommand& c, const std::string& why);
    void Print(World& world, const std::string& text);
    std::vector<ScriptError> ParseLines(std::string_view text, int firstLine,
                                        std::vector<ScriptCommand>& out);

    std::string m_name = "script";
    std::vector<ScriptCommand> m_commands;
    std::size_t m_next = 0;
    // State of the command being waited on.
    bool m_started = false;
    double m_startTime = 0.0;
    std::uint64_t m_startFrame = 0;
    float m_timeout = 5.0f;
    float m_defaultTimeout = 5.0f;
    bool m_finished = false;
    int m_exitCode = 0;
    std::string m_failure;
    std::string m_detail;  // the answer of the command that just ended
    bool m_controlled = false;
    int m_appendedLines = 0;
    DoneFn m_onDone;
    Output m_output;
    ScreenshotFn m_screenshot;
    FrameReadyFn m_frameReady;
};

}  // namespace engine
