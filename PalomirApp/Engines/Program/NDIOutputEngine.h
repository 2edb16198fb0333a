#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Engines/Program/SentFrameRate.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Scheduling/ScheduledWork.h"
#include "Support/SerialExecutor.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

class SettingsStore;

// Offers the programme on the local network as an NDI source through one media-core sender, named
// after a setting the operator can change. Counts what it sends (the rate over windows of a second,
// evaluated at each frame) and polls the receivers connected every second. Main thread only,
// apart from appendAudio. The runtime's send calls copy or compress a whole picture before they
// return, so they run on a send thread of the engine's own, pictures and sound in the order the
// main thread hands them on.
class NDIOutputEngine : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kSourceNameKey = "ndiOutputSourceName";
    static constexpr const char* kDefaultSourceName = "Palomir Programme";
    static constexpr const char* kNotInstalledSentence = "NDI is not installed on this computer.";
    static constexpr const char* kNoNameSentence = "Give the NDI source a name first.";
    static constexpr const char* kCannotCreateSentence = "Could not create the NDI sender.";
    static constexpr std::chrono::seconds kConnectionPollInterval {1};
    // Pictures waiting for the send thread; a picture beyond them is dropped and not counted as sent.
    static constexpr int kMaxQueuedPictures = 2;

    // The name is read from `settings` (nothing is written until it changes); the scheduler is
    // the clock of the rate window and of the connection poll.
    NDIOutputEngine(MainThreadScheduler& scheduler, SettingsStore& settings, QObject* parent = nullptr);
    ~NDIOutputEngine() override;
    NDIOutputEngine(const NDIOutputEngine&) = delete;
    NDIOutputEngine& operator=(const NDIOutputEngine&) = delete;

    bool isRunning() const { return isRunning_; }
    const std::optional<std::string>& error() const { return error_; }
    // Frames sent since the last start, as of the last rate publication.
    std::uint64_t framesSent() const { return sent_.framesSent(); }
    // Frames per second over the last rate window.
    double sentRate() const { return sent_.rate(); }
    int connections() const { return connections_; }
    // Pictures handed on and not sent yet.
    int queuedPictures() const { return queuedPictures_->load(); }
    const std::string& sourceName() const { return sourceName_; }

    // (Re)creates the sender under the current name; outcome in isRunning() and error().
    void start();
    // Ends the connection poll and releases the sender; changes nothing published.
    void stopSender();
    // Switching the output off: stopSender, then not running and no connections.
    void stop();
    // One programme frame, BGRA; sent unchanged, on the send thread.
    void append(const PixelBufferRef& picture);
    // Any thread: copies the samples channel after channel and hands them on from the main thread,
    // so they keep their place among the pictures. The time is not used: the runtime stamps what it
    // sends.
    void appendAudio(const ConstPCMBufferRef& buffer, const AudioTime& time);
    // Stores a new name and restarts a running engine under it; the same name does nothing.
    void setSourceName(const std::string& name);

signals:
    void changed();

private:
    void startConnectionPoll();
    void pollConnections();
    void fail(const char* sentence);
    // Runs `send` with the sender on the send thread; false when the thread refused it.
    bool post(std::function<void(PalomirNDISender*)> send);

    MainThreadScheduler& scheduler_;
    SettingsStore& settings_;

    bool isRunning_ = false;
    std::optional<std::string> error_;
    SentFrameRate sent_;
    int connections_ = 0;
    std::string sourceName_;

    // Shared with the sends still queued: the last of them releases a sender stopped meanwhile.
    std::shared_ptr<PalomirNDISender> sender_;
    ScheduledWork connectionPoll_;
    std::shared_ptr<std::atomic<int>> queuedPictures_ = std::make_shared<std::atomic<int>>(0);
    // Last: joined, after the sends queued, before the rest goes.
    SerialExecutor sendThread_ {"ndi programme send"};
};

} // namespace palomir
