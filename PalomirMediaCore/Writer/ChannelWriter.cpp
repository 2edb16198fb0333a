#include "Writer/ChannelWriter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Support/BoundedThread.h"
#include "Support/FileUtil.h"
#include "Support/Trace.h"
#include "Writer/AudioEncoder.h"
#include "Writer/MovieFile.h"
#include "Writer/TakeFile.h"
#include "Writer/VideoEncoder.h"
#include "Writer/WriterCodec.h"
#include "Writer/WriterError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <variant>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace palomir {

namespace {

// The serial queue of the writer, as the operating system's 15 bytes show it.
constexpr const char* kWorkerName = "palomir writer";

struct VideoJob {
    PixelBufferRef picture;
    std::int64_t frameNumber;
    bool opensTake = false; // never dropped for room: every take of a group starts on its start frame
};

struct AudioJob {
    std::vector<std::int32_t> samples;
    std::uint32_t frames;
    std::int64_t silenceBefore; // sample frames dropped just before this packet
};

using Job = std::variant<VideoJob, AudioJob>;

enum class Phase { Writing, Finalising };

} // namespace

struct ChannelWriter::Impl {
    Impl(std::chrono::milliseconds drain, std::chrono::milliseconds finalise)
        : drainTimeout(drain), finaliseTimeout(finalise)
    {
    }

    // Set up by open, then used by the worker only.
    WriterFormat format;
    std::unique_ptr<MovieFile> movie;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    int videoStream = -1;
    int audioStream = -1;
    std::int64_t firstFrameNumber = 0;
    std::int64_t lastStamp = -1;
    bool broken = false;

    bool opened = false; // a writer writes one take
    std::atomic<bool> accepting{false};
    std::atomic<int> pendingVideo{0};
    std::atomic<int> pendingAudio{0};
    std::atomic<std::uint64_t> framesWritten{0};
    std::atomic<std::uint64_t> framesDropped{0};
    std::atomic<std::uint64_t> framesDroppedAtStop {0};
    // Set by a close with a time limit; pictures encoded after it are dropped.
    std::atomic<std::chrono::steady_clock::rep> drainBy {
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    std::atomic<std::int64_t> silenceOwed{0};
    std::atomic<bool> sessionStarted{false};
    std::atomic<bool> failed{false};
    bool noSpace = false; // under textMutex: the first failure was a disk without room

    mutable std::mutex textMutex;
    std::string failureReason;
    std::string filePath;

    int maxPendingVideo = kMinPendingVideo; // set by open
    bool firstQueued = false;               // under queueMutex

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<Job> jobs;
    bool closing = false;
    Phase phase = Phase::Writing;
    BoundedThread worker;
    std::chrono::milliseconds drainTimeout;
    std::chrono::milliseconds finaliseTimeout;

    void fail(const std::string& reason, int averror = 0)
    {
        // The reason is in place before `failed` says so, so a reader never sees a failure without it.
        std::lock_guard lock(textMutex);
        if (failed)
            return; // the first reason wins
        failureReason = reason;
        noSpace = WriterError::isNoSpace(averror);
        failed = true;
    }

    // A failure of the worker's own: nothing more is written but the trailer. A close that merely
    // timed out fails the writer without this, so the worker still completes the file.
    void breakTake(std::string_view sentence, int averror)
    {
        broken = true;
        fail(WriterError::sentence(sentence, averror), averror);
    }

    // The file holds nothing a player can read: it goes, and the reason says so.
    void removeFile()
    {
        ::unlink(filePath.c_str());
        std::lock_guard lock(textMutex);
        failureReason += std::string(" ") + MovieFile::kRemovedSentence;
    }

    void enqueue(Job job)
    {
        {
            std::lock_guard lock(queueMutex);
            jobs.push_back(std::move(job));
        }
        queueChanged.notify_one();
    }

    // With the queue full, the oldest waiting picture but the take's first makes room for the new
    // one; without one to drop, the new one goes. Its buffer is released by the caller, outside the lock.
    bool enqueueVideo(VideoJob job, PixelBufferRef& dropped)
    {
        {
            std::lock_guard lock(queueMutex);
            if (pendingVideo >= maxPendingVideo) {
                auto oldest = std::find_if(jobs.begin(), jobs.end(), [](const Job& queued) {
                    const auto* video = std::get_if<VideoJob>(&queued);
                    return video && !video->opensTake;
                });
                if (oldest == jobs.end()) {
                    framesDropped += 1;
                    return false;
                }
                dropped = std::move(std::get<VideoJob>(*oldest).picture);
                jobs.erase(oldest);
                pendingVideo -= 1;
                framesDropped += 1;
            }
            job.opensTake = !std::exchange(firstQueued, true);
            pendingVideo += 1;
            jobs.push_back(std::move(job));
        }
        queueChanged.notify_one();
        return true;
    }

    int writeVideoPacket(AVPacket* packet) { return writePacket(packet, videoStream, video->timeBase()); }
    int writeAudioPacket(AVPacket* packet) { return writePacket(packet, audioStream, audio->timeBase()); }

    int writePacket(AVPacket* packet, int stream, AVRational from)
    {
        int result = movie->write(packet, stream, from);
        if (result < 0)
            breakTake("The destination volume rejected a write.", result);
        return result;
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return !jobs.empty() || closing; });
                if (jobs.empty()) {
                    phase = Phase::Finalising;
                    break;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (auto* frame = std::get_if<VideoJob>(&job)) {
                writeVideo(*frame);
                frame->picture = nullptr; // back to its pool before the count says so
                std::lock_guard lock(queueMutex);
                pendingVideo -= 1;
            } else {
                writeAudio(std::get<AudioJob>(job));
                pendingAudio.fetch_sub(1);
            }
            // Nothing more reaches a broken take: its file is finished now, so its figures are
            // final while the channel goes on.
            if (broken && movie)
                finalise();
        }
        queueChanged.notify_all();
        if (movie)
            finalise();
    }

    void writeVideo(const VideoJob& job)
    {
        if (broken) {
            framesDropped += 1; // queued before the failure, and never written
            return;
        }
        if (std::chrono::steady_clock::now().time_since_epoch().count() > drainBy.load()) {
            framesDropped += 1; // the close's time to drain is over
            framesDroppedAtStop += 1;
            return;
        }
        // The first frame opens the session: every take starts at time 0, and audio counts from it.
        if (!sessionStarted.exchange(true))
            firstFrameNumber = job.frameNumber;
        std::int64_t stamp = job.frameNumber - firstFrameNumber;
        if (stamp <= lastStamp) {
            framesDropped += 1; // a stamp that does not move forward would break the file
            return;
        }
        lastStamp = stamp;
        int result = video->encode(*job.picture, stamp, [this](AVPacket* p) { return writeVideoPacket(p); });
        if (result < 0) {
            framesDropped += 1;
            breakTake("The writer failed.", result);
            return;
        }
        framesWritten += 1;
    }

    void writeAudio(const AudioJob& job)
    {
        // Audio before the first picture has no place on the take's timeline.
        if (broken || !sessionStarted)
            return;
        auto sink = [this](AVPacket* p) { return writeAudioPacket(p); };
        int result = job.silenceBefore > 0 ? audio->silence(job.silenceBefore, sink) : 0;
        if (result >= 0)
            result = audio->encode(job.samples.data(), job.frames, sink);
        if (result < 0)
            breakTake("The writer failed.", result);
    }

    void finalise()
    {
        if (!broken && audio && sessionStarted) {
            auto sink = [this](AVPacket* p) { return writeAudioPacket(p); };
            std::int64_t owed = silenceOwed.exchange(0);
            int result = owed > 0 ? audio->silence(owed, sink) : 0;
            if (result >= 0)
                result = audio->flush(sink);
            if (result < 0)
                breakTake("The writer failed.", result);
        }
        if (!broken) {
            int result = video->flush([this](AVPacket* p) { return writeVideoPacket(p); });
            if (result < 0)
                breakTake("The writer failed.", result);
        }
        // The trailer is written even after a failure: it makes as much of the take readable as
        // the disk allows.
        int result = movie->finish();
        if (result < 0)
            breakTake("The file could not be finalised.", result);
        if (broken)
            keepCountsOfTheFile();
        if (movie->keptNothing())
            removeFile();
        movie.reset();
        video.reset();
        audio.reset();
    }

    // A failed write loses what the muxer still held: the frames the file kept are the written
    // ones, the others were dropped.
    void keepCountsOfTheFile()
    {
        std::uint64_t kept = movie->samplesInFile(videoStream);
        std::uint64_t handed = framesWritten;
        if (kept < handed)
            framesDropped += handed - kept;
        framesWritten = std::min(kept, handed);
    }
};

ChannelWriter::ChannelWriter() : impl_(std::make_shared<Impl>(kDrainTimeout, kFinaliseTimeout))
{
    quietLibraries();
}

ChannelWriter::ChannelWriter(std::chrono::milliseconds timeLimit)
    : impl_(std::make_shared<Impl>(timeLimit, timeLimit))
{
    quietLibraries();
}

void ChannelWriter::quietLibraries()
{
    // FFmpeg's encoders narrate every take on standard error; keep that for tracing.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(Trace::enabled() ? AV_LOG_INFO : AV_LOG_ERROR); });
}

ChannelWriter::~ChannelWriter()
{
    close();
}

Failure ChannelWriter::open(const std::string& pathWithoutExtension, const std::string& channelName,
                            PalomirCodec code, std::uint32_t videoBitRate, const WriterFormat& format,
                            int lastTakeNumber)
{
    Impl& d = *impl_;
    if (d.opened)
        return "The writer is already in use.";
    if (format.width == 0 || format.height == 0 || format.frameDuration < 1 || format.timeScale < 1)
        return "The channel has no locked video format to record.";
    d.format = format;
    d.maxPendingVideo = maxPendingVideo(format);
    if (pathWithoutExtension.empty() || pathWithoutExtension.find('\0') != std::string::npos)
        return "The recording destination is not a usable path.";

    WriterCodec codec = WriterCodec::forCode(code);
    d.video = VideoEncoder::open(codec, format, videoBitRate);
    if (!d.video)
        return kEncoderRefusedSentence;
    if (format.audioChannels != 0)
        d.audio = AudioEncoder::open(codec.aacAudio || format.alwaysAAC, format.audioChannels, format.audioSampleRate);
    if (!d.audio)
        d.format.audioChannels = 0; // the take goes without audio rather than not at all

    // A folder that cannot be made shows up as the reservation's error just below.
    FileUtil::ensureDirectory(std::filesystem::path(pathWithoutExtension).parent_path());
    TakeFile::Reservation reservation = TakeFile::reserve(pathWithoutExtension, lastTakeNumber);
    if (!reservation.error.empty()) {
        d.video.reset();
        d.audio.reset();
        return reservation.error;
    }

    int result = AVERROR(ENOMEM);
    d.movie = MovieFile::make(std::move(reservation.fd));
    if (d.movie) {
        // Stamps in units of the signal's time scale, so frame n lies exactly at n frame durations.
        d.videoStream = d.movie->addStream(d.video->context(), codec.tag, AVRational{1, d.video->timeBase().den});
        if (d.audio)
            d.audioStream = d.movie->addStream(d.audio->context(), 0, d.audio->timeBase());
        if (!channelName.empty())
            d.movie->setTitle(channelName);
        result = d.videoStream < 0 || (d.audio && d.audioStream < 0) ? AVERROR(EINVAL) : d.movie->writeHeader();
    }
    if (result < 0) {
        d.movie.reset();
        d.video.reset();
        d.audio.reset();
        ::unlink(reservation.path.c_str()); // our own empty reservation
        return WriterError::sentence("The writer refused to start.", result);
    }

    {
        std::lock_guard lock(d.textMutex);
        d.filePath = reservation.path;
    }
    d.opened = true;
    d.accepting = true;
    d.worker = BoundedThread(kWorkerName, [impl = impl_] { impl->run(); });
    return std::nullopt;
}

int ChannelWriter::maxPendingVideo(const WriterFormat& format)
{
    if (format.frameDuration < 1 || format.timeScale < 1)
        return kMinPendingVideo;
    const double perSecond = double(format.timeScale) / double(format.frameDuration);
    return std::max(kMinPendingVideo, int(std::ceil(perSecond * double(kQueuedTime.count()) / 1000)));
}

bool ChannelWriter::appendVideo(const PixelBufferRef& picture, std::int64_t frameNumber)
{
    Impl& d = *impl_;
    if (!d.accepting || !picture)
        return false;
    if (d.failed) {
        d.framesDropped += 1; // a frame of the take its failed writer cannot hold
        return false;
    }
    // A picture the take cannot hold is a frame lost to it: counted, so the take is never silently short.
    if (picture->format() != d.format.pictureFormat || picture->width() != d.format.width
        || picture->height() != d.format.height) {
        d.framesDropped += 1;
        return false;
    }
    PixelBufferRef dropped;
    return d.enqueueVideo(VideoJob {picture, frameNumber}, dropped);
}

bool ChannelWriter::appendAudio(const std::int32_t* samples, std::uint32_t frames, std::int64_t)
{
    Impl& d = *impl_;
    if (!d.accepting || d.format.audioChannels == 0 || d.failed || !samples || frames == 0)
        return false;
    if (d.pendingAudio.fetch_add(1) >= kMaxPendingAudio) {
        d.pendingAudio.fetch_sub(1);
        d.silenceOwed += frames;
        return false;
    }
    AudioJob job{std::vector<std::int32_t>(samples, samples + std::size_t{frames} * d.format.audioChannels),
                 frames, d.silenceOwed.exchange(0)};
    d.enqueue(std::move(job));
    return true;
}

void ChannelWriter::oweSilence(std::int64_t frames)
{
    Impl& d = *impl_;
    if (d.accepting && d.format.audioChannels != 0 && !d.failed && frames > 0)
        d.silenceOwed += frames;
}

void ChannelWriter::close()
{
    close(std::chrono::steady_clock::time_point::max());
}

void ChannelWriter::close(std::chrono::steady_clock::time_point drainBy)
{
    Impl& d = *impl_;
    if (!d.worker.started())
        return;
    d.drainBy = drainBy.time_since_epoch().count();
    d.accepting = false;
    bool drained = false;
    {
        std::unique_lock lock(d.queueMutex);
        d.closing = true;
        d.queueChanged.notify_all();
        drained = d.queueChanged.wait_for(lock, d.drainTimeout, [&] { return d.phase != Phase::Writing; });
    }
    if (drained && d.worker.finish(d.finaliseTimeout))
        return;
    // The disk is not keeping up: report it, and let the worker finish the file on its own; it
    // holds its own reference to everything it uses.
    d.worker.release();
    d.fail("The file could not be finalised.");
}

std::uint64_t ChannelWriter::framesWritten() const
{
    return impl_->framesWritten;
}

std::uint64_t ChannelWriter::framesDropped() const
{
    return impl_->framesDropped;
}

std::uint64_t ChannelWriter::framesDroppedAtStop() const
{
    return impl_->framesDroppedAtStop;
}

int ChannelWriter::pendingVideo() const
{
    return impl_->pendingVideo;
}

bool ChannelWriter::failed() const
{
    return impl_->failed;
}

std::string ChannelWriter::failureReason() const
{
    std::lock_guard lock(impl_->textMutex);
    return impl_->failureReason;
}

bool ChannelWriter::failedForLackOfSpace() const
{
    std::lock_guard lock(impl_->textMutex);
    return impl_->noSpace;
}

std::string ChannelWriter::filePath() const
{
    std::lock_guard lock(impl_->textMutex);
    return impl_->filePath;
}

} // namespace palomir
