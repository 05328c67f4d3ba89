// test_signals.h -- test signals and the measures that tell whether a tone came through.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <numbers>
#include <span>
#include <vector>
#include "kits/voice/voice_codec.h"

namespace kit::voice::testing {

inline std::vector<float> Sine(double hz, double seconds, float amplitude, int rate = 48000) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = amplitude *
                 static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

/// Signal-to-noise ratio in dB of a pure tone of that frequency in samples: the least-squares fit of a sine
/// and cosine at hz against what remains.
inline double ToneSnrDb(std::span<const float> samples, double hz, int rate = 48000) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w), y = samples[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
        yy += y * y;
    }
    const double det = ss * cc - sc * sc;
    if (det <= 0.0 || yy <= 0.0) {
        return -100.0;
    }
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    const double fit = a * ys + b * yc;  // energy explained by the tone
    const double rest = std::max(yy - fit, 1e-12);
    return 10.0 * std::log10(fit / rest);
}

/// The share of consecutive windows in which the tone stands minDb above everything else.
inline double ToneWindowShare(std::span<const float> samples, double hz, std::size_t window = 960,
                              double minDb = 10.0) {
    std::size_t good = 0, total = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window, ++total) {
        good += ToneSnrDb(samples.subspan(at, window), hz) > minDb;
    }
    return total > 0 ? static_cast<double>(good) / static_cast<double>(total) : 0.0;
}

/// The median over consecutive windows of the tone's signal-to-noise ratio in dB. Unlike one figure for
/// the whole stretch, it does not count a shift of the tone's phase (a frame of delay added) as noise.
inline double MedianWindowSnrDb(std::span<const float> samples, double hz, std::size_t window = 960) {
    std::vector<double> snr;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        snr.push_back(ToneSnrDb(samples.subspan(at, window), hz));
    }
    if (snr.empty()) {
        return -100.0;
    }
    std::nth_element(snr.begin(), snr.begin() + static_cast<std::ptrdiff_t>(snr.size() / 2), snr.end());
    return snr[snr.size() / 2];
}

/// Every factor samples averaged into one (a crude low-pass and resampling, enough to line signals up).
inline std::vector<float> Decimate(std::span<const float> samples, std::size_t factor) {
    std::vector<float> out(samples.size() / factor);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < factor; ++k) {
            sum += samples[i * factor + k];
        }
        out[i] = sum / static_cast<float>(factor);
    }
    return out;
}

/// Highest normalised cross-correlation of b against a for lags 0..maxLag (b delayed against a).
inline double BestCorrelation(std::span<const float> a, std::span<const float> b, int maxLag,
                              int* bestLag = nullptr) {
    double best = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const std::size_t n =
            std::min(a.size(), b.size() > static_cast<std::size_t>(lag) ? b.size() - lag : 0);
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ab += static_cast<double>(a[i]) * b[i + lag];
            aa += static_cast<double>(a[i]) * a[i];
            bb += static_cast<double>(b[i + lag]) * b[i + lag];
        }
        const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
        if (c > best) {
            best = c;
            if (bestLag != nullptr) {
                *bestLag = lag;
            }
        }
    }
    return best;
}

inline double Energy(std::span<const float> samples) {
    double e = 0.0;
    for (float s : samples) {
        e += static_cast<double>(s) * s;
    }
    return e;
}

/// A folder of this test's own (ctest runs tests in parallel processes), emptied.
inline std::filesystem::path TestDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '_');
    const auto dir = std::filesystem::temp_directory_path() / "kestrune-tests" / "voice" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/// Packets of the tone, one per 20 ms, numbered on from sequence (which is advanced).
inline std::vector<std::vector<std::uint8_t>> EncodePackets(const std::vector<float>& tone,
                                                            std::uint16_t& sequence) {
    VoiceEncoder encoder;
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t at = 0; at + FrameSamples <= tone.size(); at += FrameSamples) {
        std::vector<std::uint8_t> packet;
        WritePacket(sequence++, encoder.Encode(std::span(tone).subspan(at, FrameSamples)), packet);
        packets.push_back(std::move(packet));
    }
    return packets;
}

/// A 16-bit PCM WAV file of interleaved samples.
inline void WriteWav(const std::filesystem::path& path, std::span<const float> samples, int rate,
                     int channels) {
    std::ofstream f(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float s : samples) {
        u16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    }
}

}  // namespace kit::voice::testing
