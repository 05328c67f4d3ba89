// showcase.cpp -- builds the demo scene; every engine layer the game uses shows up in it at least once.
#include "apps/kestrune/showcase.h"

#include <cmath>
#include <string>

#include "engine/animation/humanoid_rig.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"

#include "engine/ui/widgets.h"

namespace kestrune {

using namespace engine;

namespace {

/// Walks its character round a circle, easing between walking and running.
class CircleWalker : public Component {
public:
    // The phase is the starting angle in radians. Because m_angle also enters the sine in OnFrame,
    // it shifts the rhythm of the pace as well as the place on the circle.
    CircleWalker(Vec3 centre, float radius, float phase)
        : m_centre(centre), m_radius(radius), m_angle(phase) {}

protected:
    void OnFrame() override {
        World& world = GetWorld();
        const float dt = world.GetTime().DeltaTime();
        const float t = static_cast<float>(world.GetTime().TimeSinceStart());
        // Swings between 0.10 and 1.00. The same value sets the ground speed and the animator's
        // "Forward", which keeps the two in step: 0.10 gives 1.2 + 0.1 * 3.8 = 1.58 m/s, 1.00
        // gives 5 m/s.
        const float forward = 0.55f + 0.45f * std::sin(t * 0.4f + m_angle);
        const float metresPerSecond = math::Lerp(1.2f, 5.0f, forward);
        // Arc length over radius gives radians, so the radius must not be zero. At 5 m/s on a
        // radius of 4 the angle grows by 1.25 rad per second.
        m_angle += metresPerSecond / m_radius * dt;
        const Vec3 position = m_centre + Vec3{std::cos(m_angle), 0.0f, std::sin(m_angle)} * m_radius;
        // Counter-clockwise seen from above: the tangent is the derivative of the position.
        const Vec3 tangent{-std::sin(m_angle), 0.0f, std::cos(m_angle)};
        // The position is computed afresh from the angle each frame, so no drift builds up. It
        // also overwrites the height with the centre's, so the walker does not follow the terrain.
        GetTransform().SetPositionAndRotation(position, math::LookRotation(tangent));
        if (Animator* animator = GetComponent<Animator>()) {
            animator->SetFloat("Forward", forward, 0.1f, dt);
        }
    }

private:
    Vec3 m_centre;
    float m_radius;
    float m_angle;
};

/// Hops on the spot with simple ballistics.
class Hopper : public Component {
protected:
    void OnFrame() override {
        const float dt = GetWorld().GetTime().DeltaTime();
        m_wait -= dt;
        // The wait runs from take-off, not from landing. A hop lasts about 2 * 5 / 9.81 = 1.02 s
        // and peaks near 1.27 m, which leaves roughly 0.18 s of standing before the next one.
        if (m_height <= 0.0f && m_wait <= 0.0f) {
            m_velocity = 5.0f;
            m_wait = 1.2f;
        }
        // Velocity is updated before height. At 1/60 s the first step gives 5 - 0.16 = 4.84 m/s
        // and a height of 0.08 m, enough to count as airborne in the test below.
        m_velocity -= 9.81f * dt;
        m_height = std::max(0.0f, m_height + m_velocity * dt);
        if (m_height <= 0.0f) {
            // Runs on every grounded frame; without it gravity would keep adding downward speed
            // while the character stands, and "Jump" would receive it.
            m_velocity = 0.0f;
        }
        Vec3 p = GetTransform().Position();
        // Only the height is replaced, so x and z keep whatever the transform holds.
        p.y = m_base + m_height;
        GetTransform().SetPosition(p);
        if (Animator* animator = GetComponent<Animator>()) {
            animator->SetBool("OnGround", m_height <= 0.0f);
            animator->SetFloat("Jump", m_velocity, 0.1f, dt);
        }
    }
    // The hop is measured from the height the object has at start, so it must be placed before
    // then; BuildShowcase does this before adding the component.
    void OnStart() override { m_base = GetTransform().Position().y; }

private:
    float m_base = 0.0f;
    float m_height = 0.0f;
    float m_velocity = 0.0f;
    // Delays the first hop by 0.3 s; later hops use the 1.2 s set at take-off.
    float m_wait = 0.3f;
};

/// Aims up and down and fires bursts.
class Shooter : public Component {
protected:
    void OnFrame() override {
        const float t = static_cast<float>(GetWorld().GetTime().TimeSinceStart());
        Animator* animator = GetComponent<Animator>();
        if (!animator) {
            return;
        }
        animator->SetLayerWeight(1, 1.0f);
        animator->SetFloat("VerAimAngle", 20.0f * std::sin(t * 0.8f));
        // A two-second cycle with the first 0.8 s spent shooting: at t = 4.5 the remainder is 0.5
        // and it fires, at t = 5 it is 1.0 and it rests.
        const bool shooting = std::fmod(t, 2.0f) < 0.8f;
        animator->SetBool("IsShoot", shooting);
        animator->SetLayerWeight(2, shooting ? 1.0f : 0.0f);
        // True only on the first frame of a burst, so the trigger and the sound go off once per
        // cycle while "IsShoot" holds for the whole burst.
        if (shooting && !m_wasShooting) {
            animator->SetTrigger("Shot");
            // Either part may be absent: m_shot is null when the sound file did not load, and the
            // burst is then silent.
            if (AudioSource* source = GetComponent<AudioSource>(); source && m_shot) {
                source->PlayOneShot(m_shot, 0.6f);
            }
        }
        m_wasShooting = shooting;
    }

public:
    // Public so that the scene builder can set it after AddComponent; it is read at the start of
    // each burst.
    std::shared_ptr<const AudioClip> m_shot;

private:
    bool m_wasShooting = false;
};

// Sums three waves of different scale, then scales them by distance from the origin. The
// amplitudes add up to 3.7, so the waves alone stay within -3.7 and 3.7.
float TerrainHeight(float x, float z) {
    const float r = std::sqrt(x * x + z * z);
    const float hills = 2.2f * std::sin(x * 0.21f) * std::cos(z * 0.17f) +
                        1.1f * std::sin(x * 0.07f + z * 0.11f) +
                        0.4f * std::sin(x * 0.6f + 1.3f) * std::sin(z * 0.5f);
    // A flat arena in the middle so the characters stand on level ground.
    const float t = math::SmoothStep(0.0f, 1.0f, math::InverseLerp(14.0f, 28.0f, r));
    // Within 14 of the centre t is 0 and the result exactly 0. Halfway, at 21, t is 0.5 and the
    // result is half the hills plus 0.75. From 28 outwards the full hills stand on a raised base
    // of 3, so the ground there lies between -0.7 and 6.7.
    return hills * t + t * t * 3.0f;
}

// Each prop gets a material of its own, so changing one colour does not touch another prop. An
// alpha below 1 marks the material transparent, which among the props here applies to the glass
// with 0.35.
Object& Prop(World& world, const char* name, std::shared_ptr<const Mesh> mesh, Color color, Vec3 position,
             Vec3 euler = Vec3{0.0f}) {
    Object& o = world.CreateObject(name);
    auto material = std::make_shared<Material>();
    material->name = name;
    material->color = color;
    material->transparent = color.a < 1.0f;
    o.AddComponent<MeshRenderer>(std::move(mesh), std::move(material));
    o.GetTransform().SetPositionAndRotation(position, math::Euler(euler));
    return o;
}

// Returns null after logging a warning when the file cannot be loaded, so callers have to cope
// with a missing clip and the scene still builds without its sounds.
std::shared_ptr<const AudioClip> Sound(World& world, const char* file) {
    std::string error;
    auto clip = AudioClip::LoadWav(std::string(KESTRUNE_CONTENT_DIR) + "/sounds/" + file, &error);
    if (!clip) {
        world.GetLog().Warning("Sound missing: {}", error);
    }
    return clip;
}

/// One of every widget kind, wired to the scene so each visibly does something.
void BuildPanel(World& world) {
    namespace ui = engine::ui;
    const auto node = [&world](const char* name, Object& parent) -> Object& {
        Object& o = world.CreateObject(name, &parent.GetTransform());
        o.AddComponent<ui::RectTransform>();
        return o;
    };
    // Dereferences the component without a test, so it may be given only objects that have a
    // RectTransform, such as those made by node.
    const auto rect = [](Object& o) -> ui::RectTransform& { return *o.GetComponent<ui::RectTransform>(); };
    const auto image = [](Object& o, Color c) -> ui::Image& {
        ui::Image& img = o.AddComponent<ui::Image>();
        img.SetColor(c);
        return img;
    };
    const auto label = [&](Object& parent, const char* name, std::string text,
                           float size = 15.0f) -> ui::Text& {
        Object& o = node(name, parent);
        rect(o).Stretch(4.0f);
        ui::Text& t = o.AddComponent<ui::Text>(std::move(text));
        t.SetFontSize(size);
        t.SetAlignment(ui::TextAnchor::MiddleLeft);
        // Keeps the text from catching the pointer, so a press on the words reaches the button
        // beneath them.
        t.SetRaycastTarget(false);
        return t;
    };
    // Rows from the panel's top edge, in canvas units.
    const auto row = [&](Object& o, float x, float y, float w, float h) {
        // Callers give y as a distance down from the top edge, while the canvas axis points up,
        // hence the minus: a row at 14, 48 is placed at (14, -48).
        rect(o).Place({0.0f, 1.0f}, {x, -y}, {w, h});
    };

    Object& canvasObject = world.CreateObject("Canvas");
    canvasObject.AddComponent<ui::RectTransform>();
    ui::Canvas& canvas = canvasObject.AddComponent<ui::Canvas>();
    // All sizes below are in units of this 1280 by 720 canvas. The panel ends at 16 + 620 = 636,
    // and its last row at 578 + 30 = 608 inside it.
    canvas.SetReferenceResolution({1280.0f, 720.0f});

    Object& panel = node("Panel", canvasObject);
    rect(panel).Place({0.0f, 1.0f}, {16.0f, -16.0f}, {330.0f, 620.0f});
    image(panel, {0.08f, 0.09f, 0.12f, 0.82f}).SetCornerRadius(8.0f);

    Object& title = node("Title", panel);
    row(title, 14, 10, 300, 30);
    ui::Text& titleText = title.AddComponent<ui::Text>(
        "<b>Kestrune</b> <i><color=#ffcc33>showcase</color></i> <size=12>widgets, 25ſ</size>");
    titleText.SetFontSize(20.0f);

    Object& button = node("Button", panel);
    row(button, 14, 48, 140, 32);
    image(button, {0.20f, 0.45f, 0.85f, 1.0f}).SetCornerRadius(4.0f);
    ui::Button& press = button.AddComponent<ui::Button>();
    label(button, "Label", "Jump!");
    Object& counter = node("Counter", panel);
    row(counter, 166, 48, 150, 32);
    ui::Text& counterText = label(counter, "Text", "Pressed 0 times");
    // The count lives in the lambda's own capture, which is why it is mutable. The text is looked
    // up through its Ref on each press, and the update is skipped when it is gone.
    press.OnClick().Subscribe([&world, counterRef = Ref<ui::Text>(counterText), presses = 0]() mutable {
        ++presses;
        if (ui::Text* t = counterRef.Get()) {
            t->SetText(fmt::format("Pressed {} times", presses));
        }
        world.GetLog().Info("Showcase button pressed");
    });

    Object& toggle = node("Toggle", panel);
    row(toggle, 14, 92, 24, 24);
    ui::Toggle& fogToggle = toggle.AddComponent<ui::Toggle>();
    // Shows the current fog setting without running a change handler. BuildShowcase must therefore
    // set the fog before it builds the panel.
    fogToggle.SetIsOnWithoutNotify(world.ClassState<RenderSettings>().fog);
    fogToggle.OnValueChanged().Subscribe([&world](bool on) { world.ClassState<RenderSettings>().fog = on; });
    Object& toggleLabel = node("ToggleLabel", panel);
    row(toggleLabel, 44, 92, 260, 24);
    label(toggleLabel, "Text", "Fog");

    Object& slider = node("Slider", panel);
    row(slider, 14, 128, 200, 22);
    ui::Slider& sunSlider = slider.AddComponent<ui::Slider>();
    sunSlider.SetRange(0.0f, 100.0f);
    sunSlider.SetWholeNumbers(true);
    sunSlider.SetValueWithoutNotify(70.0f);
    Object& sliderLabel = node("SliderLabel", panel);
    row(sliderLabel, 224, 128, 100, 22);
    ui::Text& sliderText = label(sliderLabel, "Text", "Sun 70");
    sunSlider.OnValueChanged().Subscribe([&world, textRef = Ref<ui::Text>(sliderText)](float v) {
        if (ui::Text* t = textRef.Get()) {
            t->SetText(fmt::format("Sun {}", static_cast<int>(v)));
        }
        if (Object* sun = world.Find("Sun")) {
            // Maps 0..100 to an intensity of 0..1.5. The light is fetched without a test, so an
            // object named "Sun" must carry a DirectionalLight.
            sun->GetComponent<DirectionalLight>()->intensity = 1.5f * v / 100.0f;
        }
    });

    Object& field = node("InputField", panel);
    row(field, 14, 162, 302, 30);
    image(field, {0.95f, 0.95f, 0.95f, 1.0f}).SetCornerRadius(3.0f);
    ui::InputField& nickname = field.AddComponent<ui::InputField>();
    nickname.SetPlaceholder("Nickname");
    nickname.SetCharacterLimit(16);
    nickname.SetText("Player 1");

    Object& scroll = node("ScrollView", panel);
    row(scroll, 14, 204, 302, 150);
    image(scroll, {0.16f, 0.17f, 0.22f, 1.0f});
    ui::ScrollRect& scrollRect = scroll.AddComponent<ui::ScrollRect>();
    scrollRect.SetHorizontal(false);
    Object& content = node("Content", scroll);
    rect(content).SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    // Anchored along the top edge with a top-left pivot, the content grows downwards as the fitter
    // raises its height, and the first item stays at the top.
    rect(content).SetPivot({0.0f, 1.0f});
    ui::VerticalLayoutGroup& list = content.AddComponent<ui::VerticalLayoutGroup>();
    list.SetSpacing(4.0f);
    list.SetPadding({6, 6, 6, 6});
    // Takes the height from the list: 12 items of 26, 11 gaps of 4 and 12 of padding make 368,
    // more than the 150 of the view, so there is something to scroll.
    content.AddComponent<ui::ContentSizeFitter>().SetVerticalFit(ui::FitMode::PreferredSize);
    scrollRect.SetContent(&rect(content));
    for (int i = 1; i <= 12; ++i) {
        Object& item = node(("Item" + std::to_string(i)).c_str(), content);
        rect(item).SetSize({280.0f, 26.0f});
        image(item, i % 2 ? Color{0.24f, 0.26f, 0.33f, 1.0f} : Color{0.28f, 0.30f, 0.38f, 1.0f});
        // The made-up player count runs 3, 6, 0 and repeats, so it stays below the 8 shown as the
        // limit.
        label(item, "Text", fmt::format("Room {}   <color=#88dd88>{}/8</color>", i, (i * 3) % 9), 14.0f);
    }

    Object& grid = node("Grid", panel);
    row(grid, 14, 366, 302, 92);
    ui::GridLayoutGroup& cells = grid.AddComponent<ui::GridLayoutGroup>();
    cells.SetCellSize({40.0f, 40.0f});
    cells.SetSpacing({6.0f, 6.0f});
    // Six columns take 6 * 40 + 5 * 6 = 270 of the 302 units, and twelve cells make two rows of 86
    // in the 92 available.
    cells.SetConstraint(ui::GridConstraint::FixedColumnCount, 6);
    const Color palette[] = {{0.90f, 0.30f, 0.25f, 1}, {0.95f, 0.65f, 0.20f, 1}, {0.95f, 0.90f, 0.30f, 1},
                             {0.35f, 0.80f, 0.40f, 1}, {0.25f, 0.70f, 0.90f, 1}, {0.50f, 0.40f, 0.90f, 1}};
    for (int i = 0; i < 12; ++i) {
        Object& cell = node(("Cell" + std::to_string(i)).c_str(), grid);
        image(cell, palette[i % 6]).SetCornerRadius(5.0f);
    }

    Object& picture = node("Image", panel);
    row(picture, 14, 470, 96, 96);
    ui::Image& pictureImage = image(picture, Color{});
    // Uploading a texture needs a renderer with GL; without one the picture falls back to a plain
    // green.
    if (Renderer* renderer = Renderer::Of(world); renderer && renderer->HasGl()) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Gives squares of 4 by 4 pixels: (0, 0) sums to 0 and is dark, (4, 0) sums to 1
                // and is light. Each pixel adds four bytes, so the buffer ends at 16 * 16 * 4 =
                // 1024.
                const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(dark ? 40 : 240),
                                             static_cast<std::uint8_t>(dark ? 90 : 200),
                                             static_cast<std::uint8_t>(dark ? 160 : 60), 255});
            }
        }
        auto checker = std::make_shared<const Texture>(16, 16, std::move(pixels));
        // The panel keeps its texture alive as long as the scene runs.
        world.ClassState<std::shared_ptr<const Texture>>() = checker;
        // The image receives only a handle, not a share in the texture, so the shared pointer
        // stored above has to stay in place.
        pictureImage.SetTexture(static_cast<ui::TextureId>(renderer->TextureHandle(checker)));
    } else {
        pictureImage.SetColor({0.4f, 0.6f, 0.3f, 1.0f});
    }
    Object& caption = node("Caption", panel);
    row(caption, 122, 470, 196, 96);
    ui::Text& captionText = caption.AddComponent<ui::Text>(
        "<i>Rich text:</i> <b>bold</b>, <color=#ff6666>red</color>, <color=#66ccffcc>translucent "
        "blue</color> and "
        "<size=18>bigger</size> words.");
    captionText.SetFontSize(14.0f);

    Object& footer = node("Footer", panel);
    row(footer, 14, 578, 302, 30);
    label(footer, "Text", "Walk, run, jump and aim: the blocky crew below", 13.0f);
}

// Sets the look, light and camera, then the ground, props and characters, and the panel last,
// since its fog toggle copies the setting made here. The characters need no further control: their
// components move them each frame.
void BuildShowcase(World& world) {
    RenderSettings& look = world.ClassState<RenderSettings>();
    look.skyColor = {0.55f, 0.72f, 0.92f, 1.0f};
    look.ambientColor = {0.38f, 0.40f, 0.46f, 1.0f};
    look.fog = true;
    look.fogColor = {0.66f, 0.76f, 0.88f, 1.0f};
    look.fogDensity = 0.6f;

    Object& sun = world.CreateObject("Sun");
    // Matches the slider's starting value of 70, as 1.5 * 70 / 100 = 1.05. Changing only one of
    // them would make the light jump at the first touch of the slider.
    sun.AddComponent<DirectionalLight>().intensity = 1.05f;
    sun.GetTransform().SetEulerAngles({50.0f, 35.0f, 0.0f});

    Object& cameraObject = world.CreateObject("Main Camera");
    cameraObject.SetTag("MainCamera");
    Camera& camera = cameraObject.AddComponent<Camera>();
    camera.SetFarClipPlane(120.0f);
    camera.SetFieldOfView(55.0f);
    cameraObject.GetTransform().SetPosition({0.0f, 5.5f, -13.0f});
    cameraObject.GetTransform().LookAt({0.0f, 1.0f, 0.0f});
    cameraObject.AddComponent<AudioListener>();

    HeightfieldDesc terrain;
    terrain.columns = terrain.rows = 97;
    terrain.cellSize = 1.25f;
    // 97 samples span 96 cells, so the ground is 96 * 1.25 = 120 wide and half is 60.
    const float half = static_cast<float>(terrain.columns - 1) * terrain.cellSize * 0.5f;
    for (int r = 0; r < terrain.rows; ++r) {
        for (int c = 0; c < terrain.columns; ++c) {
            // Heights are stored row by row with the column running fastest. Subtracting half
            // centres the sampling: column 48 gives 48 * 1.25 - 60 = 0, the middle of the flat
            // arena.
            terrain.heights.push_back(TerrainHeight(static_cast<float>(c) * terrain.cellSize - half,
                                                    static_cast<float>(r) * terrain.cellSize - half));
        }
    }
    terrain.colorOf = [](float h, Vec3 n) {
        const Color grass{0.32f, 0.58f, 0.25f, 1.0f};
        const Color dry{0.62f, 0.60f, 0.35f, 1.0f};
        const Color rock{0.50f, 0.47f, 0.44f, 1.0f};
        // Height blends grass into dry ground: 0 and below is all grass, 2.5 an even mix, 5 and
        // above all dry.
        const Color base = math::Lerp(grass, dry, math::Clamp01(h / 5.0f));
        // Steepness adds rock on top. For a unit normal, n.y of 0.93 or more gives none, 0.85
        // gives 0.48, and about 0.76 or less gives bare rock.
        return math::Lerp(base, rock, math::Clamp01((0.93f - n.y) * 6.0f));
    };
    Object& ground = world.CreateObject("Terrain");
    ground.AddComponent<MeshRenderer>(Mesh::Heightfield(terrain), std::make_shared<Material>());
    // Moves the mesh by the same half that was subtracted while sampling; if the two differed, the
    // flat arena would no longer lie under the characters.
    ground.GetTransform().SetPosition({-half, 0.0f, -half});

    // The heights of the standing props are half their size, which rests a centred mesh on the
    // ground at 0. The small crate sits on this one: 1.2 + 0.35 = 1.55.
    Prop(world, "Crate", Mesh::Box(Vec3{1.2f}), {0.72f, 0.50f, 0.28f, 1.0f}, {-4.5f, 0.6f, 3.0f}, {0, 20, 0});
    Prop(world, "Crate Small", Mesh::Box(Vec3{0.7f}), {0.80f, 0.58f, 0.32f, 1.0f}, {-4.3f, 1.55f, 3.1f},
         {0, 50, 0});
    Prop(world, "Wall", Mesh::Box({4.0f, 2.0f, 0.3f}), {0.85f, 0.85f, 0.82f, 1.0f}, {5.0f, 1.0f, 6.0f},
         {0, -25, 0});
    Prop(world, "Pillar", Mesh::Cylinder(0.4f, 3.0f), {0.90f, 0.30f, 0.25f, 1.0f}, {-7.0f, 1.5f, -1.0f});
    Prop(world, "Ball", Mesh::Sphere(0.6f), {0.95f, 0.85f, 0.20f, 1.0f}, {3.0f, 0.6f, -3.0f});
    Prop(world, "Bollard", Mesh::Capsule(0.35f, 1.4f), {0.30f, 0.75f, 0.80f, 1.0f}, {6.5f, 0.7f, -1.5f});
    Prop(world, "Glass", Mesh::Box({2.0f, 1.6f, 0.1f}), {0.55f, 0.80f, 1.0f, 0.35f}, {-2.0f, 0.8f, -4.5f},
         {0, 15, 0});
    // Raised by 0.02 because a plane at exactly the ground's height would flicker against it.
    Prop(world, "Pad", Mesh::Plane({3.0f, 3.0f}), {0.25f, 0.25f, 0.28f, 1.0f}, {0.0f, 0.02f, 8.0f});

    Object& engineBox = Prop(world, "Generator", Mesh::Box({1.4f, 1.0f, 0.9f}), {0.35f, 0.38f, 0.42f, 1.0f},
                             {7.5f, 0.5f, 3.0f}, {0, -40, 0});
    // Without the clip the generator stays in the scene as a silent prop.
    if (auto hum = Sound(world, "engine_loop.wav")) {
        AudioSource& source = engineBox.AddComponent<AudioSource>();
        source.SetClip(hum);
        source.SetLoop(true);
        source.SetSpatial(true);
        source.SetMinDistance(2.0f);
        source.SetMaxDistance(25.0f);
        source.SetVolume(0.5f);
        source.Play();
    }

    HumanoidRigSettings walkerLook;
    walkerLook.name = "Walker";
    Object& walker = HumanoidRig::Build(world, walkerLook);
    // No position is set, as the walker places itself every frame. Its circle reaches from z = -3
    // to z = 5, well inside the flat radius of 14.
    walker.AddComponent<CircleWalker>(Vec3{0.0f, 0.0f, 1.0f}, 4.0f, 0.0f);

    HumanoidRigSettings hopperLook;
    hopperLook.name = "Hopper";
    hopperLook.bodyColor = {0.85f, 0.30f, 0.30f, 1.0f};
    Object& hopper = HumanoidRig::Build(world, hopperLook);
    hopper.GetTransform().SetPositionAndRotation({-3.0f, 0.0f, -1.0f}, math::Euler(0.0f, 200.0f, 0.0f));
    hopper.AddComponent<Hopper>();

    HumanoidRigSettings shooterLook;
    shooterLook.name = "Shooter";
    shooterLook.bodyColor = {0.30f, 0.65f, 0.35f, 1.0f};
    Object& shooter = HumanoidRig::Build(world, shooterLook);
    shooter.GetTransform().SetPositionAndRotation({3.2f, 0.0f, 0.5f}, math::Euler(0.0f, 230.0f, 0.0f));
    shooter.AddComponent<AudioSource>().SetSpatial(true);
    shooter.AddComponent<Shooter>().m_shot = Sound(world, "shot.wav");

    BuildPanel(world);
}

}  // namespace

void RegisterShowcase(World& world) {
    // Hands over the builder only; main loads the scene by this index when --demo is given.
    world.Scenes().Register(ShowcaseSceneIndex, ShowcaseSceneName, BuildShowcase);
}

}  // namespace kestrune
