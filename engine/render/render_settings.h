// render_settings.h -- per-world look of the scene (sky, ambient light, fog) and the directional light.
#pragma once

#include "engine/core/component_registry.h"
#include "engine/math/math.h"

namespace engine {

/// world.ClassState<RenderSettings>().
struct RenderSettings {
    Color skyColor{0.52f, 0.70f, 0.90f, 1.0f};
    /// Light added to every lit surface regardless of its facing.
    Color ambientColor{0.35f, 0.37f, 0.42f, 1.0f};
    bool fog = false;
    Color fogColor{0.62f, 0.72f, 0.82f, 1.0f};
    /// 0..1: how far before the far clipping plane the fog starts (1: right at the camera). Whatever the
    /// density, the fog is complete at the far plane so the cut-off never shows.
    float fogDensity = 0.5f;
    /// Mip levels left out of every texture when drawing: 0 draws full resolution, 4 the coarsest of five.
    int textureMipLimit = 0;
};

/// Fog share 0..1 of a surface `distance` metres from the camera: linear from far * (1 - density) to far.
float FogFactor(float distance, float farClipPlane, float density);

/// Lights the scene along its transform's +z. The first active one is used.
class DirectionalLight : public Registered<DirectionalLight> {
public:
    Color color{1.0f, 0.96f, 0.88f, 1.0f};
    float intensity = 1.0f;

    /// The first active and enabled light in creation order; null when none.
    static DirectionalLight* Main(World& world);
};

}  // namespace engine
