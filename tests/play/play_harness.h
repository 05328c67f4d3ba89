// play_harness.h -- plays the real game programs: the room server and account backend as a process, each
// game in a window on a private X display, driven by real X input and by its control channel, judged by
// screenshots and answers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace play {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

struct Pose {
    float x = 0, y = 0, z = 0;
    float pitch = 0, yaw = 0, roll = 0;
};

struct Colour {
    double r = 0, g = 0, b = 0;
};

/// A screenshot's pixels, RGB, rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::filesystem::path file;

    bool Empty() const { return rgb.empty(); }
    Colour At(int x, int y) const;
    /// The mean colour of a region (clipped to the picture).
    Colour Mean(Rect r) const;
    /// The share of pixels whose largest channel difference from other's exceeds threshold (0..255); 1 when
    /// the sizes differ.
    double ChangedFraction(const Image& other, int threshold = 24) const;
    /// The same within a region.
    double ChangedFraction(const Image& other, Rect r, int threshold = 24) const;
};

/// A child process with its output in a log file; killed with its process group when destroyed.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log);
    ~Process();
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// Takes charge of a child forked elsewhere (it leads its own process group).
    static Process Adopt(pid_t pid) {
        Process p;
        p.m_pid = pid;
        return p;
    }
    pid_t Pid() const { return m_pid; }
    bool Running();
    /// Waits up to seconds for the process to end; its exit code, or -1 when it did not end or was killed.
    int Wait(double seconds);
    void Kill();

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

/// A private Xvfb display of the given size.
class Display {
public:
    Display(int width, int height, const std::filesystem::path& log);
    /// ":N", empty when Xvfb could not start.
    const std::string& Name() const { return m_name; }

private:
    Process m_xvfb;
    std::string m_name;
};

/// A room server with its account backend (external sign-in) on free loopback ports, in a temporary
/// folder; new players get the welcome gift the game's own embedded backend gives.
class Server {
public:
    Server();
    ~Server();
    bool Ready() const { return m_ready; }
    std::uint16_t RoomPort() const { return m_roomPort; }
    std::uint16_t AccountsPort() const { return m_accountsPort; }
    /// The game's arguments that point it here.
    std::vector<std::string> Args() const;
    /// Sets a title data value with the server program's admin command.
    bool SetTitleData(const std::string& key, const std::string& value);
    std::string Log() const;
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    Process m_process;
    std::uint16_t m_roomPort = 0;
    std::uint16_t m_accountsPort = 0;
    bool m_ready = false;
};

enum class Pointer { Mouse, Touch };

struct Reply {
    bool ok = false;
    std::string text;
};

/// The real game in a 1280x720 window on its own display.
class Game {
public:
    static constexpr int Width = 1280;
    static constexpr int Height = 720;

    Game(Server& server, std::string name, std::vector<std::string> extraArgs = {},
         Pointer pointer = Pointer::Mouse);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    const std::string& Name() const { return m_name; }
    /// False when no display or window could be had here (the test should skip).
    bool Started() const { return m_started; }

    /// Runs one control command (a script command, or rect / pose) and waits for its answer.
    Reply Do(const std::string& command, double seconds = 60.0);
    /// Do, adding a test failure with the game's answer when it fails.
    bool Must(const std::string& command, double seconds = 60.0);
    /// A shown widget's place on screen; a test failure and an empty rect when it is not shown.
    Rect RectOf(const std::string& path, double seconds = 30.0);
    /// An object's world pose ("@Tag" for the object with that tag).
    Pose PoseOf(const std::string& path, double seconds = 30.0);
    Pose CameraPose() { return PoseOf("@MainCamera"); }

    // Real X input on this game's display, in window pixels.
    void MouseMove(int x, int y);
    void Click(int x, int y, int button = 1);
    void ClickOn(const std::string& path, int button = 1);
    void Drag(int x0, int y0, int x1, int y1, int button = 1, int steps = 20);
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    void HoldKey(const std::string& key, double seconds);
    /// Presses and releases a key, times over, each press held for a few frames.
    void Tap(const std::string& key, int times = 1);
    void TypeText(const std::string& text);
    /// xdotool's key command with these arguments (e.g. "--repeat 10 BackSpace").
    void Press(const std::string& xdotoolKeyArgs);

    /// Saves the frame under the build's play-screens/<Suite.Test>/ as <game>-<name>.png and loads it.
    Image Shot(const std::string& name);
    std::string Log() const;
    bool WaitForLog(const std::string& text, double seconds);
    /// Lines of the log at warning level or above.
    std::vector<std::string> Problems() const;

private:
    void X(const std::string& xdotoolArgs);

    std::string m_name;
    std::filesystem::path m_folder;
    std::filesystem::path m_controlFile;
    std::filesystem::path m_log;
    std::unique_ptr<Display> m_display;
    Process m_process;
    int m_commands = 0;
    bool m_started = false;
};

/// First start by real clicks and typing: the agreement, the nickname (the game's name), the main menu.
bool SignIn(Game& game);
/// From the main menu: the lobby, a new room on map mapIndex (1-based as the map list shows them), inside
/// it with the character standing.
bool CreateRoom(Game& game, const std::string& room, int mapIndex = 1, bool combat = false);
/// From the main menu: the lobby, the named room from its list, inside it with the character standing.
bool JoinRoom(Game& game, const std::string& room);
/// In the menu's shop: the category, Next until the item shows, Buy, Back to the menu.
bool Buy(Game& game, const std::string& category, const std::string& item);

/// The signed difference from one angle to another in degrees, in -180..180.
float Turn(float from, float to);
/// Pitch in -180..180 (poses read Euler angles back in 0..360); positive looks down.
float Pitch(const Pose& pose);

/// Seconds since an arbitrary start.
double Now();
void Sleep(double seconds);

}  // namespace play
