// camera.h -- perspective cameras: projection, view rays and world-to-screen mapping (all usable headless).
#pragma once

#include "engine/core/component_registry.h"
#include "engine/math/math.h"
#include "engine/render/ray.h"

namespace engine {

class World;

/// Looks along its transform's +z with +y up. Viewport points run from (0, 0) at the bottom left to (1, 1) at
/// the top right; screen points are pixels with y from the bottom. The pixel size comes from the world's
/// Screen.
class Camera : public Registered<Camera> {
public:
    /// Vertical field of view in degrees.
    float FieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float degrees) { m_fieldOfView = math::Clamp(degrees, 1.0f, 179.0f); }
    float NearClipPlane() const { return m_near; }
    void SetNearClipPlane(float metres) { m_near = metres; }
    /// Nothing beyond it is drawn; fog reaches its full strength there.
    float FarClipPlane() const { return m_far; }
    void SetFarClipPlane(float metres) { m_far = metres; }

    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;

    Mat4 ViewMatrix() const;
    /// Maps camera space (+z forward) to GL clip space.
    Mat4 ProjectionMatrix() const;

    /// From the near plane through the viewport point.
    Ray ViewportPointToRay(Vec2 viewportPoint) const;
    Ray ScreenPointToRay(Vec2 screenPoint) const;
    /// x, y in 0..1 across the view; z is the distance in front of the camera along its forward axis.
    Vec3 WorldToViewportPoint(Vec3 worldPoint) const;
    /// x, y in pixels; z as for WorldToViewportPoint.
    Vec3 WorldToScreenPoint(Vec3 worldPoint) const;
    /// Inverse of WorldToViewportPoint.
    Vec3 ViewportToWorldPoint(Vec3 viewportPoint) const;

    /// The active and enabled camera on an object tagged "MainCamera", else the first one in creation order;
    /// null when none.
    static Camera* Main(World& world);

private:
    float m_fieldOfView = 60.0f;
    float m_near = 0.3f;
    float m_far = 1000.0f;
};

}  // namespace engine
