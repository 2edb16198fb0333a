#pragma once

#include "Engines/Capture/CameraCaptureHubSession.h"
#include "Engines/Capture/CameraMovieRecorder.h"
#include "Engines/Capture/CaptureBackend.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// The USB and UVC cameras and capture devices: keeps the published list of them (Blackmagic
// hardware left to the DeckLink engines), asks for camera and microphone permission, opens one
// capture session per device the channels ask for with the sound that belongs to it, and hands out
// each device's newest picture, meter peaks and frame count. Main thread only; starting a capture
// runs on the blocking pool. `changed(what)` fires at every assignment of a published value.
class CameraCaptureHub : public QObject {
    Q_OBJECT

public:
    using Session = CameraCaptureHubSession;
    using Status = CapturePermissions::Status;
    using Media = CapturePermissions::Media;

    struct Device {
        std::string id;
        std::string name;
        std::string manufacturer;
        std::string modelID;
        std::optional<int> occurrence; // the 1-based number among devices sharing `name`

        bool operator==(const Device&) const = default;
    };

    enum class Published { devices, errors, authorization, hasCompletedFirstScan, audioPins };

    // How much time the computer has spent asleep since boot; a growth means it woke up.
    using TimeAsleep = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds kRefreshDelay{300};
    static constexpr std::chrono::milliseconds kRetryDelay{500};
    static constexpr std::chrono::seconds kWakeCheck{5};
    // How often a recording device is checked for a lost device or a failed file.
    static constexpr std::chrono::seconds kRecordingCheck{1};
    // The longest shutDown() waits for the files still being finished.
    static constexpr std::chrono::seconds kFinishWait{20};

    static constexpr const char* kNoLongerConnected = "That camera is no longer connected.";
    static constexpr const char* kCameraBlocked =
        "The system is blocking access to cameras and USB capture devices. Make sure your account may use "
        "video devices (on most systems, membership of the “video” group), then sign in again.";
    static constexpr const char* kWaitingForCamera = "Waiting for camera permission — the system should be asking now.";
    static constexpr const char* kCameraNotAsked =
        "The system would not ask for camera permission on this computer, so Palomir cannot open cameras or USB "
        "capture devices. Blackmagic hardware, NDI and RTSP are unaffected.";
    static constexpr const char* kWaitingForMicrophone =
        "Waiting for microphone permission — the system should be asking now.";
    static constexpr const char* kPinFailed = "Could not attach the pinned audio source — another application may "
                                              "be using it. The picture will still record.";

    // `backend`, `scheduler` and `programme` (the lanes the devices' sound goes to; none:
    // ProgramSourceAudio::shared()) must outlive the hub.
    CameraCaptureHub(CaptureBackend& backend, MainThreadScheduler& scheduler,
                     TimeAsleep timeAsleep = systemTimeAsleep, ProgramSourceAudio* programme = nullptr,
                     QObject* parent = nullptr);
    // Runs shutDown().
    ~CameraCaptureHub() override;
    CameraCaptureHub(const CameraCaptureHub&) = delete;
    CameraCaptureHub& operator=(const CameraCaptureHub&) = delete;

    // Published.
    const std::vector<Device>& devices() const { return devices_; }
    const std::map<std::string, std::string>& errors() const { return errors_; }
    Status authorization() const { return authorization_; }
    bool hasCompletedFirstScan() const { return hasCompletedFirstScan_; }
    const std::map<std::string, std::string>& audioPins() const { return audioPins_; }
    void setAudioPins(std::map<std::string, std::string> pins);

    // Starts the connect, disconnect and wake watch once.
    void observe();
    void refreshDevices();
    void requestAccessIfNeeded();
    std::optional<std::string> emptyReason() const;
    std::string name(const std::string& id) const;
    void use(const std::vector<std::string>& ids);
    void setAudioPin(const std::string& id, const std::optional<std::string>& audioName);
    void setProgrammeChannelMap(std::map<std::string, int> map);

    PixelBufferRef frame(const std::string& id) const;
    std::vector<float> audioLevels(const std::string& id);
    // Pictures the device has handed over since it opened; pictures its latest file holds so far
    // (final once the file is finished).
    std::uint64_t framesDelivered(const std::string& id) const;
    std::uint64_t framesWritten(const std::string& id) const;
    bool isRecording() const;
    // A stopped file still being finished.
    bool isFinishing() const;
    bool isRunning(const std::string& id) const;
    std::optional<std::string> format(const std::string& id) const;
    bool isRecording(const std::string& id) const;
    // The device records, but its file has ended (it failed, or the device went away): nothing
    // more reaches it until it is stopped and started again.
    bool fileEnded(const std::string& id) const;
    bool carriesAudio(const std::string& id) const;
    std::optional<std::string> audioName(const std::string& id) const;

    // A file of every open device that is not recording, named from its display name and the take
    // stamp; a file of one open device that is not recording, named as given.
    void startRecording(const std::filesystem::path& folder, const std::string& stamp);
    void startRecording(const std::string& id, const std::filesystem::path& folder, const std::string& name);
    // The captures keep running; the files are finished on their writers' threads.
    void stopRecording();
    void stopRecording(const std::string& id);

    // Ends the watch, the pending scan and retries, and every capture, and waits (bounded) for
    // every file to be finished.
    void shutDown();
    // The same without blocking the caller: the wait runs on the blocking pool and `done` follows
    // on the main thread while the hub lives.
    void shutDown(std::function<void()> done);

    bool isObserving() const { return observing_; }

    // Duplicate names numbered by identifier order; the list order is kept.
    static std::vector<Device> disambiguated(std::vector<Device> devices);
    // "1920×1080 30.00", "1920×1080" without a rate, "No signal" without a size.
    static std::string describe(const CaptureSession::ActiveFormat& format);
    static std::string permissionWord(Status status);
    static std::chrono::nanoseconds systemTimeAsleep();

signals:
    void changed(CameraCaptureHub::Published what);
    // The last file of the stopped recordings is finished.
    void filesFinished();

private:
    // A table entry: the session and the guard that keeps a late start from reviving a stopped one.
    struct Entry {
        explicit Entry(ProgramSourceAudio* programme) : session(programme) {}

        Session session;
        std::mutex startLock;
        bool ended = false;
        std::atomic<bool> started{false};
        std::shared_ptr<CameraMovieRecorder> recorder; // the file being written, until it is finished
        std::shared_ptr<const CameraMovieRecorder> lastFile; // the latest file, still counted once finished
        // The device's name when its file began: the sentence about the file names the device even
        // once it is unplugged and gone from the list.
        std::string recordingName;
    };

    // Files still being finished on the blocking pool, for shutDown() to wait for.
    struct Finishing {
        std::mutex lock;
        std::condition_variable done;
        int count = 0;
    };

    void endEverything();
    static void waitForFiles(const std::shared_ptr<Finishing>& finishing);
    void scheduleRefresh();
    void checkWake();
    void open(const std::string& id);
    void askCamera(const std::string& id);
    void openFailed(const CaptureVideoDevice& device, const CaptureBackend::OpenFailure& failure);
    std::optional<CaptureAudioDevice> resolvedAudioDevice(const CaptureVideoDevice& video) const;
    std::optional<CaptureAudioDevice> pairedAudioDevice(const CaptureVideoDevice& video,
                                                        const std::vector<CaptureAudioDevice>& audio) const;
    static bool isAudioPartOfMuxedCamera(const CaptureAudioDevice& audio, const CaptureVideoDevice& video);
    std::string describeMuxedAudioFailure(const CaptureBackend::OpenFailure& failure, const std::string& name) const;
    void start(const std::shared_ptr<Entry>& entry);
    void end(const std::string& id);
    void beginRecording(const std::string& id, Entry& entry, const std::filesystem::path& pathWithoutExtension);
    void finishRecording(const std::string& id, Entry& entry, std::optional<std::string> cause);
    void checkRecordings();
    void reportRecordingFailure(const std::string& id, const std::string& deviceName, const std::string& reason);
    const Session* session(const std::string& id) const;
    void setError(const std::string& id, std::string text);
    void clearError(const std::string& id);
    void setAuthorization(Status status);

    CaptureBackend& backend_;
    MainThreadScheduler& scheduler_;
    TimeAsleep timeAsleep_;
    ProgramSourceAudio* programme_;

    std::vector<Device> devices_;
    std::map<std::string, std::string> errors_;
    Status authorization_;
    bool hasCompletedFirstScan_ = false;
    std::map<std::string, std::shared_ptr<Entry>> sessions_;
    std::map<std::string, std::string> audioPins_;
    bool observing_ = false;
    ScheduledWork wakeCheck_;
    std::chrono::nanoseconds lastTimeAsleep_{};
    bool hasRequestedAccess_ = false;
    std::map<std::string, int> openRetryCount_;
    std::map<std::string, ScheduledWork> pendingRetries_;
    ScheduledWork pendingRefresh_;
    std::map<std::string, int> programmeChannelMap_;
    bool shutDown_ = false;
    bool checkingRecordings_ = false;
    ScheduledWork recordingCheck_;
    std::shared_ptr<Finishing> finishing_ = std::make_shared<Finishing>();
};

} // namespace palomir
