// math.h -- vector and rotation helpers with the game's conventions: +x right, +y up, +z forward, degrees.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <limits>
#include <vector>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;  // glm stores (x, y, z, w) but constructs as Quat(w, x, y, z)
using Mat4 = glm::mat4;

/// Linear RGBA colour, each channel 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

namespace math {

constexpr float Pi = 3.14159265358979323846f;
constexpr float Deg2Rad = Pi / 180.0f;
constexpr float Rad2Deg = 180.0f / Pi;
constexpr float Infinity = std::numeric_limits<float>::infinity();

constexpr Vec3 Right{1, 0, 0};
constexpr Vec3 Up{0, 1, 0};
constexpr Vec3 Forward{0, 0, 1};
inline const Quat Identity{1, 0, 0, 0};

float Clamp(float v, float lo, float hi);
float Clamp01(float v);
/// a + (b - a) * t with t clamped to 0..1.
float Lerp(float a, float b, float t);
float LerpUnclamped(float a, float b, float t);
/// Where v lies between a and b, clamped to 0..1; 0 when a == b.
float InverseLerp(float a, float b, float v);
/// Shortest signed difference target - current in degrees, in -180..180.
float DeltaAngle(float current, float target);
float LerpAngle(float a, float b, float t);
/// Moves current towards target by at most maxDelta (never past it).
float MoveTowards(float current, float target, float maxDelta);
float MoveTowardsAngle(float current, float target, float maxDelta);
/// t wrapped into 0..length.
float Repeat(float t, float length);
float PingPong(float t, float length);
float SmoothStep(float from, float to, float t);
/// 1 for zero and positive values, -1 for negative ones.
float Sign(float v);
/// Critically damped spring towards target; never overshoots. velocity is read and written.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime);
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float maxSpeed, float deltaTime);
float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                      float deltaTime);

Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDistance);
Vec3 Lerp(Vec3 a, Vec3 b, float t);
Vec3 ClampMagnitude(Vec3 v, float maxLength);
Vec3 Normalized(Vec3 v);  // zero stays zero
Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal);
Vec3 Project(Vec3 v, Vec3 onNormal);
/// Unsigned angle between two directions in degrees, 0..180; 0 when either is zero.
float Angle(Vec3 from, Vec3 to);
/// Angle from -> to in degrees, negative when the turn is clockwise seen from the tip of axis.
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis);

/// Rotation by Euler angles in degrees: about z, then x, then y (fixed axes).
Quat Euler(Vec3 degrees);
inline Quat Euler(float x, float y, float z) {
    return Euler(Vec3{x, y, z});
}
/// Euler angles of q in degrees, each in 0..360, such that Euler(result) == q.
Vec3 EulerAngles(Quat q);
Quat AngleAxis(float degrees, Vec3 axis);
/// Rotation whose +z is forward and whose +y lies in the plane of forward and up; identity for zero forward.
Quat LookRotation(Vec3 forward, Vec3 up = Up);
Quat FromToRotation(Vec3 from, Vec3 to);
Quat Inverse(Quat q);
Quat Normalized(Quat q);
/// Normalised linear blend along the shorter arc, t clamped to 0..1.
Quat Lerp(Quat a, Quat b, float t);
/// Spherical blend along the shorter arc, t clamped to 0..1.
Quat Slerp(Quat a, Quat b, float t);
/// Angle between two rotations in degrees, 0..180.
float Angle(Quat a, Quat b);
Quat RotateTowards(Quat from, Quat to, float maxDegrees);
float Dot(Quat a, Quat b);
Vec3 Rotate(Quat q, Vec3 v);

Color Lerp(Color a, Color b, float t);

/// One key of an animation curve: value and slopes (value per time) on each side.
struct Keyframe {
    float time = 0, value = 0, inTangent = 0, outTangent = 0;
};

/// Piecewise cubic Hermite curve over keyframes sorted by time; clamped outside the first and last key.
class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float v);

    float Evaluate(float time) const;
    void AddKey(Keyframe key);
    const std::vector<Keyframe>& Keys() const { return m_keys; }

private:
    std::vector<Keyframe> m_keys;
};

}  // namespace math
}  // namespace engine
