#pragma once

#include "Engines/Capture/CaptureAudioSample.h"
#include "Engines/Capture/CaptureBackend.h"
#include "Engines/Capture/SyntheticCapturePermissions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class PixelBufferRef;

// A capture backend of made-up devices for tests: a moving test picture with the picture's number
// burnt in, a tone per audio channel in a chosen sample format and layout, devices connected and
// disconnected by script, and the faults a real device shows (busy, a failing input, a failing
// muxed sound), with permissions the test sets. Each running session paces itself on a thread of
// its own in real time.
class SyntheticCaptureBackend final : public CaptureBackend {
public:
    enum class SampleFormat { int16, float32, int24, int32 };

    // A sine on each channel, channel c at baseFrequency × (c + 1). Without a rate or frames per
    // sample it sounds nothing.
    struct Tone {
        double sampleRate = 48000;
        std::uint32_t channels = 2;
        SampleFormat format = SampleFormat::float32;
        bool interleaved = true;
        float amplitude = 0.5f;
        double baseFrequency = 440;
        std::uint32_t framesPerSample = 1024;
    };

    struct VideoDevice {
        CaptureVideoDevice info; // `hasAudio` is taken from `sound`
        std::uint32_t width = 320;
        std::uint32_t height = 180;
        double frameRate = 30;
        std::optional<Tone> sound; // the device's own audio stream
        // One flat colour (red, green, blue) in place of the moving ramp; the number stays.
        std::optional<std::array<std::uint8_t, 3>> colour;
    };

    struct AudioDevice {
        CaptureAudioDevice info;
        Tone sound;
        bool attachFails = false;
    };

    // The burnt-in number sits in the top band as 32 cells, most significant bit first; pictures
    // narrower than 32 pixels carry none.
    static constexpr std::uint32_t kCounterBits = 32;
    static constexpr std::uint32_t kCounterRows = 8;

    SyntheticCaptureBackend();
    ~SyntheticCaptureBackend() override;

    std::vector<CaptureVideoDevice> videoDevices() const override;
    std::vector<CaptureAudioDevice> audioDevices() const override;
    void setOnDevicesChanged(std::function<void()> changed) override;
    CapturePermissions& permissions() override { return permissions_; }
    OpenResult open(const OpenRequest& request, const Outputs& outputs) override;

    void connect(VideoDevice device);
    void connect(AudioDevice device);
    // Running sessions of the device stop delivering and no longer run.
    void disconnect(const std::string& id);
    void setBusy(const std::string& videoID, bool busy);
    // The next `times` opens of the device fail with `failure`.
    void failInput(const std::string& videoID, OpenFailure failure, int times);
    SyntheticCapturePermissions& syntheticPermissions() { return permissions_; }

    // Pictures handed to the outputs (not discarded as late) by every session of the device.
    std::uint64_t picturesDelivered(const std::string& videoID) const;

    // One sample of the tone starting at `firstFrame`.
    static CaptureAudioSample toneSample(const Tone& tone, std::int64_t firstFrame);
    // The number burnt into a picture this backend made.
    static std::uint32_t burntInCounter(const PixelBufferRef& picture);

private:
    class Session;
    struct VideoEntry {
        VideoDevice device;
        std::shared_ptr<std::atomic<bool>> connected;
        std::shared_ptr<std::atomic<std::uint64_t>> delivered;
        bool busy = false;
        std::optional<OpenFailure> failure;
        int failuresLeft = 0;
    };

    void notifyChanged();

    mutable std::mutex lock_;
    std::vector<VideoEntry> video_;
    std::vector<AudioDevice> audio_;
    std::function<void()> changed_;
    SyntheticCapturePermissions permissions_;
};

} // namespace palomir
