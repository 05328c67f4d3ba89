// render_settings.cpp -- the fog ramp, shared by the shader (as uniforms) and by tests.
#include "engine/render/render_settings.h"

namespace engine {

float FogFactor(float distance, float farClipPlane, float density) {
    density = math::Clamp01(density);
    if (density <= 0.0f || farClipPlane <= 0.0f) {
        return distance >= farClipPlane ? 1.0f : 0.0f;
    }
    const float start = farClipPlane * (1.0f - density);
    return math::Clamp01((distance - start) / (farClipPlane - start));
}

DirectionalLight* DirectionalLight::Main(World& world) {
    for (DirectionalLight* light : ComponentRegistry<DirectionalLight>::Of(world).Items()) {
        if (!light->GetObject().IsDestroyed()) {
            return light;
        }
    }
    return nullptr;
}

}  // namespace engine
