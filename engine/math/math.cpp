// math.cpp -- the game's math conventions on top of glm storage.
#include "engine/math/math.h"

#include <algorithm>
#include <cmath>

namespace engine::math {

// Gives scalars, vectors, quaternions, colours and curves a common set of clamping, blending,
// wrapping and stepping operations. The functions share no state; SmoothDamp keeps its speed in a
// reference that the caller must hand back on the next step. Angle functions reduce a turn to its
// shortest signed difference with DeltaAngle before they blend or step, and several rotation
// functions rely on Normalized to turn degenerate input into a zero vector or the identity. Clamp
// applies hi last, so hi wins if the bounds are crossed. AnimationCurve keeps its keys sorted by
// time, which the searches in AddKey and Evaluate depend on.
float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}
float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}
float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}

// Also works for a falling range, because both differences change sign: a = 10, b = 0, v = 2 gives
// -8 / -10 = 0.8.
float InverseLerp(float a, float b, float v) {
    if (a == b) {
        return 0.0f;
    }
    return Clamp01((v - a) / (b - a));
}

// floor rounds towards minus infinity, so negative input wraps upwards: -30 with length 360 gives
// -30 + 360 = 330. The clamp catches rounding that would leave the result just outside the range.
float Repeat(float t, float length) {
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

// Wraps t over a full there-and-back period, then folds the second half down. With length 3, t = 4
// gives 3 - |4 - 3| = 2.
float PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}

// From 350 to 10 the raw difference -340 wraps to 20; from 10 to 350 it wraps to 340 and becomes
// -20. A half turn stays at +180.
float DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    if (delta > 180.0f) {
        delta -= 360.0f;
    }
    return delta;
}

float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) {
        return target;
    }
    return current + Sign(target - current) * maxDelta;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
    const float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) {
        return target;
    }
    // The target is restated as current + delta so that the step takes the short way round. The
    // result isn't wrapped: from 350 towards 10 by at most 15 gives 365.
    return MoveTowards(current, current + delta, maxDelta);
}

float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // The cubic 3t² - 2t³ has zero slope at both ends. For t = 0.25 it gives 0.15625.
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

float Sign(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
    // Critically damped spring with a rational approximation of exp(-omega * dt).
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float originalTarget = target;
    // Limiting the distance the spring sees also limits its pull, which is how maxSpeed takes
    // effect. The target is then moved to match, and the real one is kept for the overshoot test.
    const float maxChange = maxSpeed * smoothTime;
    const float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;
    const float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // True when the output has passed the real target, or has reached it from above. The output
    // then snaps to the target and the velocity becomes zero; the deltaTime test avoids 0 / 0.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        output = originalTarget;
        velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
    }
    return output;
}

Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float maxSpeed,
                float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const Vec3 originalTarget = target;
    // The length of the offset is limited, not each component, so the direction towards the target
    // is kept.
    const Vec3 change = ClampMagnitude(current - target, maxSpeed * smoothTime);
    target = current - change;
    const Vec3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    Vec3 output = target + (change + temp) * decay;
    // A positive dot product means the output lies beyond the target along the line of approach.
    // This replaces the sign comparison of the scalar version.
    if (glm::dot(originalTarget - current, output - originalTarget) > 0.0f) {
        output = originalTarget;
        velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : Vec3{0.0f};
    }
    return output;
}

float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                      float deltaTime) {
    // Moves the target to within half a turn of current, so the spring takes the short way. The
    // result may therefore leave 0..360.
    target = current + DeltaAngle(current, target);
    return SmoothDamp(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}

Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDistance) {
    const Vec3 delta = target - current;
    const float distance = glm::length(delta);
    if (distance <= maxDistance || distance == 0.0f) {
        return target;
    }
    return current + delta / distance * maxDistance;
}

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * Clamp01(t);
}

Vec3 ClampMagnitude(Vec3 v, float maxLength) {
    const float length = glm::length(v);
    if (length > maxLength && length > 0.0f) {
        return v * (maxLength / length);
    }
    return v;
}

Vec3 Normalized(Vec3 v) {
    const float length = glm::length(v);
    // Vectors of length 1e-5 or less become exactly zero, and LookRotation relies on that when it
    // tests for a missing direction.
    return length > 1e-5f ? v / length : Vec3{0.0f};
}

// Dividing by the squared length means onNormal needn't be a unit vector. For a near-zero normal
// the projection is zero, so ProjectOnPlane returns v unchanged.
Vec3 Project(Vec3 v, Vec3 onNormal) {
    const float sqr = glm::dot(onNormal, onNormal);
    return sqr < 1e-12f ? Vec3{0.0f} : onNormal * (glm::dot(v, onNormal) / sqr);
}

Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal) {
    return v - Project(v, planeNormal);
}

float Angle(Vec3 from, Vec3 to) {
    const float denominator = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denominator < 1e-15f) {
        return 0.0f;
    }
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos would return
    // NaN.
    return std::acos(Clamp(glm::dot(from, to) / denominator, -1.0f, 1.0f)) * Rad2Deg;
}

float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    const float unsignedAngle = Angle(from, to);
    return glm::dot(axis, glm::cross(from, to)) < 0.0f ? -unsignedAngle : unsignedAngle;
}

Quat AngleAxis(float degrees, Vec3 axis) {
    const Vec3 n = Normalized(axis);
    const float half = degrees * Deg2Rad * 0.5f;
    const float s = std::sin(half);
    return Quat{std::cos(half), n.x * s, n.y * s, n.z * s};
}

Quat Euler(Vec3 degrees) {
    // Applied z first, then x, then y about fixed axes: q = qy * qx * qz.
    return AngleAxis(degrees.y, Up) * AngleAxis(degrees.x, Right) * AngleAxis(degrees.z, Forward);
}

Vec3 EulerAngles(Quat q) {
    const glm::mat3 m = glm::mat3_cast(Normalized(q));
    // glm is column-major: m[col][row]. For R = Ry Rx Rz: r12 = -sin x, r02 = sy cx, r22 = cy cx, r10 = cx
    // sz, r11 = cx cz.
    const float r12 = m[2][1];
    const float sinX = Clamp(-r12, -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y = 0.0f;
    float z = 0.0f;
    // Away from x = ±90 degrees cos x is positive and cancels inside atan2. At the poles those
    // elements vanish, so z stays 0 and y takes the combined turn: (90, 30, 10) comes back as (90,
    // 20, 0).
    if (std::fabs(sinX) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: the z turn folds into y.
        y = std::atan2(-m[0][2], m[0][0]);
    }
    auto wrap = [](float radians) {
        float d = Repeat(radians * Rad2Deg, 360.0f);
        // A tiny negative angle wraps to almost 360; it's reported as 0 instead.
        return d >= 359.9999f ? 0.0f : d;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

Quat LookRotation(Vec3 forward, Vec3 up) {
    const Vec3 f = Normalized(forward);
    if (glm::dot(f, f) == 0.0f) {
        return Identity;
    }
    Vec3 r = glm::cross(up, f);
    if (glm::dot(r, r) < 1e-12f) {
        // Up parallel to forward: pick any perpendicular right axis.
        r = glm::cross(std::fabs(f.y) < 0.99f ? Up : Right, f);
    }
    r = Normalized(r);
    // The up axis is rebuilt from the other two, so the three axes are perpendicular unit vectors
    // even if the given up was tilted. quat_cast needs such a matrix.
    const Vec3 u = glm::cross(f, r);
    glm::mat3 m{r, u, f};
    return Normalized(glm::quat_cast(m));
}

Quat FromToRotation(Vec3 from, Vec3 to) {
    const Vec3 a = Normalized(from);
    const Vec3 b = Normalized(to);
    const float d = glm::dot(a, b);
    if (d > 0.999999f) {
        return Identity;
    }
    // For opposite directions the cross product vanishes and gives no axis, so a half turn about
    // some perpendicular is used. Up replaces Right when a itself lies along x.
    if (d < -0.999999f) {
        Vec3 axis = glm::cross(Right, a);
        if (glm::dot(axis, axis) < 1e-6f) {
            axis = glm::cross(Up, a);
        }
        return AngleAxis(180.0f, axis);
    }
    const Vec3 c = glm::cross(a, b);
    // (1 + cos, cross) is the half-angle quaternion up to scale, so normalising it avoids any
    // trigonometry. A zero input gives d = 0 and c = 0, which comes out as the identity.
    return Normalized(Quat{1.0f + d, c.x, c.y, c.z});
}

// Dividing by the squared length makes this right for non-unit quaternions too; q must not be
// zero.
Quat Inverse(Quat q) {
    return glm::conjugate(q) / glm::dot(q, q);
}

Quat Normalized(Quat q) {
    const float length = std::sqrt(glm::dot(q, q));
    return length < 1e-12f ? Identity : q / length;
}

float Dot(Quat a, Quat b) {
    return glm::dot(a, b);
}

Quat Lerp(Quat a, Quat b, float t) {
    t = Clamp01(t);
    // q and -q are the same rotation. A negative dot product means the blend would take the longer
    // arc, so one end is negated.
    if (glm::dot(a, b) < 0.0f) {
        b = -b;
    }
    return Normalized(a * (1.0f - t) + b * t);
}

Quat Slerp(Quat a, Quat b, float t) {
    t = Clamp01(t);
    float cosTheta = glm::dot(a, b);
    if (cosTheta < 0.0f) {
        b = -b;
        cosTheta = -cosTheta;
    }
    // For nearly equal rotations sin(theta) approaches zero and the division below loses
    // precision. A linear blend is practically the same there.
    if (cosTheta > 0.9995f) {
        return Normalized(a * (1.0f - t) + b * t);
    }
    const float theta = std::acos(cosTheta);
    const float s = std::sin(theta);
    return Normalized(a * (std::sin((1.0f - t) * theta) / s) + b * (std::sin(t * theta) / s));
}

float Angle(Quat a, Quat b) {
    const float d = std::min(std::fabs(glm::dot(Normalized(a), Normalized(b))), 1.0f);
    // The dot product is the cosine of half the angle, hence the doubling, and fabs treats q and
    // -q as equal. Angles below about 0.16 degrees count as 0, which makes RotateTowards finish
    // exactly on its target.
    return d > 0.999999f ? 0.0f : std::acos(d) * 2.0f * Rad2Deg;
}

Quat RotateTowards(Quat from, Quat to, float maxDegrees) {
    const float angle = Angle(from, to);
    if (angle == 0.0f) {
        return to;
    }
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Vec3 Rotate(Quat q, Vec3 v) {
    return q * v;
}

Color Lerp(Color a, Color b, float t) {
    t = Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : m_keys(std::move(keys)) {
    std::sort(m_keys.begin(), m_keys.end(),
              [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    // Both inner tangents equal the slope, which makes the cubic a straight line: (0, 0) to (2, 6)
    // has slope 3. The outer tangents have no effect because Evaluate clamps outside the keys.
    return AnimationCurve({{t0, v0, 0.0f, slope}, {t1, v1, slope, 0.0f}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0.0f, 0.0f}, {t1, v1, 0.0f, 0.0f}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return AnimationCurve({{t0, v, 0.0f, 0.0f}, {t1, v, 0.0f, 0.0f}});
}

void AnimationCurve::AddKey(Keyframe key) {
    // upper_bound places a new key after existing ones with the same time and keeps the order.
    const auto at = std::upper_bound(m_keys.begin(), m_keys.end(), key.time,
                                     [](float t, const Keyframe& k) { return t < k.time; });
    m_keys.insert(at, key);
}

float AnimationCurve::Evaluate(float time) const {
    if (m_keys.empty()) {
        return 0.0f;
    }
    if (time <= m_keys.front().time) {
        return m_keys.front().value;
    }
    if (time >= m_keys.back().time) {
        return m_keys.back().value;
    }
    // For a time strictly between the first and last key, next is neither begin nor end, so both
    // it and its predecessor can be read.
    const auto next = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                                       [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& k1 = *next;
    const Keyframe& k0 = *(next - 1);
    const float dt = k1.time - k0.time;
    if (dt <= 0.0f) {
        return k1.value;
    }
    const float t = (time - k0.time) / dt;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1;
    const float h10 = t3 - 2 * t2 + t;
    const float h01 = -2 * t3 + 3 * t2;
    const float h11 = t3 - t2;
    // Tangents are slopes per unit of time while t runs from 0 to 1, so they're scaled by dt. At t
    // = 0.5 the values weigh 0.5 each and the scaled tangents 0.125 and -0.125.
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

}  // namespace engine::math
