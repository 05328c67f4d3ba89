// application.h -- the window, GL context, ImGui context and frame loop around one world.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class World;

struct ApplicationSettings {
    std::string title = "Kestrune";
    /// Window size in screen pixels.
    int width = 1280;
    int height = 720;
    /// Seconds of real time each frame steps the world; 0 measures the real frame time. Headless worlds
    /// always step a fixed time (1/60 s when this is 0) so runs repeat.
    float fixedFrameSeconds = 0.0f;
    /// Opens the audio device when there is a window (headless worlds mix silently).
    bool audio = true;
    /// Where the UI's font files are looked for first (empty: KESTRUNE_FONT_DIR, then the system font
    /// directories).
    std::string fontDirectory;
    /// The mouse's left button acts as a finger and the mouse itself is ignored (touch play under X).
    bool touchFromMouse = false;
};

/// Frame order: events -> before-step callback -> world.Step -> 3D scene -> UI items collected (font sizes
/// baked) -> ImGui (UI) -> present.
/// With a window, every frame is drawn into an offscreen colour buffer first, so a screenshot can be taken at
/// any point of the loop and always shows the last finished frame.
class Application {
public:
    Application(World& world, ApplicationSettings settings = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// Opens the window, GL 3.3 core context and ImGui unless the world is headless. False (with the reason
    /// in error) when the window or context cannot be created.
    bool Open(std::string* error = nullptr);
    bool HasWindow() const;

    /// Runs one frame; false once the window has been closed or the world asked to quit.
    bool RunFrame();
    /// Frames run so far.
    int FrameCount() const { return m_frames; }

    /// Called every frame before the world steps (the script runner hooks in here).
    void SetBeforeStep(std::function<void()> fn) { m_beforeStep = std::move(fn); }

    /// Writes the last finished frame as a PNG, right way up. False headless or when the file cannot be
    /// written.
    bool SaveScreenshot(const std::string& path);

    World& GetWorld() { return m_world; }

private:
    struct Window;
    void Pace(double frameStart);
    void Present();

    World& m_world;
    ApplicationSettings m_settings;
    std::unique_ptr<Window> m_window;
    std::function<void()> m_beforeStep;
    int m_frames = 0;
    double m_lastFrameStart = -1.0;
};

}  // namespace engine
