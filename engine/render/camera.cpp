// camera.cpp -- projection conventions: camera space is +x right, +y up, +z forward (left-handed, like the
// world).
#include "engine/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/screen.h"
#include "engine/core/world.h"

namespace engine {

// Converts between world space, viewport fractions and pixels, using the transform, the field of
// view and the world's Screen size. Nothing is cached: each call reads the current values, so a
// moved camera or resized screen takes effect at once. The ray and point conversions build the
// perspective directly from the tangent of half the field of view and the aspect, so they must
// stay in step with each other and with ProjectionMatrix.
int Camera::PixelWidth() const {
    return GetWorld().ClassState<Screen>().width;
}
int Camera::PixelHeight() const {
    return GetWorld().ClassState<Screen>().height;
}

float Camera::Aspect() const {
    const int h = PixelHeight();
    // A screen without height yields 1 instead of a division by zero; 1920 x 1080 gives about
    // 1.78.
    return h > 0 ? static_cast<float>(PixelWidth()) / static_cast<float>(h) : 1.0f;
}

Mat4 Camera::ViewMatrix() const {
    const Transform& t = GetTransform();
    // The rightmost factor acts first: move the camera to the origin, then undo its rotation. The
    // transform's scale plays no part.
    return glm::mat4_cast(math::Inverse(t.Rotation())) * glm::translate(Mat4{1.0f}, -t.Position());
}

Mat4 Camera::ProjectionMatrix() const {
    return glm::perspectiveLH_NO(m_fieldOfView * math::Deg2Rad, Aspect(), m_near, m_far);
}

Ray Camera::ViewportPointToRay(Vec2 viewportPoint) const {
    const float tanHalf = std::tan(m_fieldOfView * 0.5f * math::Deg2Rad);
    const Vec3 local{(viewportPoint.x * 2.0f - 1.0f) * tanHalf * Aspect(),
                     (viewportPoint.y * 2.0f - 1.0f) * tanHalf, 1.0f};
    const Transform& t = GetTransform();
    const Quat rotation = t.Rotation();
    // local has z = 1 until it is normalised, so local * m_near lies exactly on the near plane;
    // scaling the unit direction instead would leave off-centre origins short of it.
    return Ray{t.Position() + rotation * (local * m_near), glm::normalize(rotation * local)};
}

Ray Camera::ScreenPointToRay(Vec2 screenPoint) const {
    const Vec2 size{static_cast<float>(PixelWidth()), static_cast<float>(PixelHeight())};
    // Raising the size to at least 1 avoids dividing by zero on an empty screen.
    return ViewportPointToRay(screenPoint / glm::max(size, Vec2{1.0f}));
}

Vec3 Camera::WorldToViewportPoint(Vec3 worldPoint) const {
    const Transform& t = GetTransform();
    const Vec3 local = math::Inverse(t.Rotation()) * (worldPoint - t.Position());
    const float tanHalf = std::tan(m_fieldOfView * 0.5f * math::Deg2Rad);
    // Points behind the camera mirror through the centre, as a projection does; z < 0 tells them apart.
    const float depth = std::abs(local.z) < 1e-7f ? 1e-7f : local.z;
    return {local.x / (depth * tanHalf * Aspect()) * 0.5f + 0.5f, local.y / (depth * tanHalf) * 0.5f + 0.5f,
            local.z};
}

Vec3 Camera::WorldToScreenPoint(Vec3 worldPoint) const {
    const Vec3 v = WorldToViewportPoint(worldPoint);
    return {v.x * static_cast<float>(PixelWidth()), v.y * static_cast<float>(PixelHeight()), v.z};
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewportPoint) const {
    const float tanHalf = std::tan(m_fieldOfView * 0.5f * math::Deg2Rad);
    // Multiplying by the depth in z undoes the perspective divide of WorldToViewportPoint.
    const Vec3 local{(viewportPoint.x * 2.0f - 1.0f) * tanHalf * Aspect() * viewportPoint.z,
                     (viewportPoint.y * 2.0f - 1.0f) * tanHalf * viewportPoint.z, viewportPoint.z};
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * local;
}

Camera* Camera::Main(World& world) {
    Camera* first = nullptr;
    for (Camera* camera : ComponentRegistry<Camera>::Of(world).Items()) {
        if (camera->GetObject().IsDestroyed()) {
            continue;
        }
        if (camera->GetObject().CompareTag("MainCamera")) {
            return camera;
        }
        if (!first) {
            first = camera;
        }
    }
    return first;
}

}  // namespace engine
