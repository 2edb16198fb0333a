#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "sim/SimDeviceSettings.h"
#include "sim/SimGroupPace.h"
#include "sim/SimModes.h"
#include "sim/SimPicture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace palomir::sim {

// One simulated device with one input. It answers as the device, its attributes, configuration,
// status and input; a started input runs one frame thread at the mode's rate that delivers the test
// picture, sine audio and RP188 timecode to the input's callback.
class SimDevice final : public IDeckLink,
                        public IDeckLinkProfileAttributes,
                        public IDeckLinkConfiguration,
                        public IDeckLinkStatus,
                        public IDeckLinkInput {
public:
    static constexpr std::int64_t kNoGroup = -1;
    static constexpr std::uint32_t kMaxAudioChannels = 64;
    static constexpr double kToneAmplitude = 0.5;

    explicit SimDevice(const SimDeviceSettings& settings);

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;

    DeckLinkResult GetModelName(DeckLinkString* name) override;
    DeckLinkResult GetDisplayName(DeckLinkString* name) override;

    // Attributes ('stcg') and status ('refl') share one flag reader.
    DeckLinkResult GetFlag(std::uint32_t id, bool* value) override;
    DeckLinkResult GetInt(std::uint32_t id, std::int64_t* value) override;
    DeckLinkResult SetInt(std::uint32_t id, std::int64_t value) override;

    DeckLinkResult SetCallback(IDeckLinkInputCallback* callback) override;
    DeckLinkResult GetDisplayMode(std::uint32_t mode, IDeckLinkDisplayMode** out) override;
    DeckLinkResult EnableVideoInput(std::uint32_t mode, std::uint32_t pixelFormat, std::uint32_t flags) override;
    DeckLinkResult DisableVideoInput() override;
    DeckLinkResult EnableAudioInput(std::uint32_t sampleRate, std::uint32_t sampleType,
                                    std::uint32_t channels) override;
    DeckLinkResult DisableAudioInput() override;
    DeckLinkResult StartStreams() override;
    DeckLinkResult StopStreams() override;
    DeckLinkResult FlushStreams() override;

    // Test control.
    SimDeviceSettings settings() const;
    void changeSettings(const SimDeviceSettings& settings);
    // The capture group this input is armed into, or kNoGroup.
    std::int64_t armedGroup() const;
    // StartStreams calls made to capture (not to detect the format).
    int captureStarts() const;
    // Starts the frame thread with frame 0 at `epochMicroseconds` on the reference clock; members of
    // a capture group get the same epoch and pace, free-running inputs their own offset, drift and pace.
    void startAt(std::int64_t epochMicroseconds, bool freeRunning, std::shared_ptr<SimGroupPace> pace);
    bool streaming() const { return running_; }
    // The number burnt into the picture of the first frame due at or after `time` on the reference
    // clock, whether or not the input delivers it; -1 when the input is not streaming.
    std::int64_t frameAt(std::int64_t time) const;
    // Stops the frame thread: the device was unplugged.
    void unplug();

private:
    // Where a streaming input's frames fall: frame n is due `n − baseNumber` frames of `mode` after
    // `base` (a free-running card's frames stretched by its drift), counting from the latest switch
    // of mode so a new rate continues from where the old one stopped.
    struct FrameGrid {
        std::int64_t base = 0;
        std::int64_t baseNumber = 0;
        std::uint32_t mode = 0;
        bool freeRunning = false;
    };

    ~SimDevice() override;
    static std::int64_t timeOf(const FrameGrid& grid, std::int64_t frame, const SimMode& mode, double driftPpm);
    void run(std::int64_t epochMicroseconds, bool freeRunning, const std::shared_ptr<SimGroupPace>& pace);
    // The newest frame whose time has passed, for frame `number` due at `when`.
    static std::int64_t newestFrame(std::int64_t number, std::int64_t when, const SimMode& mode);
    void announceFormatChange();
    void deliver(std::int64_t number, std::int64_t referenceMicroseconds);
    void fillAudio(std::int64_t number, std::uint32_t channels, const SimMode& mode, std::int64_t& frames);

    mutable std::mutex mutex_; // settings and input state
    SimDeviceSettings settings_;
    bool videoEnabled_ = false;
    std::uint32_t enabledMode_ = 0;
    std::uint32_t enabledFlags_ = 0;
    std::uint32_t audioChannels_ = 0;
    std::int64_t configuredGroup_ = kNoGroup;
    std::uint32_t announcedMode_ = 0;
    int captureStarts_ = 0;
    FrameGrid grid_; // as the frame thread last set it

    std::mutex callbackMutex_; // held while a callback runs, so SetCallback waits for it
    IDeckLinkInputCallback* callback_ = nullptr;

    std::mutex threadMutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};

    // Frame-thread buffers, reused frame to frame: the moving picture, and the black of a frame
    // without a signal.
    SimPicture picture_;
    std::vector<std::uint8_t> blank_;
    std::vector<std::int32_t> samples_;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
