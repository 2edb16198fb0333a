#pragma once

#include "Engines/Program/AudioInputBackend.h"
#include "Engines/Program/AudioSink.h"
#include "Engines/Program/PeakBox.h"
#include "Engines/Program/SyntheticAudioDriver.h"
#include "Scheduling/ScheduledWork.h"
#include "Support/SerialExecutor.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class MainThreadScheduler;
class ProgramSourceAudio;

// Makes the programme's sound and pushes every buffer through its sink, in one of two ways, never
// both at once: an input device the operator chose (at the device's own rate; optionally heard on
// the computer's output), or, with none chosen, the synthetic driver's paced 48 kHz buffers filled
// from the programme source's own sound. Also taps a second device into the incoming source lane
// during a dissolve and publishes the meters every 40 ms. Main thread only; the capture threads
// and the driver touch only the sink, the peak boxes and the source lanes, each with its own lock.
// The opened devices belong to the engine's device thread, where they are opened and closed:
// closing one joins its capture thread, and never holds up the main thread.
class ProgramAudio : public QObject {
    Q_OBJECT

public:
    using Device = AudioInputBackend::Device;

    static constexpr std::chrono::milliseconds kPublishInterval {40};

    static constexpr const char* kBlockedSentence =
        "The system is blocking access to audio inputs. Make sure your account may use sound devices (on most "
        "systems, membership of the \u201caudio\u201d group), then try again.";
    static constexpr const char* kDeclinedSentence =
        "Microphone access was declined, so there is no programme sound. It can be allowed again in the system's "
        "privacy settings.";
    static constexpr const char* kNoInputUnitSentence = "The audio engine has no input unit.";

    // On ALSA, the process's source lanes and the monotonic clock.
    explicit ProgramAudio(MainThreadScheduler& scheduler, QObject* parent = nullptr);
    ProgramAudio(MainThreadScheduler& scheduler, std::unique_ptr<AudioInputBackend> backend,
                 ProgramSourceAudio& sources, SyntheticAudioDriver::Timing timing, QObject* parent = nullptr);
    ~ProgramAudio() override;
    ProgramAudio(const ProgramAudio&) = delete;
    ProgramAudio& operator=(const ProgramAudio&) = delete;

    // The devices with input channels in display order: names containing "dante" (any case)
    // first, then by name; equal names keep the backend's order.
    std::vector<Device> inputDevices();
    // Lists the devices afresh and keeps the list as devices(), so a picker shows what matching
    // used.
    void refreshDevices();
    // The same on the device thread, so the caller never waits on the sound system (listing opens
    // every input); `listed` runs on the main thread once devices() holds the new list. A listing
    // asked for while one is under way is that one.
    void refreshDevicesOffMainThread(std::function<void()> listed);

    // Stops any running device and starts this one, asking for permission when that is undecided
    // (a later grant starts it with no further call). Outcome in running() and error().
    void start(const Device& device, bool monitor);
    // The same for the input named `name`, listed afresh and opened on the device thread, so the
    // caller never waits on the sound system: devices(), running() and currentDeviceID() follow
    // on the main thread, then `done` runs. A later start or stop supersedes it (no `done` then).
    // Nothing starts when no input has that name.
    void startNamed(const std::string& name, bool monitor, std::function<void()> done);
    // Stops the incoming-device tap and the device; the synthetic driver is left alone, but the
    // meters stop publishing.
    void stop();
    // Unless it or a device already runs.
    void startSynthetic();
    // Stops the driver and the incoming-device tap; the meters stop too unless a device runs.
    void stopSynthetic();
    // Taps another device into the source lanes as the incoming device; every failure is silent.
    void startIncomingDeviceTap(std::uint32_t deviceID);
    void stopIncomingDeviceTap();

    // Programme meter (what the sink hands on) and input meter (the device's own channels), 0…1.
    const std::vector<float>& levels() const { return levels_; }
    const std::vector<float>& rawLevels() const { return rawLevels_; }
    bool running() const { return running_; }
    // A startNamed() is still opening its device.
    bool opening() const { return opening_; }
    bool syntheticRunning() const { return syntheticRunning_; }
    std::optional<std::uint32_t> currentDeviceID() const { return currentDeviceID_; }
    // The last failure, as a sentence for the operator; while a running device is lost (and tried
    // again), that loss.
    const std::optional<std::string>& error() const { return error_; }
    // The device list taken at construction or at the last refreshDevices().
    const std::vector<Device>& devices() const { return devices_; }
    bool monitoring() const { return monitoring_; }
    bool incomingTapActive() const { return incomingTapActive_; }

    // The application core sets its handler, gain, channel pair and clip hooks.
    AudioSink& sink() { return sink_; }

signals:
    // Any published value changed, the meters included.
    void changed();

private:
    // What opening a device on the device thread came to.
    struct Opening {
        bool started = false;
        std::optional<std::string> error;
        // The error is a failed start (traced as one) rather than a refusal.
        bool failedStart = false;
    };

    void stopDevice();
    void startDevice(const Device& device, bool monitor);
    // On the device thread: opens and starts the device as stream_; buffers of an older
    // generation than the live one are dropped.
    Opening openDevice(const Device& device, bool monitor, std::uint64_t generation, QPointer<ProgramAudio> self);
    void adoptOpening(const Device& device, const Opening& opening);
    // Runs `task` on the device thread, or here once that thread has ended.
    void onDeviceThread(std::function<void()> task);
    // Who waits for the listing under way off the main thread; none when none is.
    std::optional<std::vector<std::function<void()>>> listing_;
    void askPermission(const Device& device, bool monitor);
    void failStart(const std::string& sentence);
    void deviceLost(std::uint64_t generation, const std::string& deviceName, const std::optional<std::string>& reason);
    void startPublishing();
    void publish();

    MainThreadScheduler& scheduler_;
    std::unique_ptr<AudioInputBackend> backend_;
    ProgramSourceAudio& sources_;
    SyntheticAudioDriver::Timing timing_;

    std::vector<float> levels_;
    std::vector<float> rawLevels_;
    bool running_ = false;
    bool opening_ = false;
    bool syntheticRunning_ = false;
    std::optional<std::uint32_t> currentDeviceID_;
    std::optional<std::string> error_;
    std::vector<Device> devices_;
    bool monitoring_ = false;
    bool incomingTapActive_ = false;
    // Counts device stops, so a loss reported by an earlier device's stream is ignored.
    std::uint64_t deviceGeneration_ = 0;
    // The generation whose stream may deliver; read by the capture threads.
    std::atomic<std::uint64_t> liveGeneration_ {0};
    bool deviceIsLost_ = false;

    PeakBox peaks_;
    PeakBox rawPeaks_;
    AudioSink sink_;
    ScheduledWork publishTask_;
    // After everything their threads use, so they stop first. The two streams are touched only on
    // the device thread.
    std::unique_ptr<AudioInputStream> stream_;
    std::unique_ptr<AudioInputStream> incomingStream_;
    std::unique_ptr<SyntheticAudioDriver> syntheticTask_;
    // Last: it ends first, after the opens and closes still queued, while the streams live.
    SerialExecutor deviceThread_ {"programme-audio-device"};
};

} // namespace palomir
