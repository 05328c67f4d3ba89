// renderer.cpp -- forward renderer on OpenGL 3.3 core: one pass of opaque objects, then blended ones back to
// front.
#include "engine/render/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/render_settings.h"

namespace engine {

namespace {

// Draws a world's meshes and particles with a single shader program. The GL state lives in Gl,
// which exists only for a world that is not headless, so Draw and TextureHandle test m_gl first.
// Draw finds the main camera, has Collect cull and sort, sets the uniforms shared by the frame,
// then draws opaque meshes, transparent ones and particles in that order, because the later groups
// are tested against the depth the opaque ones wrote. Meshes and textures are uploaded on first
// use and swept once their owners drop them.
constexpr const char* VertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProjection * world;
}
)";

// Vertex colour, material colour and texture multiply together. The ambient term varies with the
// normal's height: a surface facing up gets all of it, one facing down 0.6 of it. Fog sits inside
// the lit branch, so unlit surfaces skip it as well, and it changes only the colour, never the
// alpha.
constexpr const char* FragmentShader = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uColor;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform bool uUnlit;
uniform vec3 uLightDirection;   // towards which the light travels
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPosition;
uniform bool uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;         // start, end
out vec4 fragColor;
void main() {
    vec4 base = vColor * uColor;
    if (uHasTexture) {
        base *= texture(uTexture, vUv);
    }
    vec3 rgb = base.rgb;
    if (!uUnlit) {
        vec3 n = normalize(vNormal);
        float diffuse = max(dot(n, -uLightDirection), 0.0);
        // A little sky light from above keeps shaded sides readable.
        float hemi = 0.5 + 0.5 * n.y;
        rgb = base.rgb * (uAmbient * (0.6 + 0.4 * hemi) + uLightColor * diffuse);
        if (uFog) {
            float d = distance(vWorld, uCameraPosition);
            float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 1e-4), 0.0, 1.0);
            rgb = mix(rgb, uFogColor, f);
        }
    }
    fragColor = vec4(rgb, base.a);
}
)";

// Returns the shader even when compilation fails; the link in Gl's constructor then fails as well
// and is logged separately, and start-up carries on.
GLuint Compile(GLenum kind, const char* source, World& world) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        world.GetLog().Error("Shader does not compile: {}", log);
    }
    return shader;
}

}  // namespace

// Owns the GL objects, and its constructor and destructor both call GL, so the context must be
// current at either end of its life.
struct Renderer::Gl {
    // Plain names without a destructor: copies refer to the same GPU objects, and dropping an
    // entry frees nothing unless Free is called first.
    struct GpuMesh {
        std::weak_ptr<const Mesh> mesh;
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
    };
    struct GpuTexture {
        std::weak_ptr<const Texture> texture;
        GLuint name = 0;
        int levels = 1;     // mip levels the upload made
        int baseLevel = 0;  // the finest level drawn
    };

    GLuint program = 0;
    GLint uModel = -1, uViewProjection = -1, uNormalMatrix = -1, uColor = -1, uHasTexture = -1, uTexture = -1,
          uUnlit = -1, uLightDirection = -1, uLightColor = -1, uAmbient = -1, uCameraPosition = -1, uFog = -1,
          uFogColor = -1, uFogRange = -1;
    // Keyed by address for a quick lookup. The weak pointers inside let the cache notice a dead
    // owner without keeping it alive.
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::uint64_t frames = 0;

    explicit Gl(World& world) {
        const GLuint vs = Compile(GL_VERTEX_SHADER, VertexShader, world);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentShader, world);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // Deleting an attached shader only marks it; GL keeps it until the program itself is
        // deleted.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            world.GetLog().Error("Shader program does not link: {}", log);
        }
        // A name that the linked program does not use gives -1, and GL ignores uniform calls on
        // that location.
        const auto u = [this](const char* name) { return glGetUniformLocation(program, name); };
        uModel = u("uModel");
        uViewProjection = u("uViewProjection");
        uNormalMatrix = u("uNormalMatrix");
        uColor = u("uColor");
        uHasTexture = u("uHasTexture");
        uTexture = u("uTexture");
        uUnlit = u("uUnlit");
        uLightDirection = u("uLightDirection");
        uLightColor = u("uLightColor");
        uAmbient = u("uAmbient");
        uCameraPosition = u("uCameraPosition");
        uFog = u("uFog");
        uFogColor = u("uFogColor");
        uFogRange = u("uFogRange");
    }

    ~Gl() {
        for (auto& [key, m] : meshes) {
            Free(m);
        }
        for (auto& [key, t] : textures) {
            glDeleteTextures(1, &t.name);
        }
        glDeleteProgram(program);
    }

    static void Free(GpuMesh& m) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }

    GpuMesh& Upload(const std::shared_ptr<const Mesh>& mesh) {
        auto it = meshes.find(mesh.get());
        // A freed mesh's address can be reused by a new one: the weak pointer tells them apart.
        if (it != meshes.end() && it->second.mesh.lock() == mesh) {
            return it->second;
        }
        if (it != meshes.end()) {
            // The entry belongs to a dead mesh at the same address, so its buffers must go before
            // the map forgets their names.
            Free(it->second);
            meshes.erase(it);
        }
        GpuMesh m;
        m.mesh = mesh;
        glGenVertexArrays(1, &m.vao);
        // The vertex array must be bound first, because it records the index buffer binding and
        // the attribute layout set below.
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->Vertices().size() * sizeof(Vertex)),
                     mesh->Vertices().data(), GL_STATIC_DRAW);
        glGenBuffers(1, &m.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(mesh->Indices().size() * sizeof(std::uint32_t)),
                     mesh->Indices().data(), GL_STATIC_DRAW);
        const auto attribute = [](GLuint index, GLint size, std::size_t offset) {
            glEnableVertexAttribArray(index);
            // Also records the buffer currently bound to GL_ARRAY_BUFFER, so the vertex buffer has
            // to be bound before this call.
            glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<const void*>(offset));
        };
        // The indices match the layout locations in the vertex shader, and the offsets follow
        // Vertex; change all three together.
        attribute(0, 3, offsetof(Vertex, position));
        attribute(1, 3, offsetof(Vertex, normal));
        attribute(2, 2, offsetof(Vertex, uv));
        attribute(3, 4, offsetof(Vertex, color));
        // Unbinding keeps later buffer calls from altering this vertex array. Callers must
        // therefore bind the mesh's vao after Upload, not before.
        glBindVertexArray(0);
        m.count = static_cast<GLsizei>(mesh->Indices().size());
        // References into an unordered_map survive rehashing, so the result stays usable until
        // this entry is erased.
        return meshes[mesh.get()] = m;
    }

    /// The texture's GPU name, uploaded on first use; draws skip its mipLimit finest levels.
    GLuint UploadTexture(const std::shared_ptr<const Texture>& texture, int mipLimit = 0) {
        auto it = textures.find(texture.get());
        if (it != textures.end() && it->second.texture.lock() == texture) {
            ApplyMipLimit(it->second, mipLimit);
            return it->second.name;
        }
        if (it != textures.end()) {
            glDeleteTextures(1, &it->second.name);
            textures.erase(it);
        }
        GpuTexture t;
        t.texture = texture;
        glGenTextures(1, &t.name);
        glBindTexture(GL_TEXTURE_2D, t.name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->Width(), texture->Height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texture->Pixels().data());
        // Builds the smaller levels from level 0, so it has to follow the pixel upload; the
        // mipmapped filter below samples them.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Counts halvings of the longer side down to 1: a 16 x 4 texture goes 16, 8, 4, 2, 1 and
        // has 5 levels.
        for (int size = std::max(texture->Width(), texture->Height()); size > 1; size /= 2) {
            ++t.levels;
        }
        // Runs before t is copied into the map, so that the stored baseLevel matches what GL was
        // told.
        ApplyMipLimit(t, mipLimit);
        textures[texture.get()] = t;
        return t.name;
    }

    void ApplyMipLimit(GpuTexture& t, int mipLimit) {
        // Leaves at least the coarsest level: a limit of 4 on a texture with 3 levels gives 2, and
        // a 1 x 1 texture stays at 0.
        const int level = std::clamp(mipLimit, 0, t.levels - 1);
        // Comparing with the remembered level spares a bind and a parameter call on draws where
        // the limit has not changed.
        if (level != t.baseLevel) {
            glBindTexture(GL_TEXTURE_2D, t.name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
            t.baseLevel = level;
        }
    }

    /// Frees GPU copies of meshes and textures nobody holds any more.
    void Sweep() {
        // erase returns the next entry, so the iterator advances by hand only when nothing was
        // removed.
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.mesh.expired()) {
                Free(it->second);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.texture.expired()) {
                glDeleteTextures(1, &it->second.name);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// Repeated calls return the renderer already installed, so its uploads and statistics are kept.
Renderer& Renderer::Install(World& world) {
    if (Renderer* existing = world.GetService<Renderer>()) {
        return *existing;
    }
    return world.SetService<Renderer>(std::make_unique<Renderer>(world));
}

Renderer* Renderer::Of(World& world) {
    return world.GetService<Renderer>();
}

Renderer::Renderer(World& world) : m_world(world) {
    // A headless world never gets a Gl, so no GL function is called for it.
    if (!world.Headless()) {
        m_gl = std::make_unique<Gl>(world);
    }
}

// Defined here, where Gl is a complete type, because destroying the unique_ptr to it needs its
// destructor.
Renderer::~Renderer() = default;

// Lets the GPU objects go while the context still exists, ahead of the renderer itself. Afterwards
// Draw only resets the statistics and counts frame time, and TextureHandle returns 0.
void Renderer::ReleaseGl() {
    m_gl.reset();
}

std::uint32_t Renderer::TextureHandle(const std::shared_ptr<const Texture>& texture) {
    // Uses the default limit of 0, so a texture that Draw had restricted returns to full
    // resolution until it is next drawn with a limit.
    return m_gl && texture ? m_gl->UploadTexture(texture) : 0u;
}

namespace {

/// True when all eight corners of the box lie beyond one clip plane of the view (so none of it shows).
bool OutsideView(const Mat4& modelViewProjection, const MeshBounds& bounds) {
    // One counter per clip plane. The corners must all fail the same plane: a box with some
    // corners off to the left and the rest above is kept, which costs a draw but never hides
    // something visible.
    int outside[6] = {};
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: 5 is binary 101, so it takes max x, min y and max z.
        const Vec3 p{(i & 1) ? bounds.max.x : bounds.min.x, (i & 2) ? bounds.max.y : bounds.min.y,
                     (i & 4) ? bounds.max.z : bounds.min.z};
        const glm::vec4 c = modelViewProjection * glm::vec4(p, 1.0f);
        // Compares with w instead of dividing by it, which stays valid for corners behind the
        // camera, where w is negative.
        outside[0] += c.x < -c.w;
        outside[1] += c.x > c.w;
        outside[2] += c.y < -c.w;
        outside[3] += c.y > c.w;
        outside[4] += c.z < -c.w;
        outside[5] += c.z > c.w;
    }
    return std::any_of(std::begin(outside), std::end(outside), [](int n) { return n == 8; });
}

}  // namespace

// Makes no GL calls, so it also works for a headless world. A null viewProjection turns culling
// off and lists each renderer that has something to draw.
DrawList Renderer::Collect(World& world, Vec3 eye, const Mat4* viewProjection) {
    DrawList list;
    std::vector<float> distances;
    for (MeshRenderer* r : ComponentRegistry<MeshRenderer>::Of(world).Items()) {
        if (r->GetObject().IsDestroyed() || !r->GetMesh() || r->GetMesh()->Indices().empty()) {
            continue;
        }
        // Including the object's matrix lets the mesh's local bounds be tested directly in clip
        // space.
        if (viewProjection &&
            OutsideView(*viewProjection * r->GetTransform().LocalToWorld(), r->GetMesh()->GetBounds())) {
            continue;
        }
        if (r->DrawMaterial().transparent) {
            list.transparent.push_back(r);
        } else {
            list.opaque.push_back(r);
        }
    }
    distances.reserve(list.transparent.size());
    for (MeshRenderer* r : list.transparent) {
        // Measured once per item, from the eye to the centre of the bounds, rather than again in
        // each comparison. Large or interlocking surfaces are still ordered by that one point.
        distances.push_back(
            glm::distance(eye, r->GetTransform().TransformPoint(r->GetMesh()->GetBounds().Center())));
    }
    // Sorts indices rather than pointers, because distances is matched to the list by position.
    std::vector<std::size_t> order(list.transparent.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Farthest first. Stability keeps equally distant items in registry order, so they do not swap
    // places between frames.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return distances[a] > distances[b]; });
    std::vector<MeshRenderer*> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) {
        sorted.push_back(list.transparent[i]);
    }
    list.transparent = std::move(sorted);
    return list;
}

// Relies on Draw having bound the program, enabled blending, turned depth writes off and set the
// shared uniforms.
void Renderer::DrawParticles(const Camera& camera) {
    const auto& emitters = ComponentRegistry<ParticleEmitter>::Of(m_world).Items();
    if (emitters.empty()) {
        return;
    }
    // Additive, unlit, facing the camera: a particle's colour adds light and its alpha fades it out.
    static const std::shared_ptr<const Mesh> quad = Mesh::Box(Vec3{1.0f, 1.0f, 0.01f});
    Gl& gl = *m_gl;
    Gl::GpuMesh& mesh = gl.Upload(quad);
    // Gives each particle the camera's own rotation, so its face stays parallel to the view plane.
    const Mat4 facing = glm::mat4_cast(camera.GetTransform().Rotation());
    const glm::mat3 normalMatrix{1.0f};
    // Adding light gives the same sum in any order, which is why particles are not sorted.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_CULL_FACE);
    glUniform1i(gl.uUnlit, 1);
    glUniform1i(gl.uHasTexture, 0);
    glUniformMatrix3fv(gl.uNormalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
    glBindVertexArray(mesh.vao);
    for (const ParticleEmitter* emitter : emitters) {
        for (const Particle& p : emitter->Particles()) {
            const Color c = emitter->ColorOf(p);
            // Read from the right: scale, turn to the camera, then move into place. Translating
            // earlier would scale and rotate the position as well.
            const Mat4 model =
                glm::scale(glm::translate(Mat4{1.0f}, p.position) * facing, Vec3{emitter->SizeOf(p)});
            glUniformMatrix4fv(gl.uModel, 1, GL_FALSE, &model[0][0]);
            glUniform4f(gl.uColor, c.r, c.g, c.b, c.a);
            glDrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
            ++m_stats.drawCalls;
        }
    }
    // Puts back the culling and blend function that Draw had set.
    glEnable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Renderer::Draw(int width, int height) {
    // Both steps come before the early return, so the frame rate also works without GL, and a
    // skipped frame reports zero draw calls.
    m_stats = {};
    m_frameRate.Tick(m_world.GetTime().UnscaledDeltaTime());
    if (!m_gl || width <= 0 || height <= 0) {
        return;
    }
    Gl& gl = *m_gl;
    const RenderSettings& settings = m_world.ClassState<RenderSettings>();
    glViewport(0, 0, width, height);
    glClearColor(settings.skyColor.r, settings.skyColor.g, settings.skyColor.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Camera* camera = Camera::Main(m_world);
    // Without a camera the frame is just the sky colour.
    if (!camera) {
        return;
    }

    const Vec3 eye = camera->GetTransform().Position();
    // World points go through the view first, then the projection. Collect culls with the same
    // matrix the shader receives, so both agree on what is visible.
    const Mat4 viewProjection = camera->ProjectionMatrix() * camera->ViewMatrix();
    const DrawList list = Collect(m_world, eye, &viewProjection);

    // Stands in when the world has no directional light, so the scene is still shaded.
    Vec3 lightDirection = glm::normalize(Vec3{-0.4f, -1.0f, 0.3f});
    Vec3 lightColor{0.9f};
    if (const DirectionalLight* light = DirectionalLight::Main(m_world)) {
        lightDirection = light->GetTransform().Forward();
        lightColor = Vec3{light->color.r, light->color.g, light->color.b} * light->intensity;
    }

    glUseProgram(gl.program);
    glUniformMatrix4fv(gl.uViewProjection, 1, GL_FALSE, &viewProjection[0][0]);
    glUniform3fv(gl.uLightDirection, 1, &lightDirection[0]);
    glUniform3fv(gl.uLightColor, 1, &lightColor[0]);
    glUniform3f(gl.uAmbient, settings.ambientColor.r, settings.ambientColor.g, settings.ambientColor.b);
    glUniform3fv(gl.uCameraPosition, 1, &eye[0]);
    glUniform1i(gl.uFog, settings.fog ? 1 : 0);
    glUniform3f(gl.uFogColor, settings.fogColor.r, settings.fogColor.g, settings.fogColor.b);
    const float farPlane = camera->FarClipPlane();
    // The same ramp as FogFactor: far 1000 and density 0.5 start the fog at 500. Density 0 makes
    // start and end equal, and the shader's 1e-4 minimum then prevents a division by zero.
    glUniform2f(gl.uFogRange, farPlane * (1.0f - math::Clamp01(settings.fogDensity)), farPlane);
    // The sampler reads texture unit 0, the unit made active on the next line and used by the
    // binds in drawItem.
    glUniform1i(gl.uTexture, 0);
    glActiveTexture(GL_TEXTURE0);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Meshes wind cross(b - a, c - a) along the outward normal; in this left-handed view that is clockwise.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);

    const auto drawItem = [&](MeshRenderer* item) {
        MeshRenderer& r = *item;
        const Material& material = r.DrawMaterial();
        Gl::GpuMesh& mesh = gl.Upload(r.GetMesh());
        const Mat4 model = r.GetTransform().LocalToWorld();
        // The inverse transpose keeps normals perpendicular under uneven scale: with scale (2, 1,
        // 1), the normal (1, 1, 0) becomes (0.5, 1, 0). The shader normalises the length.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(gl.uModel, 1, GL_FALSE, &model[0][0]);
        glUniformMatrix3fv(gl.uNormalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
        glUniform4f(gl.uColor, material.color.r, material.color.g, material.color.b, material.color.a);
        glUniform1i(gl.uUnlit, material.unlit ? 1 : 0);
        glUniform1i(gl.uHasTexture, material.texture ? 1 : 0);
        if (material.texture) {
            glBindTexture(GL_TEXTURE_2D, gl.UploadTexture(material.texture, settings.textureMipLimit));
        }
        glBindVertexArray(mesh.vao);
        glDrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
        ++m_stats.drawCalls;
        m_stats.triangles += static_cast<std::size_t>(mesh.count / 3);
    };

    // Opaque meshes write depth without blending, so the depth test settles which surface shows
    // whatever order they are drawn in.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (MeshRenderer* item : list.opaque) {
        drawItem(item);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent surfaces still test against opaque depth but do not write their own, so one of
    // them cannot block another or the particles drawn later.
    glDepthMask(GL_FALSE);
    for (MeshRenderer* item : list.transparent) {
        drawItem(item);
    }
    DrawParticles(*camera);
    // Must be restored: glClear obeys the depth mask, so leaving it off would keep the next frame
    // from clearing its depth buffer.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
    glUseProgram(0);

    // Runs every 120th frame that gets this far. Correctness does not depend on it, since the
    // upload functions detect stale entries themselves; it only returns GPU memory.
    if (++gl.frames % 120 == 0) {
        gl.Sweep();
    }
}

}  // namespace engine
