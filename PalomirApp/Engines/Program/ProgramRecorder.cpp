#include "Engines/Program/ProgramRecorder.h"

#include "Audio/AudioResampler.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/BlockingIOPool.h"
#include "System/DiskSpace.h"
#include "System/PalomirDiagnostics.h"
#include "Writer/ChannelWriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

namespace palomir {

namespace {

// Sound goes to the writer in spans of at most this many frames.
constexpr std::int64_t kProgramRecorderSoundSpan = 4800;

ConstPCMBufferRef programRecorderCopy(const PCMBuffer& buffer)
{
    PCMBufferRef copy = PCMBuffer::make(buffer.sampleRate(), buffer.channelCount(), buffer.format(),
                                        buffer.isInterleaved(), std::max<std::uint32_t>(buffer.frameLength(), 1));
    if (!copy)
        return nullptr;
    copy->setFrameLength(buffer.frameLength());
    const std::size_t bytes = std::size_t {buffer.frameLength()} * buffer.bytesPerFrame();
    for (int plane = 0; plane < buffer.planeCount(); ++plane)
        std::memcpy(copy->plane(plane), buffer.plane(plane), bytes);
    return copy;
}

// When the buffer's last frame ends, on its source's host clock.
std::uint64_t programRecorderEnd(const PCMBuffer& buffer, const AudioTime& time)
{
    return time.hostTime + std::uint64_t(double(buffer.frameLength()) / buffer.sampleRate() * 1e9);
}

// The codec a take is written in: the three ProRes profiles as asked, anything else as H.264.
PalomirCodec programRecorderCodec(PalomirCodec codec)
{
    switch (codec) {
    case PALOMIR_CODEC_PRORES_422:
    case PALOMIR_CODEC_PRORES_422_HQ:
    case PALOMIR_CODEC_PRORES_422_LT:
    case PALOMIR_CODEC_HEVC:
        return codec;
    default:
        return PALOMIR_CODEC_H264;
    }
}

std::uint32_t programRecorderBitRate(PalomirCodec codec, std::int64_t requested)
{
    if (codec != PALOMIR_CODEC_H264 && codec != PALOMIR_CODEC_HEVC)
        return 0;
    if (requested > 0)
        return static_cast<std::uint32_t>(std::min<std::int64_t>(requested, UINT32_MAX));
    return codec == PALOMIR_CODEC_HEVC ? ProgramRecorder::kDefaultHEVCBitRate : ProgramRecorder::kDefaultH264BitRate;
}

std::uint32_t programRecorderSide(double side)
{
    return side >= 1 && side <= double(UINT32_MAX) ? static_cast<std::uint32_t>(side) : 0;
}

} // namespace

ProgramRecorder::ProgramRecorder(QObject* parent) : QObject(parent) {}

ProgramRecorder::~ProgramRecorder()
{
    shutDown();
}

int ProgramRecorder::queuedPictures() const
{
    if (opening_)
        return int(opening_->held.pictures.size());
    return writer_ ? writer_->pendingVideo() : 0;
}

void ProgramRecorder::start(const std::filesystem::path& directory, const std::string& name, PalomirCodec codec,
                            std::int64_t bitRate, Size size, double frameRate, bool recordAudio)
{
    if (isRecording_)
        return;
    error_.reset();
    noSpace_ = false;
    stoppedByFailure_ = false;
    framesWritten_ = 0;
    framesOffered_ = 0;
    framesDropped_ = 0;
    heldDropped_ = 0;
    framesNeverDrawn_ = 0;
    frameIndex_ = 0;
    started_ = false;
    startedAt_ = AudioTime::hostNow();
    soundPlaced_ = 0;
    heldSound_.clear();
    resampler_.reset();
    frameRate_ = frameRate > 1 ? frameRate : 1;

    const PalomirCodec written = programRecorderCodec(codec);
    WriterFormat format;
    format.width = programRecorderSide(size.width);
    format.height = programRecorderSide(size.height);
    // Picture n lies at n × 1000 in a time scale of the rate × 1000.
    format.frameDuration = 1000;
    format.timeScale = static_cast<std::int32_t>(std::min(frameRate_ * 1000, double(INT32_MAX)));
    format.alwaysAAC = true;
    format.pictureFormat = PixelBuffer::Format::BGRA;
    format.audioChannels = recordAudio ? kAudioChannels : 0;
    format.audioSampleRate = kAudioSampleRate;
    heldPictureLimit_ = ChannelWriter::maxPendingVideo(format);

    // Opening reserves the file and starts the encoder, which waits on the disk: on the blocking
    // pool, while the pictures and sound handed on meanwhile are held.
    auto writer = std::make_shared<ChannelWriter>();
    auto opening = std::make_shared<std::promise<Failure>>();
    opening_ = Opening {opening->get_future().share(), {}};
    const std::uint64_t take = ++take_;
    auto open = [writer, opening, directory, path = (directory / name).string(), written,
                 bitRate = programRecorderBitRate(written, bitRate), format, self = QPointer<ProgramRecorder>(this),
                 take] {
        // A disk without room would take the header and refuse the first fragment: no file then.
        const std::optional<std::int64_t> room = DiskSpace::available(directory);
        const bool full = room && DiskSpace::isFull(*room);
        Failure failure = full ? Failure(kDiskFullSentence) : writer->open(path, "", written, bitRate, format, INT_MAX);
        opening->set_value(failure);
        BackgroundWork::postToMainThread(
            self, [self, take, failure, full, file = writer->filePath()] { self->opened(take, failure, full, file); });
    };
    writer_ = std::move(writer);
    withAudio_ = recordAudio;
    isRecording_ = true;
    emit changed();
    auto task = std::make_shared<decltype(open)>(std::move(open));
    if (!BlockingIOPool::shared().post([task] { (*task)(); }))
        (*task)();
}

void ProgramRecorder::opened(std::uint64_t take, const Failure& failure, bool lackOfSpace, const std::string& path)
{
    // A later take has started: this one was ended, and its ending finishes it.
    if (take != take_)
        return;
    if (failure) {
        error_ = *failure == ChannelWriter::kEncoderRefusedSentence ? kCannotEncodeSentence : *failure;
        noSpace_ = lackOfSpace;
        if (opening_) {
            opening_.reset();
            isRecording_ = false;
            started_ = false;
            framesWritten_ = 0;
            heldSound_.clear();
            resampler_.reset();
            writer_.reset();
        }
        emit changed();
        return;
    }
    currentFile_ = std::filesystem::path(path).filename().string();
    // A take ended while its file opened writes what it held as it is finished.
    if (opening_) {
        Opening opening = std::move(*std::exchange(opening_, std::nullopt));
        handOver(*writer_, opening.held);
    }
    emit changed();
}

void ProgramRecorder::handOver(ChannelWriter& writer, HeldWrites& held)
{
    for (const auto& [picture, index] : held.pictures)
        writer.appendVideo(picture, index);
    sendSound(writer, held.sound.data(), std::int64_t(held.sound.size() / kAudioChannels));
    const std::vector<std::int32_t> silence(std::size_t(kProgramRecorderSoundSpan) * kAudioChannels, 0);
    for (std::int64_t done = 0; done < held.silenceOwed; done += kProgramRecorderSoundSpan)
        sendSound(writer, silence.data(), std::min(held.silenceOwed - done, kProgramRecorderSoundSpan));
    held = {};
}

bool ProgramRecorder::writePicture(const PixelBufferRef& picture, std::int64_t index)
{
    if (!opening_)
        return writer_->appendVideo(picture, index);
    // As many as the writer's queue would take, which drops as it does: the oldest but the first.
    auto& pictures = opening_->held.pictures;
    if (pictures.size() >= std::size_t(heldPictureLimit_)) {
        ++heldDropped_;
        pictures.erase(pictures.begin() + 1); // the limit is at least two
    }
    pictures.emplace_back(picture, index);
    return true;
}

void ProgramRecorder::writeSoundFrames(const std::int32_t* samples, std::int64_t frames)
{
    if (opening_) {
        // As much as the writer's queue would take; the rest is owed as silence.
        HeldWrites& held = opening_->held;
        const auto room = std::max<std::int64_t>(
            0, std::int64_t(ChannelWriter::kMaxPendingAudio) * kProgramRecorderSoundSpan
                   - std::int64_t(held.sound.size() / kAudioChannels) - held.silenceOwed);
        const std::int64_t kept = held.silenceOwed > 0 ? 0 : std::min(frames, room);
        held.sound.insert(held.sound.end(), samples, samples + kept * kAudioChannels);
        held.silenceOwed += frames - kept;
        return;
    }
    sendSound(*writer_, samples, frames);
}

void ProgramRecorder::sendSound(ChannelWriter& writer, const std::int32_t* samples, std::int64_t frames)
{
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t span = std::min(frames - done, kProgramRecorderSoundSpan);
        writer.appendAudio(samples + done * kAudioChannels, std::uint32_t(span), 0);
        done += span;
    }
}

void ProgramRecorder::append(const PixelBufferRef& picture, std::int64_t periods, std::uint64_t handedAt)
{
    if (!isRecording_ || !writer_)
        return;
    if (!opening_ && writer_->failed()) {
        error_ = writer_->failureReason();
        noSpace_ = writer_->failedForLackOfSpace();
        stoppedByFailure_ = true;
        stop();
        return;
    }
    // A picture handed on before the take began (drawn before it, delivered after) belongs to no
    // take: as the first, it would start the file that long before the take, held until the next.
    if (!started_ && handedAt < startedAt_)
        return;
    // The take starts with its first picture; a later one lies the periods that passed after the
    // one before, which shows until it: a late frame loop leaves the file in real time.
    if (started_) {
        const std::int64_t passed = std::max<std::int64_t>(periods, 1) - 1;
        frameIndex_ += passed;
        framesNeverDrawn_ += std::uint64_t(passed);
    } else
        placement_ = SoundPlacement(handedAt, int(kAudioSampleRate));
    started_ = true;
    // Sound goes on the pictures' clock. A picture is never handed before its time, but it may be
    // handed after it (the first picture of a busy frame loop), and a new driver of the frame loop
    // may count periods the one before had counted: the earliest zero any picture implies is the
    // one the pictures keep.
    const auto elapsed = static_cast<std::uint64_t>(double(frameIndex_) / frameRate_ * 1e9);
    if (handedAt > elapsed)
        placement_.moveZeroBackTo(handedAt - elapsed);
    // A frame handed without a picture still moves time on, a gap in the file.
    if (picture) {
        framesOffered_ += 1;
        writePicture(picture, frameIndex_);
    } else {
        framesNeverDrawn_ += 1;
    }
    countDrops();
    emit changed();
    if (withAudio_)
        writeSilenceUntil(picturesEnd() - kSilenceHoldback);
    frameIndex_ += 1;
    if (withAudio_)
        handOnSound();
}

void ProgramRecorder::refuse(const std::string& sentence, bool lackOfSpace)
{
    if (isRecording_)
        return;
    error_ = sentence;
    noSpace_ = lackOfSpace;
    stoppedByFailure_ = false;
    emit changed();
}

void ProgramRecorder::appendAudio(const ConstPCMBufferRef& buffer, const AudioTime& time)
{
    if (!buffer)
        return;
    ConstPCMBufferRef copy = programRecorderCopy(*buffer);
    if (!copy)
        return;
    BackgroundWork::postToMainThread(this, [this, copy, time] { acceptAudio(copy, time); });
}

void ProgramRecorder::acceptAudio(const ConstPCMBufferRef& buffer, const AudioTime& time)
{
    // Sound is written only once the first picture has started the take's timeline.
    if (!isRecording_ || !started_ || !withAudio_ || buffer->frameLength() == 0)
        return;
    if (!(buffer->sampleRate() > 0))
        return;
    // Sound that had ended before the first picture belongs before the take, however late the
    // main thread came to it (a first frame step that took long, a busy machine).
    if (time.hasHostTime() && programRecorderEnd(*buffer, time) <= placement_.zeroHostTime())
        return;
    placeAudio(*buffer, time);
}

void ProgramRecorder::placeAudio(const PCMBuffer& buffer, const AudioTime& time)
{
    writeSilenceUntil(placement_.placeOf(buffer, time, soundPlaced_));
    writeSound(buffer);
}

void ProgramRecorder::writeSound(const PCMBuffer& buffer)
{
    const AudioResampler::Format in = AudioResampler::Format::of(buffer);
    if (!resampler_ || !(resampler_->input() == in)) {
        const AudioResampler::Format out {double(kAudioSampleRate), int(kAudioChannels), PCMFormat::int32, true};
        resampler_ = AudioResampler::make(in, out);
        if (!resampler_)
            return; // a shape libswresample refuses: the buffer is dropped
    }
    const int capacity = resampler_->maxOutput(int(buffer.frameLength()));
    PCMBufferRef converted = PCMBuffer::make(kAudioSampleRate, kAudioChannels, PCMFormat::int32, true,
                                             std::uint32_t(std::max(capacity, 1)));
    if (!converted || !resampler_->convert(buffer, *converted) || converted->frameLength() == 0)
        return;
    placeSound(reinterpret_cast<const std::int32_t*>(converted->plane(0)), converted->frameLength());
}

void ProgramRecorder::writeSilenceUntil(std::int64_t place)
{
    placeSound(nullptr, SoundPlacement::silenceBefore(place, soundPlaced_));
}

void ProgramRecorder::placeSound(const std::int32_t* samples, std::int64_t frames)
{
    if (frames <= 0)
        return;
    const auto count = std::size_t(frames) * kAudioChannels;
    if (samples)
        heldSound_.insert(heldSound_.end(), samples, samples + count);
    else
        heldSound_.resize(heldSound_.size() + count, 0);
    soundPlaced_ += frames;
    handOnSound();
}

void ProgramRecorder::handOnSound()
{
    const auto held = std::int64_t(heldSound_.size() / kAudioChannels);
    const std::int64_t handed = soundPlaced_ - held;
    const std::int64_t frames =
        std::min(held, std::max({picturesEnd() - handed, held - kSoundLead, std::int64_t {0}}));
    writeSoundFrames(heldSound_.data(), frames);
    heldSound_.erase(heldSound_.begin(), heldSound_.begin() + frames * kAudioChannels);
}

std::int64_t ProgramRecorder::picturesEnd() const
{
    return std::llround(double(frameIndex_) * kAudioSampleRate / frameRate_);
}

void ProgramRecorder::countDrops()
{
    const std::uint64_t madeWay = heldDropped_ + (writer_ && !opening_ ? writer_->framesDropped() : 0);
    const std::uint64_t dropped = madeWay + framesNeverDrawn_;
    dropEpisode_.observe(dropped);
    framesDropped_ = std::max(framesDropped_, dropped);
    framesWritten_ = framesOffered_ - std::min(framesOffered_, framesDropped_ - framesNeverDrawn_);
    // Pictures still queued when the writer failed were dropped, never written.
    if (writer_ && !opening_ && writer_->failed())
        framesWritten_ = std::min(framesWritten_, writer_->framesWritten());
}

ProgramRecorder::Ended ProgramRecorder::endTake()
{
    if (!isRecording_ || !writer_)
        return {};
    countDrops();
    dropEpisode_.end();
    isRecording_ = false;
    started_ = false;
    resampler_.reset();
    // Sound held past the last picture lies beyond the take's end.
    heldSound_.clear();
    emit changed();
    return {std::exchange(writer_, nullptr), std::exchange(opening_, std::nullopt)};
}

void ProgramRecorder::stop()
{
    auto ended = std::make_shared<Ended>(endTake());
    if (!ended->writer)
        return;
    std::erase_if(finishing_, [](const std::future<void>& finish) {
        return finish.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The caller does not wait; the outcome comes back to the main thread.
    finishing_.push_back(std::async(std::launch::async, [this, ended] {
        std::optional<std::string> failure = finish(*ended);
        if (failure)
            BackgroundWork::postToMainThread(this, [this, failure] { reportFinish(*failure); });
    }));
}

void ProgramRecorder::shutDown()
{
    Ended ended = endTake();
    if (ended.writer) {
        if (std::optional<std::string> failure = finish(ended))
            reportFinish(*failure);
        // Its opening's word has not come back yet, and the caller reads the name now.
        if (ended.opening && !ended.opening->opened.get())
            currentFile_ = std::filesystem::path(ended.writer->filePath()).filename().string();
    }
    for (std::future<void>& finishing : finishing_)
        finishing.wait();
    finishing_.clear();
}

void ProgramRecorder::shutDown(std::function<void()> done)
{
    shutDown(std::move(done), std::chrono::steady_clock::time_point::max());
}

void ProgramRecorder::shutDown(std::function<void()> done, std::chrono::steady_clock::time_point drainBy)
{
    auto ended = std::make_shared<Ended>(endTake());
    auto finishing = std::make_shared<std::vector<std::future<void>>>(std::exchange(finishing_, {}));
    BackgroundWork::run(
        this,
        [ended, finishing, drainBy] {
            std::optional<std::string> failure = ended->writer ? finish(*ended, drainBy) : std::nullopt;
            for (std::future<void>& earlier : *finishing)
                earlier.wait();
            return failure;
        },
        [this, done = std::move(done)](const std::optional<std::string>& failure) {
            if (failure)
                reportFinish(*failure);
            done();
        });
}

std::optional<std::string> ProgramRecorder::finish(Ended& ended, std::chrono::steady_clock::time_point drainBy)
{
    ChannelWriter& writer = *ended.writer;
    if (ended.opening) {
        // A file that could not be opened has its alert from the opening, and nothing to finish.
        if (ended.opening->opened.get())
            return std::nullopt;
        handOver(writer, ended.opening->held);
    }
    // A take that failed while it was written has said so already.
    const bool failedBefore = writer.failed();
    writer.close(drainBy);
    if (const std::uint64_t dropped = writer.framesDroppedAtStop(); dropped > 0)
        PalomirDiagnostics::note("recording-dropped-at-stop programme frames=" + std::to_string(dropped));
    if (failedBefore || !writer.failed())
        return std::nullopt;
    return writer.failureReason();
}

void ProgramRecorder::reportFinish(const std::string& reason)
{
    std::string sentence = reason;
    while (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    error_ = kNotFinishedPrefix + sentence + ".";
    emit changed();
}

} // namespace palomir
