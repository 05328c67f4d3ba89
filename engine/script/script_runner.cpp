// script_runner.cpp -- parsing and frame-by-frame execution of UI and input scripts.
#include "engine/script/script_runner.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace engine {

namespace {

using Kind = ScriptCommand::Kind;

// One row of the command table: the word a script uses, the kind it becomes and the shape of its
// arguments. ParseLines picks its argument checks from args, so Run can rely on the matching
// ScriptCommand fields being filled.
struct CommandSyntax {
    std::string_view name;
    Kind kind;
    // Path and Name are read the same way, as one token into ScriptCommand::path; the second half
    // of a name, if there is one, says what must follow and whether it lands in text or number.
    enum class Args { None, Number, Path, PathText, PathNumber, PathBool, NameNumber, Name } args;
};

// A new command needs a row here and a case in Run; a kind without a case there would fall out of
// the switch and count as done without doing anything.
constexpr CommandSyntax Syntaxes[] = {
    {"wait", Kind::Wait, CommandSyntax::Args::Number},
    {"frames", Kind::Frames, CommandSyntax::Args::Number},
    {"timeout", Kind::Timeout, CommandSyntax::Args::Number},
    {"click", Kind::Click, CommandSyntax::Args::Path},
    {"type", Kind::Type, CommandSyntax::Args::PathText},
    {"toggle", Kind::Toggle, CommandSyntax::Args::PathBool},
    {"slide", Kind::Slide, CommandSyntax::Args::PathNumber},
    {"axis", Kind::Axis, CommandSyntax::Args::NameNumber},
    {"hold", Kind::Hold, CommandSyntax::Args::Name},
    {"release", Kind::Release, CommandSyntax::Args::Name},
    {"key", Kind::Key, CommandSyntax::Args::Name},
    {"expect-text", Kind::ExpectText, CommandSyntax::Args::PathText},
    {"expect-shown", Kind::ExpectShown, CommandSyntax::Args::Path},
    {"expect-hidden", Kind::ExpectHidden, CommandSyntax::Args::Path},
    {"screenshot", Kind::Screenshot, CommandSyntax::Args::Path},
    {"rect", Kind::Rect, CommandSyntax::Args::Path},
    {"pose", Kind::Pose, CommandSyntax::Args::Path},
    {"quit", Kind::Quit, CommandSyntax::Args::None},
};

// Drops blanks from both ends without copying, so the result still points into the caller's text.
// '\r' is included because lines are split at '\n' alone and files are read in binary, which
// leaves the '\r' of CRLF endings on the line.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Takes the next word, or a "quoted phrase", off the front of s.
std::optional<std::string> NextToken(std::string_view& s, std::string& error) {
    s = Trim(s);
    if (s.empty()) {
        // Nothing left is reported without touching error, while an unclosed quote sets it; that
        // is how the caller tells a missing argument from a malformed one.
        return std::nullopt;
    }
    if (s.front() == '"') {
        const std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos) {
            error = "unclosed quote";
            return std::nullopt;
        }
        // For "Main Menu/Play" on, the closing quote is at index 15, so 14 characters are taken
        // and 16 removed, leaving the blank and on for the next read. An empty pair of quotes
        // yields an empty string, not nullopt.
        std::string out(s.substr(1, close - 1));
        s.remove_prefix(close + 1);
        return out;
    }
    std::size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') {
        ++end;
    }
    std::string out(s.substr(0, end));
    s.remove_prefix(end);
    return out;
}

// The whole view must be a number: from_chars has to stop exactly at its end, so 1.5 passes while
// 1.5x, an empty view or a leading plus sign gives nullopt. It ignores the locale, so the decimal
// separator is a point on every machine.
std::optional<float> ParseNumber(std::string_view s) {
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<bool> ParseBool(std::string_view s) {
    if (s == "on" || s == "true" || s == "1") {
        return true;
    }
    if (s == "off" || s == "false" || s == "0") {
        return false;
    }
    return std::nullopt;
}

// Texts in scripts may be quoted to keep outer spaces; \n stands for a line break.
std::string Unquote(std::string_view s) {
    s = Trim(s);
    // The size check keeps a lone quote character, which is both front and back, from being
    // stripped as if it were a pair.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by n is translated. Any other backslash, including one at the
        // very end, is copied as it stands.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::string ScriptError::ToString() const {
    return fmt::format("line {}: {}", line, message);
}

// Parses into a local list first, so a text with errors leaves the current script and its progress
// untouched. Success rewinds all run state, including the timeout, which a timeout line of the
// previous script may have changed. The callbacks and the controlled flag are kept.
std::vector<ScriptError> ScriptRunner::Parse(std::string_view text, std::string name) {
    std::vector<ScriptCommand> commands;
    std::vector<ScriptError> errors = ParseLines(text, 0, commands);
    if (errors.empty()) {
        m_name = std::move(name);
        m_commands = std::move(commands);
        m_next = 0;
        m_started = false;
        m_finished = false;
        m_exitCode = 0;
        m_failure.clear();
        m_timeout = m_defaultTimeout;
    }
    return errors;
}

// Leaves m_next and the waiting state alone, so text can be added while an earlier command is
// still waiting, without restarting its clock.
std::vector<ScriptError> ScriptRunner::Append(std::string_view text) {
    std::vector<ScriptCommand> commands;
    std::vector<ScriptError> errors = ParseLines(text, m_appendedLines, commands);
    // Numbered on even when refused, so later lines keep the numbers their sender counted.
    m_appendedLines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (errors.empty()) {
        for (ScriptCommand& c : commands) {
            m_commands.push_back(std::move(c));
        }
    }
    return errors;
}

// Goes through the whole text and gathers the errors of all lines instead of stopping at the
// first. Valid lines still reach commands when others fail, so callers must drop the list if any
// error comes back.
std::vector<ScriptError> ScriptRunner::ParseLines(std::string_view text, int firstLine,
                                                  std::vector<ScriptCommand>& commands) {
    std::vector<ScriptError> errors;
    int lineNo = firstLine;
    std::size_t pos = 0;
    // The bound includes text.size() so that the piece after the last line break is visited too;
    // for "wait 1\n" that is an empty second line, which is skipped. Without a further break pos
    // becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        ScriptCommand c;
        c.line = lineNo;
        c.source = std::string(line);
        std::string error;
        const auto word = NextToken(line, error);
        const CommandSyntax* syntax = nullptr;
        for (const CommandSyntax& s : Syntaxes) {
            if (word && s.name == *word) {
                syntax = &s;
            }
        }
        if (!syntax) {
            errors.push_back({lineNo, "unknown command \"" + word.value_or("") + "\""});
            continue;
        }
        c.kind = syntax->kind;
        auto fail = [&](const std::string& what) {
            errors.push_back({lineNo, std::string(syntax->name) + ": " + what});
        };
        using Args = CommandSyntax::Args;
        bool ok = true;
        if (syntax->args == Args::Number) {
            const auto n = NextToken(line, error);
            const auto v = n ? ParseNumber(*n) : std::nullopt;
            // Durations and frame counts may not be negative. The values of slide and axis go
            // through ParseNumber alone, so those may be.
            if (!v || *v < 0.0f) {
                fail("expects a number of at least 0");
                ok = false;
            } else {
                c.number = *v;
            }
        } else if (syntax->args != Args::None) {
            const auto first = NextToken(line, error);
            if (!first) {
                fail(error.empty() ? "expects a path or name" : error);
                continue;
            }
            c.path = *first;
            // The rest of the line is taken whole rather than as a token, so the text of type and
            // expect-text may contain spaces without quotes.
            const std::string_view rest = Trim(line);
            switch (syntax->args) {
                case Args::PathText:
                    c.text = Unquote(rest);
                    break;
                case Args::PathNumber:
                case Args::NameNumber: {
                    const auto v = ParseNumber(rest);
                    if (!v) {
                        fail("expects a number after " + c.path);
                        ok = false;
                    } else {
                        c.number = *v;
                    }
                    break;
                }
                case Args::PathBool: {
                    const auto b = ParseBool(rest);
                    if (!b) {
                        fail("expects on or off after " + c.path);
                        ok = false;
                    } else {
                        // The switch state travels in number as 1 or 0; Run turns it back with a
                        // comparison against 0.
                        c.number = *b ? 1.0f : 0.0f;
                    }
                    break;
                }
                default:
                    // Plain paths and names allow nothing after them. An unquoted path with a
                    // space ends up here: screenshot my shot.png reports unexpected "shot.png".
                    if (!rest.empty()) {
                        fail("unexpected \"" + std::string(rest) + "\"");
                        ok = false;
                    }
                    break;
            }
            // Key names are checked while parsing, so a misspelt one is reported with its line
            // before any command has run.
            if (ok && c.kind == Kind::Key && KeyFromName(c.path) == Key::None) {
                fail("unknown key \"" + c.path + "\"");
                ok = false;
            }
        } else if (!Trim(line).empty()) {
            fail("takes no arguments");
            ok = false;
        }
        if (ok) {
            commands.push_back(std::move(c));
        }
    }
    return errors;
}

std::vector<ScriptError> ScriptRunner::LoadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {ScriptError{0, "cannot open " + path.string()}};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only the file name, without its folders, becomes the script's name, which prefixes failure
    // messages.
    return Parse(text.str(), path.filename().string());
}

void ScriptRunner::Print(World& world, const std::string& text) {
    if (m_output) {
        m_output(text);
        return;
    }
    std::cerr << text << '\n';
    world.GetLog().Info("{}", text);
}

// Records why c failed, as script name, line, command as written and reason. A normal run ends
// here with exit code 1; a controlled run stays unfinished, and Step hands m_failure to the done
// callback and moves on.
void ScriptRunner::Fail(World& world, const ScriptCommand& c, const std::string& why) {
    m_failure = fmt::format("{}:{}: {}: {}", m_name, c.line, c.source, why);
    if (!m_controlled) {
        m_finished = true;
        m_exitCode = 1;
    }
    if (m_output) {
        m_output(m_failure);
    } else {
        std::cerr << m_failure << '\n';
        world.GetLog().Error("{}", m_failure);
    }
}

// Tries one command once. Wait means Step calls again next frame with the same command, so
// everything before an action takes effect must be repeatable. The first try notes the start time
// and frame, and later tries measure against them.
ScriptRunner::Outcome ScriptRunner::Run(World& world, const ScriptCommand& c) {
    const double now = world.GetTime().UnscaledTimeSinceStart();
    if (!m_started) {
        m_started = true;
        m_startTime = now;
        m_startFrame = world.GetTime().FrameCount();
    }
    // The small slack lets a sum of frame times that rounds to just under the limit still count as
    // reaching it.
    const bool timedOut = now - m_startTime + 1e-6 >= m_timeout;
    // Looked up afresh on every try, so an object that appears during the wait is found. Commands
    // without a path get null; axis, hold, release and key names pass through here too, but their
    // cases ignore the result.
    Object* target = c.path.empty()          ? nullptr
                     : c.path.front() == '@' ? world.FindWithTag(std::string_view(c.path).substr(1))
                                             : world.FindByPath(c.path);
    const ui::WidgetState state = ui::DescribeWidget(target);
    // Waits for a condition; fails with the widget's state once the timeout has passed.
    auto waitFor = [&](bool ready, const std::string& expected) {
        // Readiness is tested before the timeout, so a condition that comes true on the very frame
        // the time runs out still passes.
        if (ready) {
            return Outcome::Done;
        }
        if (timedOut) {
            Fail(world, c,
                 fmt::format("expected {} within {} s; actual: {}", expected, m_timeout, state.Describe()));
            return Outcome::Fail;
        }
        return Outcome::Wait;
    };
    const bool usable = state.found && state.shown && state.interactable;
    Input& input = GetInput(world);
    switch (c.kind) {
        case Kind::Wait:
            // Measured against its own number, not the timeout, so a wait may last longer than the
            // current limit.
            return now - m_startTime + 1e-6 >= c.number ? Outcome::Done : Outcome::Wait;
        case Kind::Frames:
            // With frames 3 started at frame 10, this holds once the count reaches 13; frames 0 is
            // done at once.
            return world.GetTime().FrameCount() - m_startFrame >= static_cast<std::uint64_t>(c.number)
                       ? Outcome::Done
                       : Outcome::Wait;
        case Kind::Timeout:
            // Stays in force until the next timeout command or a successful Parse.
            m_timeout = c.number;
            return Outcome::Done;
        case Kind::Click: {
            const bool clickable =
                target && (target->GetComponent<ui::Button>() || target->GetComponent<ui::Toggle>() ||
                           target->GetComponent<ui::InputField>());
            // An object of the wrong type fails at once, since waiting is meant for widgets that
            // are missing, hidden or not yet interactable.
            if (target && !clickable) {
                Fail(world, c, "not a button, toggle or input field; actual: " + state.Describe());
                return Outcome::Fail;
            }
            const Outcome o = waitFor(usable, "a shown, interactable widget");
            if (o == Outcome::Done) {
                ui::ClickPath(world, c.path);
            }
            return o;
        }
        case Kind::Type: {
            const bool field = target && target->GetComponent<ui::InputField>();
            if (target && !field) {
                Fail(world, c, "not an input field; actual: " + state.Describe());
                return Outcome::Fail;
            }
            const Outcome o = waitFor(usable, "a shown, interactable input field");
            if (o == Outcome::Done) {
                ui::TypePath(world, c.path, c.text);
            }
            return o;
        }
        case Kind::Toggle: {
            const Outcome o =
                waitFor(usable && target->GetComponent<ui::Toggle>(), "a shown, interactable toggle");
            if (o == Outcome::Done) {
                ui::SetTogglePath(world, c.path, c.number != 0.0f);
            }
            return o;
        }
        case Kind::Slide: {
            const Outcome o =
                waitFor(usable && target->GetComponent<ui::Slider>(), "a shown, interactable slider");
            if (o == Outcome::Done) {
                ui::SetSliderPath(world, c.path, c.number);
            }
            return o;
        }
        // The input commands finish on their first try, so hold and release on neighbouring lines
        // both happen within one Step. Put a wait or frames between them to keep the button down
        // across frames.
        case Kind::Axis:
            input.SetAxisOverride(c.path, c.number);
            return Outcome::Done;
        case Kind::Hold:
            input.PressButton(c.path);
            return Outcome::Done;
        case Kind::Release:
            input.ReleaseButton(c.path);
            return Outcome::Done;
        case Kind::Key:
            input.TapKey(KeyFromName(c.path));
            return Outcome::Done;
        case Kind::ExpectText:
            // The match is exact, including case and line breaks; leaving out the text argument
            // waits for an empty text.
            return waitFor(state.found && state.hasText && state.text == c.text, "text \"" + c.text + "\"");
        case Kind::ExpectShown:
            return waitFor(state.found && state.shown, "shown");
        case Kind::ExpectHidden:
            // A widget that does not exist counts as hidden.
            return waitFor(!state.found || !state.shown, "hidden");
        case Kind::Screenshot: {
            // Without a window the command passes with a note, so the same script also runs
            // headless.
            if (!m_screenshot) {
                Print(world, fmt::format("{}:{}: screenshot {} skipped (no window)", m_name, c.line, c.path));
                return Outcome::Done;
            }
            if (m_frameReady && !m_frameReady()) {
                if (timedOut) {
                    Fail(world, c, fmt::format("no frame was drawn within {} s", m_timeout));
                    return Outcome::Fail;
                }
                return Outcome::Wait;
            }
            // A failed save is not retried; only the wait for a drawn frame is.
            if (!m_screenshot(c.path)) {
                Fail(world, c, "could not save the screenshot");
                return Outcome::Fail;
            }
            return Outcome::Done;
        }
        case Kind::Rect: {
            const auto* rect = target != nullptr ? target->GetComponent<ui::RectTransform>() : nullptr;
            if (target && !rect) {
                Fail(world, c, "not a widget; actual: " + state.Describe());
                return Outcome::Fail;
            }
            const Outcome o = waitFor(state.found && state.shown, "a shown widget");
            if (o == Outcome::Done) {
                // Reading rect here relies on found being true only for an existing target; a
                // target without a RectTransform has already failed above.
                const ui::Rect r = rect->ScreenRect();
                m_detail = fmt::format("{:.0f} {:.0f} {:.0f} {:.0f}", r.x, r.y, r.width, r.height);
            }
            return o;
        }
        case Kind::Pose: {
            const Outcome o = waitFor(target != nullptr, "an object");
            if (o == Outcome::Done) {
                const Vec3 p = target->GetTransform().Position();
                const Vec3 e = target->GetTransform().EulerAngles();
                m_detail =
                    fmt::format("{:.4f} {:.4f} {:.4f} {:.3f} {:.3f} {:.3f}", p.x, p.y, p.z, e.x, e.y, e.z);
            }
            return o;
        }
        case Kind::Quit:
            // Ends Step's loop after this command, so later lines do not run. It is also what
            // finishes a controlled run, which otherwise waits for more commands.
            m_finished = true;
            m_exitCode = 0;
            world.Quit();
            return Outcome::Done;
    }
    return Outcome::Done;
}

void ScriptRunner::Step(World& world) {
    // Bounded: each command either completes (and the next starts this frame) or waits.
    while (!m_finished && m_next < m_commands.size()) {
        m_detail.clear();
        const Outcome o = Run(world, m_commands[m_next]);
        // On a wait m_next and m_started stay as they are, so the next frame resumes the same
        // command with its original start time. An uncontrolled failure returns here too, without
        // calling the done callback.
        if (o == Outcome::Wait || (o == Outcome::Fail && !m_controlled)) {
            return;
        }
        if (m_onDone) {
            m_onDone(m_commands[m_next], o == Outcome::Done, o == Outcome::Done ? m_detail : m_failure);
        }
        // Makes the next command take its own start time and frame, so each one gets the full
        // timeout.
        m_started = false;
        ++m_next;
    }
    // Reached in the same Step that completes the last command; an empty script therefore finishes
    // on its first Step. After quit or a failure m_finished is already set, so their exit code is
    // kept.
    if (!m_controlled && !m_finished && m_next >= m_commands.size()) {
        m_finished = true;
        m_exitCode = 0;
    }
}

}  // namespace engine
