// application.cpp -- SDL2 window with a GL 3.3 core context, the ImGui backends and the paced frame loop.
#include "engine/platform/application.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/platform/screenshot.h"
#include "engine/render/renderer.h"

#include "engine/input/sdl_input.h"
#include "engine/ui/fonts.h"
#include "engine/ui/ui_drawer.h"

namespace engine {

namespace {
// Opens the window with its GL and ImGui contexts and drives the world one frame at a time. Open
// has to succeed before frames can be shown; in a headless world it creates no window, and
// RunFrame then only steps the world. A windowed frame takes the events, updates the screen size,
// steps the world, draws scene and UI into an offscreen buffer, copies that to the window and
// waits for the frame's due time. RunFrame returns false once the caller's loop should end. The
// offscreen buffer outlives the swap, which is what lets SaveScreenshot read the last frame.
constexpr float HeadlessFrame = 1.0f / 60.0f;
constexpr float LongestFrame = 0.25f;  // a stall (debugger, window drag) must not explode the physics steps

// The window an event belongs to; 0 for events of the whole application.
Uint32 EventWindow(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTEDITING:
            return e.edit.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            // SDL numbers windows from 1, so 0 is free to mean no window. Such events, SDL_QUIT
            // among them, are handled by the application that polls them and are not passed on.
            return 0;
    }
}
}  // namespace

// Owns everything tied to one window. Open fills the members step by step, so a failure can leave
// any tail of them null or false and the destructor tests each one.
struct Application::Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* imgui = nullptr;
    // Set only when the matching backend started, so that the destructor shuts down just those.
    bool imguiSdl = false;
    bool imguiGl = false;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    int width = 0, height = 0;  // of the offscreen buffer, in drawable pixels
    bool closed = false;

    // Tears down in reverse order of creation. Both contexts are made current first, because the
    // GL deletes and the backend shutdowns act on whatever is current; the GL context goes only
    // after the last of them.
    ~Window() {
        if (context) {
            MakeCurrent();
            DestroyTargets();
        }
        if (imguiGl) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (imguiSdl) {
            ImGui_ImplSDL2_Shutdown();
        }
        if (imgui) {
            ImGui::DestroyContext(imgui);
        }
        if (context) {
            SDL_GL_DeleteContext(context);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        // Balances the SDL_InitSubSystem in Open, as a Window is created only after that call
        // succeeded. SDL counts these calls, so other open windows keep the video system.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Several applications may share a process (tests put two players' windows side by side): each frame
    // draws with its own GL and ImGui contexts.
    void MakeCurrent() {
        SDL_GL_MakeCurrent(window, context);
        if (imgui) {
            ImGui::SetCurrentContext(imgui);
        }
    }

    // The owning GL context must be current. The framebuffer handle stands for all three objects,
    // and zeroing them makes a second call do nothing.
    void DestroyTargets() {
        if (framebuffer) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &colour);
            glDeleteRenderbuffers(1, &depth);
            framebuffer = colour = depth = 0;
        }
    }

    // Reallocates only when the size changes, so calling it every frame is cheap. It leaves the
    // default framebuffer bound after a rebuild; callers bind the offscreen one themselves.
    void EnsureTargets(int w, int h) {
        if (framebuffer && w == width && h == height) {
            return;
        }
        DestroyTargets();
        width = w;
        height = h;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        // Stored packed with stencil, which is why it is attached to the combined depth-stencil
        // point below.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

Application::Application(World& world, ApplicationSettings settings)
    : m_world(world), m_settings(std::move(settings)) {}

Application::~Application() {
    // The renderer's GL objects belong to our context, and the world (with its services) may outlive us.
    if (m_window && m_window->context) {
        m_window->MakeCurrent();
        if (Renderer* renderer = Renderer::Of(m_world)) {
            renderer->ReleaseGl();
        }
    }
    // Must follow ReleaseGl, which needs the context that this destroys.
    m_window.reset();
}

bool Application::HasWindow() const {
    return m_window != nullptr;
}

bool Application::Open(std::string* error) {
    // The message is already a string of its own here, so the cleanup cannot overwrite the text
    // taken from SDL_GetError. Resetting m_window frees whatever had been created up to the
    // failure.
    const auto fail = [&](std::string why) {
        m_world.GetLog().Error("{}", why);
        if (error) {
            *error = why;
        }
        m_window.reset();
        return false;
    };
    // Success without a window: m_window stays null, which RunFrame takes as the sign to step
    // without events, drawing or pacing.
    if (m_world.Headless()) {
        AudioMixer::Install(m_world, false);
        return true;
    }
    if (m_settings.touchFromMouse) {
        // Read when the video system starts its mouse.
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
        SetSdlMouseAsTouch(m_world, true);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return fail(std::string("Cannot start the video system: ") + SDL_GetError());
    }
    auto window = std::make_unique<Window>();
    // SDL reads these attributes while creating the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window->window = SDL_CreateWindow(m_settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, m_settings.width, m_settings.height,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // Handed to the member before the checks, so fail() can undo each later step by resetting it.
    m_window = std::move(window);
    if (!m_window->window) {
        return fail(std::string("Cannot open the window: ") + SDL_GetError());
    }
    m_window->context = SDL_GL_CreateContext(m_window->window);
    if (!m_window->context) {
        return fail(std::string("Cannot create an OpenGL 3.3 core context: ") + SDL_GetError());
    }
    SDL_GL_MakeCurrent(m_window->window, m_window->context);
    SDL_GL_SetSwapInterval(0);  // the loop paces itself to the target frame rate

    IMGUI_CHECKVERSION();
    // The atlas belongs to the world's fonts, so text measured before or after the window keeps its faces.
    m_window->imgui = ImGui::CreateContext(ui::InstallFonts(m_world, m_settings.fontDirectory).Atlas());
    ImGui::SetCurrentContext(m_window->imgui);  // another window's context may be current
    // Keeps ImGui from reading or writing a settings file in the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    m_window->imguiSdl = ImGui_ImplSDL2_InitForOpenGL(m_window->window, m_window->context);
    m_window->imguiGl = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!m_window->imguiSdl || !m_window->imguiGl || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        return fail("Cannot start the ImGui backends");
    }

    // Comes after the context exists and is current, as the renderer's GL objects live in it.
    Renderer::Install(m_world);
    if (m_settings.audio) {
        AudioMixer::Install(m_world, true);
    }
    int w = 0, h = 0;
    // On high-density screens the drawable has more pixels than the requested window size, so the
    // real pixel size is asked for. It is stored now so that code running before the first frame
    // already sees it.
    SDL_GL_GetDrawableSize(m_window->window, &w, &h);
    Screen& screen = m_world.ClassState<Screen>();
    screen.width = w;
    screen.height = h;
    screen.hasWindow = true;
    m_world.GetLog().Info("Window {}x{}, OpenGL {}, {}", w, h,
                          reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                          reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return true;
}

// Waits towards frameStart plus one frame period, so the time spent on the frame counts as part of
// it. A target of zero or less means no waiting.
void Application::Pace(double frameStart) {
    const int target = m_world.GetTime().TargetFrameRate();
    if (target <= 0 || !m_window) {
        return;
    }
    const double due = frameStart + 1.0 / static_cast<double>(target);
    // The bound guarantees a return after at most 1000 passes, even if the clock has not reached
    // the due time.
    for (int guard = 0; guard < 1000; ++guard) {
        const double now = static_cast<double>(SDL_GetPerformanceCounter()) /
                           static_cast<double>(SDL_GetPerformanceFrequency());
        const double left = due - now;
        if (left <= 0.0) {
            return;
        }
        // Sleeps to about 1 ms short of the due time, since SDL_Delay may oversleep. At 60 fps
        // with 5 ms used, 11.67 ms are left and it sleeps for 10 ms; the remainder is under 2 ms
        // and is polled instead.
        if (left > 0.002) {
            SDL_Delay(static_cast<Uint32>((left - 0.001) * 1000.0));
        }
    }
}

bool Application::RunFrame() {
    if (m_world.QuitRequested()) {
        return false;
    }
    if (!m_window) {
        if (m_beforeStep) {
            m_beforeStep();
        }
        // Without a window the step length never comes from the clock, so headless runs advance by
        // the same amount on every frame however fast they execute.
        m_world.Step(m_settings.fixedFrameSeconds > 0.0f ? m_settings.fixedFrameSeconds : HeadlessFrame);
        ++m_frames;
        // Asked again because the step itself may have requested the quit.
        return !m_world.QuitRequested();
    }

    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    const double frameStart = static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
    float frameSeconds = m_settings.fixedFrameSeconds;
    if (frameSeconds <= 0.0f) {
        // A negative last start means there was no earlier frame to measure from. Otherwise the
        // gap is capped: after a stall of 3 s the world advances by only 0.25 s.
        frameSeconds = m_lastFrameStart < 0.0 ? HeadlessFrame
                                              : std::clamp(static_cast<float>(frameStart - m_lastFrameStart),
                                                           0.0f, LongestFrame);
    }
    // Start is measured to start, so the next frame's length includes drawing and pacing.
    m_lastFrameStart = frameStart;
    // Needed before the events as well as the drawing, because the ImGui backend feeds input to
    // the current ImGui context.
    m_window->MakeCurrent();

    // The event queue is the process's: another window's events go back for its own application.
    const Uint32 ours = SDL_GetWindowID(m_window->window);
    // Held back until the queue is empty; pushing them inside the loop would make SDL_PollEvent
    // return them again without end.
    std::vector<SDL_Event> others;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (const Uint32 id = EventWindow(event); id != 0 && id != ours) {
            // Events of a window that no longer exists are dropped, as no application would ever
            // take them out of the queue.
            if (SDL_GetWindowFromID(id) != nullptr) {
                others.push_back(event);
            }
            continue;
        }
        ImGui_ImplSDL2_ProcessEvent(&event);
        HandleSdlEvent(m_world, event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            m_window->closed = true;
        }
    }
    for (SDL_Event& e : others) {
        SDL_PushEvent(&e);
    }
    if (m_window->closed) {
        // Recorded in the world too, so its other users see the quit and a further RunFrame
        // returns false at once.
        m_world.Quit();
        return false;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window->window, &w, &h);
    Screen& screen = m_world.ClassState<Screen>();
    // A window can report a zero-sized drawable; at least one pixel keeps the render targets valid
    // and an aspect ratio finite.
    screen.width = std::max(w, 1);
    screen.height = std::max(h, 1);
    screen.hasWindow = true;

    if (m_beforeStep) {
        // Runs after input and screen size are up to date, so the hook sees this frame's values
        // and can still affect the step.
        m_beforeStep();
    }
    m_world.Step(frameSeconds);
    ++m_frames;

    m_window->EnsureTargets(screen.width, screen.height);
    // Bound every frame, since both EnsureTargets and Present leave the default framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, m_window->framebuffer);
    if (Renderer* renderer = Renderer::Of(m_world)) {
        renderer->Draw(screen.width, screen.height);
    }
    // The font texture is replaced before the ImGui frame starts, so that this frame's text is
    // drawn with the new one.
    if (ui::PrepareUi(m_world)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The UI lays out and bakes its fonts in drawable pixels, so ImGui draws one unit per pixel even where
    // the window's points are larger (high-density screens).
    ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(screen.width), static_cast<float>(screen.height));
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // The SDL backend's NewFrame writes the display size in window points, so the override above
    // must come after it and before this call, which reads the size for layout.
    ImGui::NewFrame();
    ui::DrawUi(m_world);
    ImGui::Render();
    glViewport(0, 0, screen.width, screen.height);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Present();
    Pace(frameStart);
    return !m_world.QuitRequested();
}

void Application::Present() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_window->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination have equal size, so pixels are copied one to one and nearest
    // filtering loses nothing. Only colour is copied; the window needs no depth.
    glBlitFramebuffer(0, 0, m_window->width, m_window->height, 0, 0, m_window->width, m_window->height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(m_window->window);
}

// Reads the offscreen buffer rather than the window, whose back buffer is undefined after a swap.
// It therefore gives the last drawn frame, and returns false until a windowed frame has created
// that buffer.
bool Application::SaveScreenshot(const std::string& path) {
    if (!m_window || !m_window->framebuffer) {
        m_world.GetLog().Warning("No window: screenshot {} skipped", path);
        return false;
    }
    m_window->MakeCurrent();
    const int w = m_window->width;
    const int h = m_window->height;
    // Four bytes per pixel, so 1280 x 720 takes 3,686,400 bytes. Widening before multiplying keeps
    // large sizes from overflowing int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_window->framebuffer);
    // Rows are read without padding, as the buffer size assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The frame is opaque; alpha left by blending would make the PNG see-through.
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = 255;
    }
    // GL returns the bottom row first while PNG starts at the top, hence the flip.
    if (!WritePng(path, w, h, FlipRows(pixels, w, h))) {
        m_world.GetLog().Error("Cannot write screenshot {}", path);
        return false;
    }
    m_world.GetLog().Info("Screenshot {} ({}x{})", path, w, h);
    return true;
}

}  // namespace engine
