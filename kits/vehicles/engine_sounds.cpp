// engine_sounds.cpp -- engine loops built from harmonics and filtered noise; every frequency fits a whole
// number of cycles into the clip, so the loops are seamless.
#include "kits/vehicles/engine_sounds.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kit::vehicles {

namespace {

constexpr int Rate = 22050;

struct Recipe {
    const char* name;
    float seconds;
    /// Base frequency in Hz (whole cycles per second keep the loop seamless) and the harmonic weights.
    int baseHz;
    std::array<float, 6> harmonics;
    /// Low-passed noise mixed in, and the whole-number rate (Hz) of an amplitude pulse (0: none).
    float noise;
    int pulseHz;
    float pulseDepth;
    bool oneShot;
};

Recipe RecipeOf(EngineSound kind) {
    switch (kind) {
        case EngineSound::BikeIdle:
            return {"bike-idle", 1.0f, 45, {1.0f, 0.6f, 0.35f, 0.2f, 0.1f, 0.05f}, 0.15f, 15, 0.5f, false};
        case EngineSound::BikeHigh:
            return {"bike-high", 1.0f, 110, {1.0f, 0.7f, 0.5f, 0.35f, 0.25f, 0.15f}, 0.2f, 55, 0.25f, false};
        case EngineSound::BikeGear:
            return {"bike-gear", 0.12f, 180, {1.0f, 0.4f, 0.2f, 0.0f, 0.0f, 0.0f}, 0.3f, 0, 0.0f, true};
        case EngineSound::HelicopterRotor:
            return {
                "helicopter-rotor", 1.0f, 60, {0.6f, 0.3f, 0.15f, 0.05f, 0.0f, 0.0f}, 0.6f, 18, 0.85f, false};
        case EngineSound::AirplaneIdle:
            return {"airplane-idle", 1.0f, 40, {1.0f, 0.5f, 0.3f, 0.15f, 0.05f, 0.0f}, 0.1f, 20, 0.4f, false};
        case EngineSound::AirplaneFull:
            return {"airplane-full", 1.0f, 85, {1.0f, 0.8f, 0.5f, 0.3f, 0.2f, 0.1f}, 0.25f, 85, 0.2f, false};
        case EngineSound::Car:
            return {"car-engine", 1.0f, 50, {1.0f, 0.7f, 0.4f, 0.25f, 0.12f, 0.06f}, 0.12f, 25, 0.3f, false};
    }
    return {"engine", 1.0f, 50, {1.0f, 0, 0, 0, 0, 0}, 0.0f, 0, 0.0f, false};
}

std::vector<float> Synthesise(const Recipe& r) {
    const int frames = static_cast<int>(r.seconds * static_cast<float>(Rate));
    // Loops are synthesised past their end; that continuation is blended into the head (below).
    const int fade = r.oneShot ? 0 : Rate / 50;
    std::vector<float> out(static_cast<std::size_t>(frames + fade));
    std::uint32_t seed = 0x9e3779b9u;
    float lowpassed = 0.0f;
    float peak = 0.0f;
    constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
    for (int i = 0; i < frames + fade; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(Rate);
        float v = 0.0f;
        for (std::size_t h = 0; h < r.harmonics.size(); ++h) {
            v += r.harmonics[h] *
                 std::sin(TwoPi * static_cast<float>(r.baseHz) * static_cast<float>(h + 1) * t);
        }
        seed = seed * 1664525u + 1013904223u;
        const float white = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        lowpassed += 0.15f * (white - lowpassed);
        v += r.noise * lowpassed * 4.0f;
        if (r.pulseHz > 0) {
            const float pulse = 0.5f + 0.5f * std::cos(TwoPi * static_cast<float>(r.pulseHz) * t);
            v *= 1.0f - r.pulseDepth + r.pulseDepth * pulse;
        }
        if (r.oneShot) {
            v *= std::exp(-t * 30.0f);
        }
        out[static_cast<std::size_t>(i)] = v;
        peak = std::max(peak, std::abs(v));
    }
    // The noise filter starts cold: the head fades in from the signal's own continuation past the end, so the
    // step from the last sample back to the first is an ordinary one.
    for (int i = 0; i < fade; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(fade);
        auto& head = out[static_cast<std::size_t>(i)];
        head = head * k + out[static_cast<std::size_t>(frames + i)] * (1.0f - k);
    }
    out.resize(static_cast<std::size_t>(frames));
    const float scale = peak > 0.0f ? 0.8f / peak : 0.0f;
    for (float& v : out) {
        v *= scale;
    }
    return out;
}

}  // namespace

std::shared_ptr<const engine::AudioClip> MakeEngineSound(EngineSound kind) {
    const Recipe r = RecipeOf(kind);
    return std::make_shared<const engine::AudioClip>(r.name, Rate, 1, Synthesise(r));
}

}  // namespace kit::vehicles
