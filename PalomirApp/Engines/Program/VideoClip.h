#pragma once

#include "Engines/Program/ClipAudioRing.h"
#include "Engines/Program/ClipReading.h"
#include "Scheduling/MainThreadScheduler.h"
#include "Support/UUID.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace palomir {

// A movie file played on the switcher from a media slot. It decodes ahead through its own reader,
// holds a short queue of pictures and feeds its sound into its ClipAudioRing, and moves its play
// position only when the frame loop calls tick(), following the ring's audio clock so the picture
// stays with the sound. Main thread only; `changed()` follows every published field (duration,
// transport, startPoint, position, isReady, failure, current).
class VideoClip : public QObject {
    Q_OBJECT

public:
    enum class Transport { held = 0, playing = 1, ended = 2 };
    using Frame = ClipReader::Frame;

    // Most decoded pictures waiting in `pending`.
    static constexpr std::size_t kQueueDepth = 13;
    // The picture follows the audio clock once they drift further apart than this.
    static constexpr double kAudioDrift = 0.167;
    // Pump sleeps: after a frame read that gave nothing, with full queues while playing or held.
    static constexpr std::chrono::milliseconds kNoFrameWait {20};
    static constexpr std::chrono::milliseconds kPlayingWait {5};
    static constexpr std::chrono::milliseconds kHeldWait {100};

    // Starts loading the file at once. Without a reader of its own the clip makes a ClipReaderActor.
    VideoClip(std::string path, MainThreadScheduler& scheduler, std::unique_ptr<ClipReading> reader = nullptr,
              QObject* parent = nullptr);
    ~VideoClip() override;

    const UUID& id() const { return id_; }
    const std::string& path() const { return path_; }
    double duration() const { return duration_; }
    Transport transport() const { return transport_; }
    double startPoint() const { return startPoint_; }
    double position() const { return position_; }
    double exactPosition() const { return exactPosition_; }
    bool isReady() const { return isReady_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::shared_ptr<ClipAudioRing>& audio() const { return audio_; }
    const std::optional<Frame>& current() const { return current_; }
    const std::deque<Frame>& pending() const { return pending_; }
    bool audioExhausted() const { return audioExhausted_; }

    void play();
    void pause();
    void cueToStart();
    void scrub(double seconds);
    void tick(double frameDuration);

signals:
    void changed();

private:
    // A pump or cue task: cancelled by a newer one; its pending sleep goes with it.
    struct Task {
        bool cancelled = false;
        ScheduledWork sleep;
    };
    using TaskRef = std::shared_ptr<Task>;

    void load();
    // Seeks, then shows the first picture read and restarts the sound; `done` gets the seek's
    // failure. A cancelled task stops at its next step.
    void cue(double at, TaskRef task, std::function<void(std::optional<std::string>)> done);
    void startCueTask();
    void startPump();
    void cancel(TaskRef& task);
    void pumpStep(const TaskRef& task);
    void pumpSound(const TaskRef& task);
    void sleepThen(const TaskRef& task, std::chrono::milliseconds wait, void (VideoClip::*next)(const TaskRef&));
    void setExactPosition(double value);
    void setPosition(double value);
    void setTransport(Transport value);
    void followAudioClock();
    void takeDueFrames(double frameDuration);

    UUID id_ = UUID::random();
    std::string path_;
    MainThreadScheduler& scheduler_;
    std::unique_ptr<ClipReading> reader_;
    std::shared_ptr<ClipAudioRing> audio_ = std::make_shared<ClipAudioRing>();
    double duration_ = 0;
    Transport transport_ = Transport::held;
    double startPoint_ = 0;
    double position_ = 0;
    double exactPosition_ = 0;
    bool isReady_ = false;
    std::optional<std::string> failure_;
    std::optional<Frame> current_;
    std::deque<Frame> pending_;
    bool audioExhausted_ = false;
    TaskRef pump_;
    TaskRef scrubTask_;
};

} // namespace palomir
