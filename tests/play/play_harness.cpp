// play_harness.cpp -- processes, private displays, xdotool input and screenshots for the play tests.
#include "tests/play/play_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace play {

namespace fs = std::filesystem;

namespace {

// Slurps the file in binary, so offsets found in a log match its bytes. A file that is missing or
// still empty gives an empty string rather than an error, which lets the start-up loops poll a log
// before the child has created it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A folder of this test's own under the system's temporary folder.
fs::path TestFolder(const std::string& what) {
    // The process id separates test programs running at the same time, the counter separates
    // folders within one program. A process id can come round again, so a folder left by an
    // earlier run is wiped before use.
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() / ("kestrune_play_" + std::to_string(getpid()) + "_" +
                                                std::to_string(++counter) + "_" + what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/// A loopback port nobody listens on now, of the given socket type.
std::uint16_t FreePort(int type) {
    // Binding to port 0 lets the kernel pick a free port and getsockname reads back which one. The
    // socket is closed again before returning, so the port is only likely to be free, not
    // reserved. Returns 0 if either call fails.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// Wraps a string in single quotes for the shell, where nothing but a single quote is special. Each
// such quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// Whatever reaches std::system from a caller's text should pass through here.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// One folder per running test, named suite.test, or "play" when no test is running. Parameterised
// tests carry slashes in their names; they become underscores so that the name stays a single
// folder level.
std::string ScreensFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "play";
    std::replace(name.begin(), name.end(), '/', '_');
    return std::string(KESTRUNE_PLAY_SCREENS) + "/" + name;
}

}  // namespace

// Seconds on the steady clock, whose zero point means nothing: only differences and deadlines are
// useful. A change of the system's wall clock cannot stretch or cut a wait.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---- Image

Colour Image::At(int x, int y) const {
    // Outside the picture, and so everywhere in an empty one, the answer is a default Colour
    // instead of a read past the buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {};
    }
    // Rows lie one after another, three bytes a pixel: in a picture 100 wide, pixel (2, 1) starts
    // at byte (100 + 2) * 3 = 306. The cast comes first so that the product is worked out in
    // size_t.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {double(rgb[i]), double(rgb[i + 1]), double(rgb[i + 2])};
}

Colour Image::Mean(Rect r) const {
    // The region is clipped to the picture, so a widget partly off screen is averaged over its
    // visible part only. With nothing visible no pixel is counted and the division below is
    // skipped.
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
    Colour sum;
    long n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Colour c = At(x, y);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            ++n;
        }
    }
    if (n > 0) {
        sum.r /= n;
        sum.g /= n;
        sum.b /= n;
    }
    return sum;
}

double Image::ChangedFraction(const Image& other, int threshold) const {
    return ChangedFraction(other, Rect{0, 0, width, height}, threshold);
}

double Image::ChangedFraction(const Image& other, Rect r, int threshold) const {
    // Pictures of different sizes, or an empty one, count as wholly changed. A screenshot that
    // failed therefore satisfies a "did change" check by itself; the failure is reported by Shot.
    if (width != other.width || height != other.height || Empty()) {
        return 1.0;
    }
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
    long changed = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            int d = 0;
            for (int k = 0; k < 3; ++k) {
                // A pixel's difference is that of its most changed channel, not a sum or mean.
                // With a threshold of 8, a green value going from 100 to 109 counts as changed
                // while 108 does not, since the comparison is strict.
                d = std::max(d, std::abs(int(rgb[i + k]) - int(other.rgb[i + k])));
            }
            changed += d > threshold ? 1 : 0;
            ++n;
        }
    }
    // A region wholly outside the picture has no pixels and reads as unchanged.
    return n > 0 ? double(changed) / double(n) : 0.0;
}

// ---- Process

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const fs::path& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leads a process group of its own, which is what lets Kill signal it together
        // with any helpers it starts, without touching the test program.
        setpgid(0, 0);
        // Standard output and error share one descriptor opened for appending, so their lines land
        // in the order written, and a second process given the same log adds to it instead of
        // erasing it.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (const std::string& e : env) {
            // putenv keeps the pointer rather than a copy. That holds here because the strings
            // belong to the caller's vector, which lives in the child until exec replaces it.
            putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        // execvp needs a null pointer after the last argument. args[0] is both the program to look
        // up on the PATH and the name it sees as its own.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("exec");
        // Reached only when exec fails. _exit leaves at once, without running the test program's
        // exit handlers or flushing its copied buffers a second time; the parent sees status 127.
        _exit(127);
    }
    m_pid = pid;
}

Process::~Process() {
    Kill();
}

// The source gives up its process id, so its destructor finds nothing to kill. Exactly one Process
// owns a child at a time.
Process::Process(Process&& o) noexcept : m_pid(std::exchange(o.m_pid, -1)), m_status(o.m_status) {}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // The child held so far is stopped before the new one is taken over. Server relies on this
        // when it assigns a fresh process on a retry.
        Kill();
        m_pid = std::exchange(o.m_pid, -1);
        m_status = o.m_status;
    }
    return *this;
}

bool Process::Running() {
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    // WNOHANG makes this a poll. When the child has ended, this call also reaps it, and the id is
    // dropped at once because the system may hand the same number to another process. Death by a
    // signal is recorded as -1.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return false;
    }
    return true;
}

// Polls until the child has ended and gives its exit status. The result -1 means either that time
// ran out or that a signal ended the child; a caller that must tell these apart looks at whether
// m_pid is still set, as Kill does.
int Process::Wait(double seconds) {
    const double end = Now() + seconds;
    while (Running()) {
        if (Now() > end) {
            return -1;
        }
        Sleep(0.02);
    }
    return m_status;
}

void Process::Kill() {
    if (m_pid <= 0) {
        return;
    }
    // The negative id addresses the whole process group. SIGTERM gives it five seconds to close
    // down; if the child is still there, SIGKILL follows, and the blocking waitpid reaps it so
    // that no zombie stays behind. Calling this again is harmless because m_pid is then -1.
    kill(-m_pid, SIGTERM);
    if (Wait(5.0) == -1 && m_pid > 0) {
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// ---- Display

Display::Display(int width, int height, const fs::path& log) {
    // The pipe carries one message, the display number, from the X server to this constructor.
    // Letting Xvfb choose the number means tests running side by side need not agree on one.
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        // The child closes only the reading end: the writing end has to stay open across exec,
        // since its number is what -displayfd is given.
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the writing end must go before the loop below. Otherwise, if Xvfb
    // failed to start, read would never see the end of the pipe and would block for good.
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    // Reads byte by byte up to the newline; \"99\" and a newline give the name \":99\". If the
    // child dies first, the pipe ends with no digits and the name stays empty, which Game takes to
    // mean that there is no display.
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(fds[0]);
    m_xvfb = Process::Adopt(pid);
    if (!number.empty()) {
        m_name = ":" + number;
    }
}

// ---- Server

Server::Server() : m_folder(TestFolder("server")) {
    fs::create_directories(m_folder / "data");
    // Two tries: a port found free may be taken by another test before the server binds it.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
        // The room server's port is looked up as UDP and the account service's as TCP. Both are
        // chosen anew on each attempt, so a clash on one is not repeated.
        m_roomPort = FreePort(SOCK_DGRAM);
        m_accountsPort = FreePort(SOCK_STREAM);
        {
            // The inner block closes the stream, so the whole configuration is on disk before the
            // server is launched to read it.
            std::ofstream config(m_folder / "server.json");
            config << R"({"auth": {"mode": "external"}, "accounts": {"port": )" << m_accountsPort
                   << R"(, "dataDirectory": "data"}})";
        }
        m_process = Process({KESTRUNE_SERVER, "--bind", "127.0.0.1", "--port", std::to_string(m_roomPort),
                             "--config", (m_folder / "server.json").string()},
                            {}, m_folder / "server.log");
        const double end = Now() + 30.0;
        // Ready means that both services have logged that they listen; either line alone is not
        // enough. A server that exits early ends this wait at once and leaves the rest of the 30
        // seconds unused.
        while (Now() < end && m_process.Running()) {
            const std::string log = Log();
            if (log.find("room server listening") != std::string::npos &&
                log.find("account service listening") != std::string::npos) {
                m_ready = true;
                break;
            }
            Sleep(0.05);
        }
    }
    // Newcomers get what the game's own embedded backend gives them, so they can buy a vehicle and an item.
    if (m_ready) {
        // A failed write of the gift makes the server count as not ready, so the test stops at its
        // first check instead of later in a shop.
        m_ready = SetTitleData("welcome_gift", R"({"dollars": 2000, "gems": 60})");
    }
}

bool Server::SetTitleData(const std::string& key, const std::string& value) {
    // As an operator would, with the admin command on the running server's database.
    const std::string command = std::string("'") + KESTRUNE_SERVER + "' title-data --db " +
                                Quote((m_folder / "data" / "accounts.db").string()) + " " + Quote(key) + " " +
                                Quote(value) + " >> " + Quote((m_folder / "admin.log").string()) + " 2>&1";
    // True only if the command exits with 0. Its output goes to admin.log in the server's folder,
    // which is kept when the test fails.
    return std::system(command.c_str()) == 0;
}

Server::~Server() {
    // The server is stopped before its folder goes, so it is not still writing there. After a
    // failure the folder stays for reading the log and database.
    m_process.Kill();
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(m_folder);
    }
}

std::vector<std::string> Server::Args() const {
    return {"--server", "127.0.0.1:" + std::to_string(m_roomPort), "--accounts",
            "http://127.0.0.1:" + std::to_string(m_accountsPort)};
}

std::string Server::Log() const {
    return ReadFile(m_folder / "server.log");
}

// ---- Game

Game::Game(Server& server, std::string name, std::vector<std::string> extraArgs, Pointer pointer)
    : m_name(std::move(name)), m_folder(TestFolder(m_name)) {
    m_controlFile = m_folder / "control.txt";
    m_log = m_folder / "game.log";
    // The control file exists, empty, before the game is started with its path.
    std::ofstream(m_controlFile).flush();
    m_display = std::make_unique<Display>(Width, Height, m_folder / "xvfb.log");
    if (m_display->Name().empty()) {
        // Without a display no process is launched and m_started stays false. Tests ask Started()
        // and skip; Do and X check the same flag and do nothing.
        return;
    }
    std::vector<std::string> argv = {KESTRUNE_GAME,
                                     "--profile",
                                     m_name,
                                     "--width",
                                     std::to_string(Width),
                                     "--height",
                                     std::to_string(Height),
                                     "--control",
                                     m_controlFile.string()};
    for (const std::string& a : server.Args()) {
        argv.push_back(a);
    }
    if (pointer == Pointer::Touch) {
        argv.push_back("--touch-from-mouse");
    }
    for (std::string& a : extraArgs) {
        argv.push_back(std::move(a));
    }
    // The data folder lies inside this game's own folder, so two players in one test share no
    // saved state. The dummy audio driver removes the need for a sound device, and the sanitizer's
    // leak check at exit is turned off.
    m_process = Process(argv,
                        {"DISPLAY=" + m_display->Name(), "XDG_DATA_HOME=" + (m_folder / "xdg").string(),
                         "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                        m_log);
    // The window is up once the first scene has loaded; the game says so if it cannot open one.
    const double end = Now() + 60.0;
    // Both lines have to be in the log. The loop also ends when the process does, so a game that
    // cannot open its window is noticed without waiting the full minute.
    while (Now() < end && m_process.Running()) {
        const std::string log = Log();
        if (log.find("Window ") != std::string::npos && log.find("Scene loaded") != std::string::npos) {
            m_started = true;
            break;
        }
        Sleep(0.05);
    }
    if (m_started) {
        // Keyboard input goes where the pointer is: put it over the window.
        MouseMove(Width / 2, Height / 2);
    }
}

Game::~Game() {
    // The game is asked to quit while its display still exists: the display is a member and is
    // destroyed only after this body. Ten seconds without an exit lead to Kill.
    if (m_process.Running()) {
        std::ofstream(m_controlFile, std::ios::app) << "quit\n";
        if (m_process.Wait(10.0) == -1) {
            m_process.Kill();
        }
    }
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "--- %s's log (%s), last lines:\n", m_name.c_str(), m_log.c_str());
        // At most the last 6000 bytes are printed; the whole log remains in the folder, which is
        // deleted only when the test has not failed.
        const std::string log = Log();
        std::fprintf(stderr, "%s\n", log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
    } else {
        fs::remove_all(m_folder);
    }
}

// Sends one command and waits for its answer. Commands are lines appended to the control file,
// answers are lines in the game's log, and the two are matched by number alone. Every line written
// there before the final quit must therefore pass through here and hold no newline, or later
// answers would be paired with the wrong commands.
Reply Game::Do(const std::string& command, double seconds) {
    if (!m_started) {
        return {false, "the game did not start"};
    }
    const int line = ++m_commands;
    {
        std::ofstream out(m_controlFile, std::ios::app);
        out << command << '\n';
    }
    // The space after the number matters: without it, the search for command 1 would also match
    // the answer to command 12.
    const std::string tag = "control: " + std::to_string(line) + " ";
    const double end = Now() + seconds;
    while (true) {
        const std::string log = Log();
        if (const auto at = log.find(tag); at != std::string::npos) {
            const auto eol = log.find('\n', at);
            // The game may be halfway through writing the line. Until its newline is there the
            // answer is treated as not yet come, so a cut-off text is never parsed.
            if (eol != std::string::npos) {
                const std::string rest = log.substr(at + tag.size(), eol - at - tag.size());
                const bool ok = rest.rfind("ok", 0) == 0;
                // The leading word is removed and turned into the flag: \"ok 10 20\" gives true
                // and \"10 20\", \"failed not shown\" gives false and \"not shown\". A line
                // starting with neither counts as failed and keeps its full text.
                const std::size_t skip = ok ? 2 : (rest.rfind("failed", 0) == 0 ? 6 : 0);
                std::string text = rest.substr(std::min(rest.size(), skip));
                if (!text.empty() && text.front() == ' ') {
                    text.erase(0, 1);
                }
                return {ok, text};
            }
        }
        // Checked after the log has been searched, so an answer written just before the game ended
        // is usually still picked up.
        if (!m_process.Running()) {
            return {false, "the game has ended"};
        }
        if (Now() > end) {
            return {false, "no answer within " + std::to_string(seconds) + " s"};
        }
        Sleep(0.02);
    }
}

// Do for commands whose failure is a test failure. The check is non-fatal, so the caller goes on
// and decides by the returned value; Do itself suits questions where \"no\" is a valid answer.
bool Game::Must(const std::string& command, double seconds) {
    const Reply r = Do(command, seconds);
    EXPECT_TRUE(r.ok) << m_name << ": " << command << ": " << r.text;
    return r.ok;
}

Rect Game::RectOf(const std::string& path, double seconds) {
    const Reply r = Do("timeout " + std::to_string(seconds));
    (void)r;
    // The wait for the answer is five seconds longer than the time given to the game, so that the
    // game's own reason for failing can arrive before Do gives up. On failure the default Rect is
    // returned.
    const Reply rect = Do("rect \"" + path + "\"", seconds + 5.0);
    EXPECT_TRUE(rect.ok) << m_name << ": rect " << path << ": " << rect.text;
    Rect out;
    if (rect.ok) {
        std::istringstream in(rect.text);
        in >> out.x >> out.y >> out.w >> out.h;
    }
    return out;
}

Pose Game::PoseOf(const std::string& path, double seconds) {
    // This changes the game's timeout setting and does not put the old one back. Callers that
    // depend on a certain value set it again after asking for a pose or a rect.
    Do("timeout " + std::to_string(seconds));
    const Reply r = Do("pose \"" + path + "\"", seconds + 5.0);
    EXPECT_TRUE(r.ok) << m_name << ": pose " << path << ": " << r.text;
    Pose p;
    if (r.ok) {
        std::istringstream in(r.text);
        in >> p.x >> p.y >> p.z >> p.pitch >> p.yaw >> p.roll;
    }
    return p;
}

// All mouse and keyboard input goes through here. The shell call returns only when xdotool has
// finished, including the sleeps among its arguments. The arguments are parsed by the shell, so
// keys and text have to be quoted by the caller.
void Game::X(const std::string& xdotoolArgs) {
    if (!m_started) {
        return;
    }
    const std::string command = "DISPLAY=" + m_display->Name() + " xdotool " + xdotoolArgs;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    // The events wait in the window's queue: a few frames later the game has handled them.
    Do("frames 3");
}

void Game::MouseMove(int x, int y) {
    X("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

void Game::Click(int x, int y, int button) {
    // Down and up a few frames apart, as a hand presses; one frame would also do for the game.
    X("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.05 mousedown " +
      std::to_string(button) + " sleep 0.1 mouseup " + std::to_string(button));
}

void Game::ClickOn(const std::string& path, int button) {
    const Rect r = RectOf(path);
    // A widget that was not found has already been reported by RectOf; no click is sent then, as
    // it would land on some unrelated spot.
    if (r.w > 0 && r.h > 0) {
        Click(r.cx(), r.cy(), button);
    }
}

void Game::Drag(int x0, int y0, int x1, int y1, int button, int steps) {
    std::string args = "mousemove " + std::to_string(x0) + " " + std::to_string(y0) +
                       " sleep 0.05 mousedown " + std::to_string(button);
    // At least one step, since the count is a divisor below.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps whole-number rounding from adding up, and the last
        // step lands exactly on the end point. From 200 to 1100 in 30 steps the pointer visits
        // 230, 260 and so on up to 1100.
        const int x = x0 + (x1 - x0) * i / steps;
        const int y = y0 + (y1 - y0) * i / steps;
        args += " sleep 0.03 mousemove " + std::to_string(x) + " " + std::to_string(y);
    }
    args += " sleep 0.1 mouseup " + std::to_string(button);
    X(args);
}

void Game::KeyDown(const std::string& key) {
    X("keydown " + Quote(key));
}

void Game::KeyUp(const std::string& key) {
    X("keyup " + Quote(key));
}

// The key is down for somewhat longer than asked: KeyDown returns only after the game has answered
// for its few frames, and the sleep starts after that.
void Game::HoldKey(const std::string& key, double seconds) {
    KeyDown(key);
    Sleep(seconds);
    KeyUp(key);
}

void Game::Tap(const std::string& key, int times) {
    // All presses go into a single xdotool call, with pauses both while a key is down and between
    // presses. Calling KeyDown and KeyUp for each would add a round trip to the game every time.
    std::string args;
    for (int i = 0; i < times; ++i) {
        args += (i > 0 ? " sleep 0.05 " : "") + std::string("keydown ") + Quote(key) + " sleep 0.05 keyup " +
                Quote(key);
    }
    X(args);
}

void Game::Press(const std::string& xdotoolKeyArgs) {
    X("key " + xdotoolKeyArgs);
}

void Game::TypeText(const std::string& text) {
    // The double dash ends the options, so text that starts with a dash is typed rather than read
    // as a flag.
    X("type --delay 40 -- " + Quote(text));
}

Image Game::Shot(const std::string& name) {
    const fs::path folder = ScreensFolder();
    fs::create_directories(folder);
    // The player's name is part of the file name, so two games in one test can both take a shot
    // called \"before\".
    const fs::path file = folder / (m_name + "-" + name + ".png");
    Image image;
    image.file = file;
    // On failure the returned image has its file path but no pixels, and the test has already been
    // marked as failed.
    if (!Must("screenshot " + file.string())) {
        return image;
    }
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds, which is what the
    // three-byte steps in At and ChangedFraction rely on. The pixels are copied into the image and
    // the loader's buffer is freed.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 3);
    EXPECT_NE(data, nullptr) << "cannot read " << file;
    if (data != nullptr) {
        image.width = w;
        image.height = h;
        image.rgb.assign(data, data + static_cast<std::size_t>(w) * h * 3);
        stbi_image_free(data);
    }
    return image;
}

std::string Game::Log() const {
    return ReadFile(m_log);
}

// Searches the whole log from its start, so a text logged before the call counts at once.
bool Game::WaitForLog(const std::string& text, double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
        if (Log().find(text) != std::string::npos) {
            return true;
        }
        Sleep(0.05);
    }
    return false;
}

// Collects the lines of the entire run so far that carry one of three severity tags, not just
// those since the last call.
std::vector<std::string> Game::Problems() const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos ||
            line.find("[critical]") != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

// ---- Flows

namespace {

/// Closes an advert if one comes up within a few seconds.
void CloseAdvertIfShown(Game& game) {
    // An advert may or may not come, so the question is put with Do and a short timeout: its
    // absence costs a few seconds but fails nothing.
    game.Do("timeout 4");
    if (game.Do("expect-shown AdPlaceholder/Backdrop").ok) {
        game.Do("timeout 30");
        game.ClickOn("AdPlaceholder/Backdrop/Close");
        game.Do("expect-hidden AdPlaceholder");
    }
    game.Do("timeout 60");
}

/// Clicks into a text field, deletes what it holds and types text, key by key.
void ClearAndType(Game& game, const std::string& field, const std::string& text) {
    game.ClickOn(field);
    // Each press held for a few frames: the game reads keys once a frame.
    game.Tap("End");
    // With the caret at the end, 24 presses empty a field of up to 24 characters; of a longer text
    // the beginning would remain in front of what is typed next.
    game.Tap("BackSpace", 24);
    game.TypeText(text);
}

bool InRoom(Game& game) {
    game.Do("timeout 90");
    // The player is looked for only once the map is shown. Entering a room gets a longer timeout
    // than other steps, and 60 is set again whether or not it worked.
    const bool ok = game.Must("expect-shown Map") && game.Must("pose @Player");
    game.Do("timeout 60");
    return ok;
}

}  // namespace

bool SignIn(Game& game) {
    if (!game.Started()) {
        return false;
    }
    game.Do("timeout 60");
    game.ClickOn("MenuCanvas/Agreement/Accept");
    // The nickname is the name given to the Game, which is also its profile.
    ClearAndType(game, "MenuCanvas/NicknamePanel/Input", game.Name());
    game.ClickOn("MenuCanvas/NicknamePanel/Confirm");
    return game.Must("expect-shown MenuCanvas/MainMenu/Lobby");
}

bool CreateRoom(Game& game, const std::string& room, int mapIndex, bool combat) {
    game.ClickOn("MenuCanvas/MainMenu/Lobby");
    game.ClickOn("MenuCanvas/LobbyPanel/CreateButton");
    const std::string box = "MenuCanvas/LobbyPanel/CreateRoomWindow/Box/";
    ClearAndType(game, box + "NameField", room);
    if (combat) {
        game.ClickOn(box + "PvpToggle");
    }
    game.ClickOn(box + "Maps/Content/Map " + std::to_string(mapIndex));
    game.ClickOn(box + "CreateButton");
    // The advert is dealt with before the room is checked for.
    CloseAdvertIfShown(game);
    return InRoom(game);
}

bool JoinRoom(Game& game, const std::string& room) {
    game.ClickOn("MenuCanvas/MainMenu/Lobby");
    game.Must("expect-shown MenuCanvas/LobbyPanel");
    // The list arrives from the server after a moment; the room may sit in any of its first rows.
    const std::string list = "MenuCanvas/LobbyPanel/ServerList/Content/Row ";
    std::string row;
    const double end = Now() + 60.0;
    // Each row is asked about with a short timeout, because most questions will be answered with
    // no. A pass over eight missing rows takes about four seconds, and the deadline is looked at
    // only between passes.
    game.Do("timeout 0.5");
    while (row.empty() && Now() < end) {
        for (int i = 1; i <= 8 && row.empty(); ++i) {
            if (game.Do("expect-text \"" + list + std::to_string(i) + "/ServerName\" " + room).ok) {
                row = list + std::to_string(i);
            }
        }
    }
    game.Do("timeout 60");
    EXPECT_FALSE(row.empty()) << game.Name() << " never saw room " << room << " in the lobby";
    if (row.empty()) {
        return false;
    }
    game.ClickOn(row);
    CloseAdvertIfShown(game);
    return InRoom(game);
}

bool Buy(Game& game, const std::string& category, const std::string& item) {
    game.ClickOn("MenuCanvas/MainMenu/Shop");
    if (!game.Must("expect-shown MenuCanvas/ShopPanel")) {
        return false;
    }
    game.ClickOn("MenuCanvas/ShopPanel/Categories/" + category);
    game.Do("timeout 1");
    bool shown = false;
    for (int i = 0; i < 10 && !shown; ++i) {
        // The shop shows one item at a time, so the search looks at the name and steps on after
        // each miss, for at most ten looks.
        shown = game.Do("expect-text MenuCanvas/ShopPanel/ItemName " + item).ok;
        if (!shown) {
            game.ClickOn("MenuCanvas/ShopPanel/Next");
        }
    }
    game.Do("timeout 30");
    if (!shown) {
        ADD_FAILURE() << "no " << item << " in the shop's " << category;
        return false;
    }
    game.ClickOn("MenuCanvas/ShopPanel/Buy");
    // The purchase counts as done when the item's Selected mark appears. The way back to the menu
    // is taken even if it did not, and the result is true only if both the purchase and the return
    // worked.
    const bool bought = game.Must("expect-shown MenuCanvas/ShopPanel/Selected");
    game.Shot("bought-" + item);
    game.ClickOn("MenuCanvas/ShopPanel/Wallet/Back");
    return bought && game.Must("expect-shown MenuCanvas/MainMenu/Lobby");
}

// The shortest signed turn between two angles, from -180 to 180. From 350 to 10 the difference is
// -340, which becomes 20; from 10 to 350 it is 340, which becomes -20. Whole extra turns are
// dropped first by fmod.
float Turn(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180.0f) {
        d -= 360.0f;
    } else if (d < -180.0f) {
        d += 360.0f;
    }
    return d;
}

float Pitch(const Pose& pose) {
    // Brings a pitch given as 0 to 360 into a signed one: 300 becomes -60, while 80 stays 80.
    // Looking up is negative, so the limits can be compared directly.
    return Turn(0.0f, pose.pitch);
}

}  // namespace play
