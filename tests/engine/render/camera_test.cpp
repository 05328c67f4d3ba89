// camera_test.cpp -- projection round trips between world points, screen points and view rays.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace engine {
namespace {

/// Distance from p to the line of the ray.
float DistanceToRay(const Ray& ray, Vec3 p) {
    // Subtracting the part of d that runs along the ray leaves the perpendicular part, whose
    // length is the distance. This needs a unit direction. The ray counts as an endless line here,
    // so a point behind the origin can also give 0.
    const Vec3 d = p - ray.origin;
    return glm::length(d - ray.direction * glm::dot(d, ray.direction));
}

// One camera pose with its screen size. fov is the full vertical angle in degrees, so the upper
// edge of the view lies fov / 2 above the axis.
struct CameraCase {
    const char* name;
    Vec3 position;
    Vec3 target;
    float fov;
    int width, height;
};

// The sizes cover wide, tall and square screens. Cases[0] must stay at the origin, looking along
// +z with a 60 degree view: two tests below use it with world coordinates as camera coordinates
// and a fixed half angle of 30 degrees.
const CameraCase Cases[] = {
    {"origin looking forward", {0, 0, 0}, {0, 0, 10}, 60, 1280, 720},
    {"above looking down at an angle", {3, 8, -6}, {0, 1, 0}, 45, 800, 600},
    {"looking back along -z, tall screen", {-2, 1, 5}, {-2, 1.5f, -20}, 75, 720, 1280},
    {"looking sideways, narrow view", {10, 2, 10}, {-5, 0, 12}, 20, 1024, 1024},
};

class CameraTest : public ::testing::Test {
protected:
    // The screen size is state of the world, not of the camera, so the newest call sets it for
    // each camera made so far. Loops over Cases leave their earlier cameras in the world and must
    // finish with one camera before making the next.
    Camera& MakeCamera(const CameraCase& c) {
        Screen& screen = world.ClassState<Screen>();
        screen.width = c.width;
        screen.height = c.height;
        Object& o = world.CreateObject("Camera");
        o.GetTransform().SetPosition(c.position);
        // The position has to be set first, because the direction to the target is taken from
        // where the object stands.
        o.GetTransform().LookAt(c.target);
        Camera& camera = o.AddComponent<Camera>();
        camera.SetFieldOfView(c.fov);
        return camera;
    }
    World world;
};

TEST_F(CameraTest, RayThroughViewportCentreHitsWhatTheCameraLooksAt) {
    for (const CameraCase& c : Cases) {
        SCOPED_TRACE(c.name);
        Camera& camera = MakeCamera(c);
        const Ray ray = camera.ViewportPointToRay({0.5f, 0.5f});
        EXPECT_NEAR(DistanceToRay(ray, c.target), 0.0f, 1e-4f);
        // DistanceToRay would also accept a ray pointing the opposite way, so the direction is
        // checked separately.
        EXPECT_GT(glm::dot(c.target - ray.origin, ray.direction), 0.0f) << "target must lie ahead";
        EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
        // The ray starts on the near plane.
        EXPECT_NEAR(glm::distance(ray.origin, c.position), camera.NearClipPlane(), 1e-4f);
        // The target lies on the view axis, so it lands in the middle of the viewport and its
        // depth equals its straight distance, 10 for the first case.
        const Vec3 viewport = camera.WorldToViewportPoint(c.target);
        EXPECT_NEAR(viewport.x, 0.5f, 1e-5f);
        EXPECT_NEAR(viewport.y, 0.5f, 1e-5f);
        EXPECT_NEAR(viewport.z, glm::distance(c.position, c.target), 1e-3f);
    }
}

TEST_F(CameraTest, WorldToScreenThenScreenRayPassesThroughThePoint) {
    // Offsets are in camera space: x to the side, y up, z ahead. Some fall outside the picture: at
    // depth 2 the 20 degree view reaches only 2 * tan(10 degrees) = 0.35 up and down, while {0.3,
    // -1, 2} is 1 below. The mapping must hold there too.
    const Vec3 points[] = {{1, 2, 3}, {-4, 0.5f, 8}, {0.3f, -1, 2}, {6, 3, 15}};
    for (const CameraCase& c : Cases) {
        SCOPED_TRACE(c.name);
        Camera& camera = MakeCamera(c);
        for (const Vec3 offset : points) {
            // Points placed in front of this camera, off its axis.
            const Vec3 p = c.position +
                           camera.GetTransform().TransformDirection(Vec3{offset.x, offset.y, 0.0f}) +
                           camera.GetTransform().Forward() * offset.z;
            const Vec3 screen = camera.WorldToScreenPoint(p);
            const Ray ray = camera.ScreenPointToRay({screen.x, screen.y});
            // The allowed error grows with distance, since a tiny error in the ray's angle moves
            // it further off the farther away the point is. At 10 units it is 0.002.
            EXPECT_NEAR(DistanceToRay(ray, p), 0.0f, 2e-4f * glm::distance(p, c.position));
            // Depth is measured along the forward axis, not straight to the point: {6, 3, 15}
            // gives 15, although the point is about 16.4 away.
            EXPECT_NEAR(screen.z, offset.z, 1e-3f);
            // The way back needs all three components. Without the depth in z, a viewport position
            // stands for a whole ray rather than a point.
            const Vec3 back = camera.ViewportToWorldPoint(camera.WorldToViewportPoint(p));
            EXPECT_NEAR(glm::distance(back, p), 0.0f, 1e-3f);
        }
    }
}

TEST_F(CameraTest, ViewportCornersFollowFieldOfViewAndAspect) {
    const CameraCase c = Cases[0];
    Camera& camera = MakeCamera(c);
    // At distance d, the top edge of the view is d * tan(fov / 2) up and the right edge aspect times that.
    const float d = 10.0f;
    // 30 is half of the 60 degree view of Cases[0]. This gives up = 10 * 0.577 = 5.77 and right =
    // 5.77 * 1280 / 720 = 10.26.
    const float up = d * std::tan(30.0f * math::Deg2Rad);
    const float right = up * 1280.0f / 720.0f;
    const Vec3 topRight = camera.WorldToViewportPoint({right, up, d});
    EXPECT_NEAR(topRight.x, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.y, 1.0f, 1e-5f);
    // Pixel (0, 0) is the bottom left corner, so screen y grows upwards.
    const Vec3 bottomLeftPixels = camera.WorldToScreenPoint({-right, -up, d});
    EXPECT_NEAR(bottomLeftPixels.x, 0.0f, 1e-3f);
    EXPECT_NEAR(bottomLeftPixels.y, 0.0f, 1e-3f);
    // +x is to the right of the screen: the world is not mirrored.
    EXPECT_GT(camera.WorldToViewportPoint({1, 0, 5}).x, 0.5f);
    // Points behind the camera still give a result. The sign of z is what tells them apart from
    // points ahead.
    EXPECT_LT(camera.WorldToViewportPoint({0, 0, -5}).z, 0.0f) << "behind the camera";
}

TEST_F(CameraTest, ProjectionMatrixAgreesWithViewportMapping) {
    for (const CameraCase& c : Cases) {
        SCOPED_TRACE(c.name);
        Camera& camera = MakeCamera(c);
        // Both planes must be set before the matrices are read below, because viewProjection is a
        // copy that later changes do not reach.
        camera.SetNearClipPlane(0.5f);
        camera.SetFarClipPlane(200.0f);
        const Mat4 viewProjection = camera.ProjectionMatrix() * camera.ViewMatrix();
        // The small shift moves the point off the view axis. At the target itself x and y would be
        // 0.5 whatever the field of view or aspect.
        const Vec3 p = c.target + Vec3{0.7f, -0.4f, 0.2f};
        const Vec4 clip = viewProjection * Vec4{p, 1.0f};
        // Dividing by w gives coordinates from -1 to 1 across the view. Half of that plus 0.5 is
        // the viewport range, so 0.2 becomes 0.6.
        const Vec3 ndc = Vec3{clip} / clip.w;
        const Vec3 viewport = camera.WorldToViewportPoint(p);
        EXPECT_NEAR(ndc.x * 0.5f + 0.5f, viewport.x, 1e-4f);
        EXPECT_NEAR(ndc.y * 0.5f + 0.5f, viewport.y, 1e-4f);
        // Depth maps near -> -1 and far -> +1.
        const Vec3 forward = camera.GetTransform().Forward();
        // Gives the depth after the divide for a point straight ahead. It is not linear in
        // distance: with planes at 0.5 and 200, a point 1 unit ahead is already close to 0, the
        // middle of the range.
        const auto depthAt = [&](float distance) {
            const Vec4 q = viewProjection * Vec4{c.position + forward * distance, 1.0f};
            return q.z / q.w;
        };
        EXPECT_NEAR(depthAt(0.5f), -1.0f, 1e-4f);
        EXPECT_NEAR(depthAt(200.0f), 1.0f, 1e-3f);
    }
}

// The steps build on one another. An untagged camera serves until a tagged one exists, and takes
// over again when the tagged one is disabled. Disabling a component and deactivating its object
// both rule a camera out, which leaves null at the end.
TEST_F(CameraTest, MainPrefersTaggedEnabledCamera) {
    EXPECT_EQ(Camera::Main(world), nullptr);
    Camera& first = world.CreateObject("First").AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(world), &first);
    Object& tagged = world.CreateObject("Tagged");
    tagged.SetTag("MainCamera");
    Camera& main = tagged.AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(world), &main);
    main.SetEnabled(false);
    EXPECT_EQ(Camera::Main(world), &first);
    first.GetObject().SetActive(false);
    EXPECT_EQ(Camera::Main(world), nullptr);
}

TEST_F(CameraTest, AspectFollowsScreenSize) {
    Camera& camera = MakeCamera(Cases[0]);
    // This is the same Screen that MakeCamera filled in. The camera already exists, so the test
    // shows that Aspect reads the current size instead of one kept from creation.
    Screen& screen = world.ClassState<Screen>();
    screen.width = 1000;
    screen.height = 500;
    EXPECT_FLOAT_EQ(camera.Aspect(), 2.0f);
    // x = 1000 of 1000 is the right edge and y = 250 of 500 the middle, so the ray turns sideways
    // without rising. Its angle is atan(2 * tan(30 degrees)), about 49 degrees, where 2 is the new
    // aspect.
    const Ray ray = camera.ScreenPointToRay({1000.0f, 250.0f});  // right edge, middle row
    EXPECT_NEAR(ray.direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::atan2(ray.direction.x, ray.direction.z),
                std::atan(2.0f * std::tan(30.0f * math::Deg2Rad)), 1e-5f);
}

}  // namespace
}  // namespace engine
