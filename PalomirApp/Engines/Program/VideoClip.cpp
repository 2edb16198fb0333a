#include "Engines/Program/VideoClip.h"

#include "Engines/Program/ClipReaderActor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace palomir {

namespace {

// A picture earlier than the position by more than this is behind it and is dropped.
constexpr double kVideoClipLateFrame = 0.001;
// Never cue later than this before the end, so a cue always has a picture to show.
constexpr double kVideoClipEndMargin = 0.05;

} // namespace

VideoClip::VideoClip(std::string path, MainThreadScheduler& scheduler, std::unique_ptr<ClipReading> reader,
                     QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , scheduler_(scheduler)
    , reader_(reader ? std::move(reader) : std::make_unique<ClipReaderActor>())
{
    load();
}

VideoClip::~VideoClip()
{
    audio_->setOpen(false);
    cancel(pump_);
    cancel(scrubTask_);
}

void VideoClip::load()
{
    reader_->open(path_, [this](ClipReader::Opened opened) {
        auto fail = [this](const std::string& reason) {
            failure_ = "This file could not be opened: " + reason;
            emit changed();
        };
        if (opened.failure)
            return fail(*opened.failure);
        duration_ = opened.duration;
        emit changed();
        cue(0, std::make_shared<Task>(), [this, fail](std::optional<std::string> failure) {
            if (failure)
                return fail(*failure);
            isReady_ = true;
            emit changed();
        });
    });
}

void VideoClip::cue(double at, TaskRef task, std::function<void(std::optional<std::string>)> done)
{
    reader_->seek(at, [this, at, task, done = std::move(done)](std::optional<std::string> failure) mutable {
        if (task->cancelled)
            return;
        if (failure)
            return done(std::move(failure));
        setExactPosition(at);
        setPosition(at);
        audioExhausted_ = false;
        pending_.clear();
        reader_->nextFrame([this, task, done = std::move(done)](std::optional<Frame> frame) {
            if (task->cancelled)
                return;
            if (frame) {
                current_ = std::move(frame);
                emit changed();
            }
            audio_->reset();
            done(std::nullopt);
        });
    });
}

// The pump rests while a cue runs (the cue restarts it): sound it read after the cue's seek would be
// thrown away by the cue's reset, and the clip's sound would start late.
void VideoClip::startCueTask()
{
    cancel(pump_);
    cancel(scrubTask_);
    scrubTask_ = std::make_shared<Task>();
    // A failed cue is ignored: the positions are set and the picture on show stays.
    cue(startPoint_, scrubTask_, [this](std::optional<std::string>) { startPump(); });
}

void VideoClip::play()
{
    if (!isReady_ || transport_ == Transport::playing)
        return;
    // From the end the clip cues to its start first; that cue starts the pump once its picture is
    // on show, so no read of the pump's slips between the cue's seek and its first picture.
    const bool cueing = transport_ == Transport::ended;
    if (cueing)
        cueToStart();
    setTransport(Transport::playing);
    audio_->setOpen(true);
    if (!cueing)
        startPump();
}

void VideoClip::pause()
{
    setTransport(Transport::held);
    audio_->setOpen(false);
    cancel(pump_);
}

void VideoClip::cueToStart()
{
    setTransport(Transport::held);
    setExactPosition(startPoint_);
    setPosition(startPoint_);
    audio_->reset();
    startCueTask();
}

void VideoClip::scrub(double seconds)
{
    const double latest = std::max(duration_ - kVideoClipEndMargin, 0.0);
    const double point = std::min(latest, std::max(seconds, 0.0));
    if (point != startPoint_) {
        startPoint_ = point;
        emit changed();
    }
    // A playing clip keeps going: the new start point counts from its next cue to start.
    if (transport_ != Transport::playing)
        startCueTask();
}

void VideoClip::tick(double frameDuration)
{
    if (transport_ != Transport::playing)
        return;
    setExactPosition(std::min(duration_, exactPosition_ + frameDuration));
    followAudioClock();
    takeDueFrames(frameDuration);
    if (exactPosition_ >= duration_ - 0.001) {
        setTransport(Transport::ended);
        audio_->setOpen(false);
        cancel(pump_);
    }
}

// The picture follows the sound: pulled back when the sound stalls, moved on when it runs ahead.
void VideoClip::followAudioClock()
{
    const ClipAudioRing::Clock clock = audio_->clock();
    if (!clock.isOpen || clock.played < 1)
        return;
    const double heard = startPoint_ + (clock.sampleRate > 0 ? static_cast<double>(clock.played) / clock.sampleRate : 0);
    if (std::fabs(heard - exactPosition_) > kAudioDrift)
        setExactPosition(std::min(duration_, heard));
}

// Every due picture is taken in one tick, so the last due one shows and earlier ones are skipped.
void VideoClip::takeDueFrames(double frameDuration)
{
    bool taken = false;
    while (!pending_.empty() && pending_.front().time <= exactPosition_ + frameDuration / 2) {
        current_ = std::move(pending_.front());
        pending_.pop_front();
        taken = true;
    }
    if (taken)
        emit changed();
}

void VideoClip::startPump()
{
    cancel(pump_);
    pump_ = std::make_shared<Task>();
    pumpStep(pump_);
}

void VideoClip::cancel(TaskRef& task)
{
    if (!task)
        return;
    task->cancelled = true;
    task->sleep.cancel();
    task.reset();
}

// One pass: at most one picture (only while playing) and one sound buffer, or a sleep when both
// queues are full. A read under way when the pump is cancelled still delivers what it read.
void VideoClip::pumpStep(const TaskRef& task)
{
    if (task->cancelled || transport_ == Transport::ended)
        return;
    const double position = exactPosition_;
    const bool wantsFrame = transport_ == Transport::playing && pending_.size() < kQueueDepth;
    const bool wantsSound = !audioExhausted_ && audio_->queuedBuffers() < ClipAudioRing::kCapacity;
    if (wantsFrame) {
        reader_->nextFrame([this, task, position, wantsSound](std::optional<Frame> frame) {
            const bool came = frame.has_value();
            if (frame && frame->time >= position - kVideoClipLateFrame)
                pending_.push_back(std::move(*frame));
            auto next = wantsSound ? &VideoClip::pumpSound : &VideoClip::pumpStep;
            if (came)
                (this->*next)(task);
            else
                sleepThen(task, kNoFrameWait, next);
        });
        return;
    }
    if (wantsSound)
        return pumpSound(task);
    sleepThen(task, transport_ == Transport::playing ? kPlayingWait : kHeldWait, &VideoClip::pumpStep);
}

void VideoClip::pumpSound(const TaskRef& task)
{
    if (task->cancelled)
        return;
    reader_->nextAudio([this, task](PCMBufferRef buffer) {
        // Nothing, for any reason, is the end of the sound until the next cue.
        if (buffer)
            audio_->write(std::move(buffer));
        else
            audioExhausted_ = true;
        pumpStep(task);
    });
}

void VideoClip::sleepThen(const TaskRef& task, std::chrono::milliseconds wait, void (VideoClip::*next)(const TaskRef&))
{
    if (task->cancelled)
        return;
    // The sleeping work holds its task weakly: the task holds the sleep's handle.
    std::weak_ptr<Task> weak = task;
    task->sleep = scheduler_.after(wait, [this, weak, next] {
        if (TaskRef held = weak.lock())
            (this->*next)(held);
    });
}

// Views show a clock that moves once a second: the published position follows the exact one only
// when its whole second changes, or at 0.
void VideoClip::setExactPosition(double value)
{
    exactPosition_ = value;
    if (std::trunc(value) != std::trunc(position_) || value == 0)
        setPosition(value);
}

void VideoClip::setPosition(double value)
{
    if (position_ == value)
        return;
    position_ = value;
    emit changed();
}

void VideoClip::setTransport(Transport value)
{
    if (transport_ == value)
        return;
    transport_ = value;
    emit changed();
}

} // namespace palomir
