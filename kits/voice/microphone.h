// microphone.h -- where voice comes from: the interface, and a microphone fed from a WAV file for headless
// runs and tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kit::voice {

/// Delivers mono samples at SampleRate (48 kHz) in -1..1. Main thread only.
class Microphone {
public:
    virtual ~Microphone() = default;
    /// Starts recording; false when the device cannot be opened.
    virtual bool Start() = 0;
    /// Stops recording and forgets what was captured and not yet read.
    virtual void Stop() = 0;
    virtual bool IsRecording() const = 0;
    /// Appends the samples captured since the last call. elapsedSeconds is the game time since then; a file
    /// microphone paces itself by it, a device by its own clock.
    virtual void Capture(double elapsedSeconds, std::vector<float>& out) = 0;
};

/// Plays a WAV file into the voice path as if spoken, at the pace of the game's clock (resampled to 48 kHz,
/// channels mixed to mono). After the end: silence, or the file again with loop.
class FileMicrophone : public Microphone {
public:
    /// Null (and error filled in) when the file cannot be read.
    static std::unique_ptr<FileMicrophone> Open(const std::string& path, bool loop = false,
                                                std::string* error = nullptr);
    /// From samples already at 48 kHz mono.
    explicit FileMicrophone(std::vector<float> samples, bool loop = false);

    bool Start() override;
    void Stop() override;
    bool IsRecording() const override { return m_recording; }
    void Capture(double elapsedSeconds, std::vector<float>& out) override;

    /// Samples delivered so far (including silence after the end).
    std::size_t Position() const { return m_position; }
    std::size_t Length() const { return m_samples.size(); }

private:
    std::vector<float> m_samples;
    bool m_loop;
    bool m_recording = false;
    std::size_t m_position = 0;
    double m_pending = 0.0;  // fractional samples owed
};

/// Linear resampling of mono samples between two rates.
std::vector<float> Resample(const std::vector<float>& samples, int fromRate, int toRate);

/// The microphone a client should use: the WAV file when a path is given, otherwise the machine's default
/// capture device when there is one; null when neither is there (error says why).
std::unique_ptr<Microphone> MakeMicrophone(const std::string& wavPath, std::string* error = nullptr);

}  // namespace kit::voice
