// renderer.h -- the per-world drawing service: meshes with materials, one directional light, sky and fog.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/frame_rate.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace engine {

class World;
class Camera;

class MeshRenderer;

/// What one frame draws, in order.
struct DrawList {
    /// Creation order.
    std::vector<MeshRenderer*> opaque;
    /// Back to front from the eye; equal distances in creation order.
    std::vector<MeshRenderer*> transparent;
};

struct RenderStats {
    int drawCalls = 0;
    std::size_t triangles = 0;
};

/// Needs a current OpenGL 3.3 core context when created in a world with a window; in a headless world
/// it exists but draws nothing and makes no GL calls.
class Renderer {
public:
    /// Creates the renderer as the world's service (once) and returns it.
    static Renderer& Install(World& world);
    static Renderer* Of(World& world);

    explicit Renderer(World& world);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool HasGl() const { return m_gl != nullptr; }
    /// Frees every GL object while the context is still current; the renderer draws nothing afterwards.
    void ReleaseGl();
    /// Draws the scene as the main camera sees it into the bound framebuffer of width x height pixels; clears
    /// to the sky colour when there is no camera.
    void Draw(int width, int height);
    /// The live mesh renderers with a mesh to draw, as Draw orders them for an eye at `eye`. With a
    /// view-projection matrix, renderers whose mesh bounds lie wholly outside that view are left out.
    static DrawList Collect(World& world, Vec3 eye, const Mat4* viewProjection = nullptr);
    /// GL name of the texture, uploading it on first use (for the UI's images); 0 headless.
    std::uint32_t TextureHandle(const std::shared_ptr<const Texture>& texture);

    const RenderStats& Stats() const { return m_stats; }
    FrameRateCounter& FrameRate() { return m_frameRate; }

private:
    struct Gl;
    /// The live particle emitters' particles, blended additively over the scene.
    void DrawParticles(const Camera& camera);
    World& m_world;
    std::unique_ptr<Gl> m_gl;
    RenderStats m_stats;
    FrameRateCounter m_frameRate;
};

}  // namespace engine
