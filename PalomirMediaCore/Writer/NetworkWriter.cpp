#include "Writer/NetworkWriter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Support/FileUtil.h"
#include "Support/UniqueFd.h"
#include "Writer/AudioEncoder.h"
#include "Writer/ChannelWriter.h"
#include "Writer/MovieFile.h"
#include "Writer/TakeFile.h"
#include "Writer/VideoEncoder.h"
#include "Writer/WriterError.h"
#include "Writer/WriterFormat.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace palomir {

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, NetworkWriter::kTimeScale>>;
constexpr AVRational kStampBase{1, static_cast<int>(NetworkWriter::kTimeScale)};
constexpr std::int64_t kFirstPictureTicks = NetworkWriter::kTimeScale / NetworkWriter::kNominalFramesPerSecond;
constexpr std::uint32_t kLengthPrefixBytes = 4;

} // namespace

struct NetworkWriter::Take {
    explicit Take(TakeOrigin origin) : origin(std::move(origin)) {}
    std::string path;
    UniqueFd fd;
    TakeOrigin origin;
    PalomirCodec codec = PALOMIR_CODEC_PRORES_422;
    std::int64_t bitRate = 0;
    bool passthrough = false;
    std::atomic<int> pendingPictures{0};
    std::atomic<int> pendingAudio{0};
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> reported{false};
    // Set by a stop with a time limit: pictures and sound the worker reaches after it are dropped.
    std::atomic<std::chrono::steady_clock::rep> drainBy {
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    std::atomic<std::uint64_t> droppedAtStop {0};

    // The worker's alone from here on.
    std::unique_ptr<MovieFile> movie;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    int videoStream = -1;
    int audioStream = -1;
    std::shared_ptr<const VideoFormat> format;
    bool parameterSetsDue = false;
    PixelBufferRef atOrigin; // the file's first picture while the origin is still ahead
    std::int64_t lastStamp = -1;
    // The newest video packet, held until the next one gives its duration: the muxer checks a
    // fragment's first sample against the end of the sample before it.
    PacketPtr heldPicture;
    std::int64_t lastDuration = kFirstPictureTicks; // of the packet written last
    double audioRate = 0;
    int audioChannels = 0;
    std::int64_t audioOffset = -1; // the track's first sample on the take's timeline
    // The sound's first buffers while its place is being settled (kSoundSettle), the samples they
    // hold, the arrival of the first, and the earliest arrival less the samples before it.
    std::vector<ConstPCMBufferRef> heldSound;
    std::int64_t heldSamples = 0;
    std::int64_t firstSoundArrival = 0;
    std::int64_t soundStart = 0;
    bool broken = false;
    // Encoded files whose sound was not known at the first picture: copies of the video packets
    // written in the first kSoundWait, so the file can begin again with an audio track when the
    // first sound comes within it. Nothing has reached the disk by then (the header waits for the
    // first fragment).
    std::vector<PacketPtr> early;
    bool soundMayJoin = false;
    std::uint32_t videoTag = 0;
    std::int64_t firstPictureStamp = -1;
    bool finished = false; // its movie is finished: nothing more is written
    bool awaitingKeyFrame = true; // stored samples wait for a key frame of the stream
    bool soundResumes = false; // the next sound comes on a new connection, after a gap

    bool sessionStarted() const { return movie != nullptr; }
};

NetworkWriter::NetworkWriter() : NetworkWriter(Options{}) {}

NetworkWriter::NetworkWriter(Options options) : options_(std::move(options)), worker_("palomir network writer")
{
    if (!options_.clock)
        options_.clock = [] { return std::chrono::steady_clock::now(); };
    if (!options_.encoderAvailable)
        options_.encoderAvailable = [](PalomirCodec) { return true; };
    ChannelWriter::quietLibraries();
}

NetworkWriter::~NetworkWriter()
{
    stop();
    waitUntilFinished(kFinishWait);
}

std::vector<PalomirCodec> NetworkWriter::codecLadder(PalomirCodec asked)
{
    switch (asked) {
    case PALOMIR_CODEC_PRORES_422: return {PALOMIR_CODEC_PRORES_422, PALOMIR_CODEC_PRORES_422_LT};
    case PALOMIR_CODEC_PRORES_422_HQ:
        return {PALOMIR_CODEC_PRORES_422_HQ, PALOMIR_CODEC_PRORES_422, PALOMIR_CODEC_PRORES_422_LT};
    case PALOMIR_CODEC_H264: return {PALOMIR_CODEC_H264, PALOMIR_CODEC_PRORES_422_LT};
    case PALOMIR_CODEC_HEVC: return {PALOMIR_CODEC_HEVC, PALOMIR_CODEC_H264, PALOMIR_CODEC_PRORES_422_LT};
    default: return {asked, PALOMIR_CODEC_PRORES_422_LT};
    }
}

NetworkWriter::VideoSettings NetworkWriter::videoSettings(PalomirCodec codec, std::uint32_t width,
                                                          std::uint32_t height, std::int64_t bitRate)
{
    VideoSettings settings{WriterCodec::forCode(codec), width, height, 0};
    switch (codec) {
    case PALOMIR_CODEC_PRORES_422:
    case PALOMIR_CODEC_PRORES_422_HQ:
    case PALOMIR_CODEC_PRORES_422_LT: break;
    case PALOMIR_CODEC_HEVC: settings.averageBitRate = bitRate < 1 ? kDefaultHEVCBitRate : bitRate; break;
    default:
        // H.264, and every other code (the other ProRes profiles too), as H.264 High.
        settings.codec = WriterCodec::forCode(PALOMIR_CODEC_H264);
        settings.codec.profile = FF_PROFILE_H264_HIGH;
        settings.averageBitRate = bitRate < 1 ? kDefaultH264BitRate : bitRate;
        break;
    }
    return settings;
}

void NetworkWriter::setReportFailure(ReportFailure report)
{
    std::lock_guard lock(mutex_);
    reportFailure_ = std::move(report);
}

Failure NetworkWriter::start(const std::string& directory, const std::string& name, TakeOrigin origin,
                             PalomirCodec codec, std::int64_t bitRate, bool passthrough)
{
    std::lock_guard lock(mutex_);
    if (take_)
        return std::nullopt;
    if (name.empty() || name.find('\0') != std::string::npos || directory.find('\0') != std::string::npos)
        return "The recording destination is not a usable path.";
    FileUtil::ensureDirectory(directory);
    TakeFile::Reservation reservation = TakeFile::reserve((std::filesystem::path(directory) / name).string(), INT_MAX);
    if (!reservation.error.empty())
        return reservation.error;
    auto take = std::make_shared<Take>(std::move(origin));
    take->path = std::move(reservation.path);
    take->fd = std::move(reservation.fd);
    take->codec = codec;
    take->bitRate = bitRate;
    take->passthrough = passthrough;
    take->audioRate = announcedRate_;
    take->audioChannels = announcedChannels_;
    take_ = take;
    lastTake_ = std::move(take);
    return std::nullopt;
}

void NetworkWriter::announceAudio(double sampleRate, int channels)
{
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(mutex_);
        announcedRate_ = sampleRate;
        announcedChannels_ = channels;
        take = take_;
    }
    if (take)
        post(take, [sampleRate, channels](Take& t) {
            if (!t.sessionStarted()) {
                t.audioRate = sampleRate;
                t.audioChannels = channels;
            }
        });
}

void NetworkWriter::newStream()
{
    if (std::shared_ptr<Take> take = openTake())
        post(take, [this](Take& t) {
            t.awaitingKeyFrame = true;
            placeHeldSound(t);
            t.soundResumes = t.audioOffset >= 0;
        });
}

std::shared_ptr<NetworkWriter::Take> NetworkWriter::openTake() const
{
    std::lock_guard lock(mutex_);
    return take_;
}

std::int64_t NetworkWriter::stampAt(const Take& take, TakeOrigin::TimePoint now)
{
    const std::optional<TakeOrigin::TimePoint> origin = take.origin.at(now);
    if (!origin || now < *origin)
        return -1;
    return std::chrono::duration_cast<Ticks>(now - *origin).count();
}

void NetworkWriter::post(const std::shared_ptr<Take>& take, std::function<void(Take&)> job)
{
    worker_.post([take, job = std::move(job)] { job(*take); });
}

void NetworkWriter::enqueue(const std::shared_ptr<Take>& take, bool picture, std::function<void(Take&)> job)
{
    // A full queue means the worker is not keeping up: the sample is dropped, not counted.
    std::atomic<int>& pending = picture ? take->pendingPictures : take->pendingAudio;
    if (pending.fetch_add(1) >= (picture ? kMaxPendingPictures : kMaxPendingAudio)) {
        pending.fetch_sub(1);
        return;
    }
    if (!worker_.post([this, take, picture, &pending, job = std::move(job)] {
            // Sound queued past the time to drain goes too: a busy machine's backlog of it, encoded
            // after the pictures had stopped, held the file's end for seconds.
            if (std::chrono::steady_clock::now().time_since_epoch().count() <= take->drainBy.load())
                job(*take);
            else if (picture)
                take->droppedAtStop += 1;
            pending.fetch_sub(1);
            // Nothing more reaches a broken take: its file is finished now, so its count is final
            // while the channel goes on.
            if (take->broken && take->sessionStarted())
                finishMovie(*take);
        }))
        pending.fetch_sub(1);
}

void NetworkWriter::append(const PixelBufferRef& pixels)
{
    std::shared_ptr<Take> take = openTake();
    if (!take || take->passthrough || !pixels)
        return;
    const std::int64_t stamp = stampAt(*take, options_.clock());
    enqueue(take, true, [this, pixels, stamp](Take& t) { writePicture(t, pixels, stamp); });
}

void NetworkWriter::append(const EncodedVideoSample& compressed)
{
    std::shared_ptr<Take> take = openTake();
    if (!take || !take->passthrough || compressed.data.empty())
        return;
    const auto now = options_.clock();
    // A key frame that can begin the file ends the take origin's wait.
    if (compressed.isKeyframe && compressed.format)
        take->origin.fixAtKeyFrame(now);
    const std::int64_t stamp = stampAt(*take, now);
    if (stamp < 0)
        return;
    enqueue(take, true, [this, sample = compressed, stamp](Take& t) { writeSample(t, sample, stamp); });
}

void NetworkWriter::append(const ConstPCMBufferRef& audio)
{
    std::shared_ptr<Take> take = openTake();
    if (!take || !audio || !audio->hasFloatChannels() || audio->frameLength() == 0)
        return;
    // Sound before the origin still gives the file its track's shape.
    const std::int64_t stamp = stampAt(*take, options_.clock());
    enqueue(take, false, [this, audio, stamp](Take& t) { writeAudio(t, audio, stamp); });
}

void NetworkWriter::stop(std::function<void()> finished)
{
    stop(std::move(finished), std::chrono::steady_clock::time_point::max());
}

void NetworkWriter::stop(std::function<void()> finished, std::chrono::steady_clock::time_point drainBy)
{
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(mutex_);
        take = std::move(take_);
    }
    if (!take) {
        if (finished)
            finished();
        return;
    }
    take->drainBy = drainBy.time_since_epoch().count();
    auto finishing = [this, take, finished] {
        finish(*take);
        if (finished)
            finished();
    };
    if (!worker_.post(std::move(finishing)) && finished)
        finished(); // a stopped worker finishes nothing more: nobody waits on it
}

bool NetworkWriter::waitUntilFinished(std::chrono::milliseconds limit)
{
    if (worker_.isCurrent())
        return false;
    std::future<void> done = worker_.submit([] {});
    return done.wait_for(limit) == std::future_status::ready;
}

std::uint64_t NetworkWriter::count() const
{
    std::lock_guard lock(mutex_);
    return lastTake_ ? lastTake_->count.load() : 0;
}

bool NetworkWriter::failed() const
{
    std::lock_guard lock(mutex_);
    return lastTake_ && lastTake_->reported.load();
}

std::uint64_t NetworkWriter::droppedAtStop() const
{
    std::lock_guard lock(mutex_);
    return lastTake_ ? lastTake_->droppedAtStop.load() : 0;
}

std::string NetworkWriter::filePath() const
{
    std::lock_guard lock(mutex_);
    return lastTake_ ? lastTake_->path : std::string();
}

void NetworkWriter::writePicture(Take& take, const PixelBufferRef& pixels, std::int64_t stamp)
{
    const PixelBuffer& picture = *pixels;
    if (take.broken || picture.width() == 0 || picture.height() == 0)
        return;
    if (stamp < 0) {
        // Before the origin: the newest such picture is what the channel shows at the origin.
        take.atOrigin = pixels;
        return;
    }
    if (PixelBufferRef first = std::move(take.atOrigin))
        writePicture(take, first, 0);
    if (!take.video && !openEncodedVideo(take, picture))
        return; // no codec of the ladder could be written: the next picture tries again
    if (stamp <= take.lastStamp)
        return; // two pictures in one tick: the file's time must move forward
    take.lastStamp = stamp;
    if (take.firstPictureStamp < 0)
        take.firstPictureStamp = stamp;
    if (stamp - take.firstPictureStamp >= kSoundWait)
        closeSoundWait(take);
    int result = take.video->encode(picture, stamp, [&take](AVPacket* packet) { return writeVideoPacket(take, packet); });
    if (result < 0)
        return fail(take, WriterError::sentence(kRecordingFailed, result));
    take.count += 1;
}

bool NetworkWriter::openEncodedVideo(Take& take, const PixelBuffer& picture)
{
    for (PalomirCodec codec : codecLadder(take.codec)) {
        if (!options_.encoderAvailable(codec))
            continue;
        VideoSettings settings = videoSettings(codec, picture.width(), picture.height(), take.bitRate);
        WriterFormat format;
        format.width = settings.width;
        format.height = settings.height;
        format.frameDuration = 1;
        format.timeScale = kNominalFramesPerSecond;
        format.encoderThreads = options_.encoderThreads;
        format.stampTimeScale = kTimeScale;
        const auto bitRate = static_cast<std::uint32_t>(std::min<std::int64_t>(settings.averageBitRate, UINT32_MAX));
        take.video = VideoEncoder::open(settings.codec, format, bitRate);
        if (!take.video)
            continue;
        const VideoEncoder& encoder = *take.video;
        if (!writeHeader(take, [&](MovieFile& movie) { return movie.addStream(encoder.context(), settings.codec.tag, kStampBase); })) {
            take.video.reset();
            continue;
        }
        take.videoTag = settings.codec.tag;
        if (codec != take.codec)
            report(kFallbackSentence);
        return true;
    }
    return false;
}

void NetworkWriter::writeSample(Take& take, const EncodedVideoSample& sample, std::int64_t stamp)
{
    if (take.broken || stamp < 0 || !sample.format)
        return;
    if (take.awaitingKeyFrame) {
        // A file begins, and goes on after a new connection, with a picture that decodes on its
        // own: what comes before refers to pictures the file never had.
        if (!sample.isKeyframe)
            return;
        take.awaitingKeyFrame = false;
    }
    if (!take.sessionStarted()) {
        if (!openPassthrough(take, sample.format))
            return fail(take, kStreamRefused);
    }
    if (sample.format->codec != take.format->codec)
        return;
    if (sample.format != take.format) {
        // The camera changed its parameter sets: they go in-band ahead of the next key frame.
        take.format = sample.format;
        take.parameterSetsDue = true;
    }
    // Samples the client hands on in one burst, after a stall, can arrive within one tick. Each is
    // still stored, a tick after the one before: a stored picture left out would spoil every later
    // picture that refers to it.
    stamp = std::max(stamp, take.lastStamp + 1);
    std::vector<std::uint8_t> data;
    if (take.parameterSetsDue && sample.isKeyframe) {
        for (const auto& set : take.format->parameterSets) {
            const auto size = static_cast<std::uint32_t>(set.size());
            for (int shift = 24; shift >= 0; shift -= 8)
                data.push_back(static_cast<std::uint8_t>(size >> shift));
            data.insert(data.end(), set.begin(), set.end());
        }
        take.parameterSetsDue = false;
    }
    data.insert(data.end(), sample.data.begin(), sample.data.end());
    PacketPtr packet = allocPacket();
    if (!packet || data.size() > INT32_MAX || av_new_packet(packet.get(), static_cast<int>(data.size())) < 0)
        return fail(take, kRecordingFailed);
    std::copy(data.begin(), data.end(), packet->data);
    packet->pts = packet->dts = stamp;
    if (sample.isKeyframe)
        packet->flags |= AV_PKT_FLAG_KEY;
    take.lastStamp = stamp;
    int result = writeVideoPacket(take, packet.get());
    if (result < 0)
        return fail(take, WriterError::sentence("The destination volume rejected a write.", result));
    take.count += 1;
}

bool NetworkWriter::openPassthrough(Take& take, const std::shared_ptr<const VideoFormat>& sampleFormat)
{
    const VideoFormat& format = *sampleFormat;
    CodecParametersPtr parameters = allocCodecParameters();
    if (!parameters || format.extradata.empty() || format.extradata.size() > INT32_MAX / 2)
        return false;
    const bool hevc = format.codec == VideoFormat::Codec::hevc;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    parameters->width = format.width;
    parameters->height = format.height;
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(format.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata)
        return false;
    std::copy(format.extradata.begin(), format.extradata.end(), parameters->extradata);
    parameters->extradata_size = static_cast<int>(format.extradata.size());
    const std::uint32_t tag = hevc ? MKTAG('h', 'v', 'c', '1') : MKTAG('a', 'v', 'c', '1');
    if (!writeHeader(take, [&](MovieFile& movie) { return movie.addStream(parameters.get(), tag, kStampBase); }))
        return false;
    take.format = sampleFormat; // the next different format is a change
    return true;
}

bool NetworkWriter::writeHeader(Take& take, const std::function<int(MovieFile&)>& addVideo)
{
    // A rung that failed may have written the start of a header.
    if (::ftruncate(take.fd.get(), 0) != 0 || ::lseek(take.fd.get(), 0, SEEK_SET) != 0)
        return false;
    take.movie = MovieFile::make(UniqueFd(::dup(take.fd.get())));
    if (!take.movie)
        return false;
    take.videoStream = addVideo(*take.movie);
    // Every track is in the header: the sound gets one only when it is known by now.
    take.audio.reset();
    take.audioStream = -1;
    if (take.audioChannels > 0 && take.audioRate >= 1 && take.audioRate <= INT32_MAX)
        take.audio = AudioEncoder::open(true, static_cast<std::uint32_t>(take.audioChannels),
                                        static_cast<std::uint32_t>(take.audioRate));
    if (take.audio)
        take.audioStream = take.movie->addStream(take.audio->context(), 0, take.audio->timeBase());
    if (take.audioStream < 0)
        take.audio.reset();
    if (take.videoStream < 0 || take.movie->writeHeader() < 0) {
        take.movie.reset();
        take.audio.reset();
        return false;
    }
    take.early.clear();
    take.soundMayJoin = !take.passthrough && !take.audio;
    return true;
}

void NetworkWriter::closeSoundWait(Take& take)
{
    take.soundMayJoin = false;
    take.early.clear();
}

bool NetworkWriter::beginAgainWithSound(Take& take)
{
    std::vector<PacketPtr> early = std::move(take.early);
    take.movie.reset(); // unfinished and empty: its header waits for the first fragment
    const VideoEncoder& encoder = *take.video;
    const std::uint32_t tag = take.videoTag;
    if (!writeHeader(take, [&](MovieFile& movie) { return movie.addStream(encoder.context(), tag, kStampBase); }))
        return false;
    take.soundMayJoin = false; // one try: a track the file refused stays refused
    for (const PacketPtr& packet : early)
        if (take.movie->write(packet.get(), take.videoStream, kStampBase) < 0)
            return false;
    return true;
}

void NetworkWriter::writeAudio(Take& take, const ConstPCMBufferRef& buffer, std::int64_t stamp)
{
    const PCMBuffer& audio = *buffer;
    if (take.broken)
        return;
    if (!take.sessionStarted()) {
        // Sound before the session has no place on the file's timeline, but its shape gives the
        // file its audio track.
        if (take.audioChannels == 0) {
            take.audioRate = audio.sampleRate();
            take.audioChannels = audio.channelCount();
        }
        return;
    }
    if (!take.audio && take.soundMayJoin && stamp >= 0 && stamp - take.firstPictureStamp < kSoundWait) {
        // The first sound, soon after the first picture: the file begins again with its track.
        take.audioRate = audio.sampleRate();
        take.audioChannels = audio.channelCount();
        if (!beginAgainWithSound(take))
            return fail(take, kRecordingFailed);
    }
    if (!take.audio || audio.sampleRate() != take.audioRate || audio.channelCount() != take.audioChannels
        || stamp < 0)
        return;
    const std::int64_t arrival = av_rescale_q(stamp, kStampBase, take.audio->timeBase());
    if (take.audioOffset < 0)
        return holdSound(take, buffer, arrival);
    // The first sound of a new connection goes on at its time, with silence over the gap: counted
    // on, it would run ahead of its pictures. Sound of one connection is counted on, so a burst
    // after a late delivery keeps its place.
    if (std::exchange(take.soundResumes, false)) {
        const std::int64_t gap = arrival - (take.audioOffset + take.audio->samplePosition());
        const auto sink = [&take](AVPacket* packet) { return writeAudioPacket(take, packet); };
        if (int result = gap > 0 ? take.audio->silence(gap, sink) : 0; result < 0)
            return fail(take, WriterError::sentence(kRecordingFailed, result));
    }
    encodeSound(take, audio, 0);
}

// A sound that starts late and then catches up in a burst (a busy sender or a thread that ran late)
// would begin its track when its first buffer happened to arrive and run behind its pictures from
// there. Its samples are its own clock: each buffer's arrival less the samples before it says where
// the sound began, and the buffer nearest on time says it best, so the sound's first part is held
// for kSoundSettle of arrivals and placed there.
void NetworkWriter::holdSound(Take& take, const ConstPCMBufferRef& buffer, std::int64_t arrival)
{
    const std::int64_t began = arrival - take.heldSamples;
    if (take.heldSound.empty()) {
        take.firstSoundArrival = arrival;
        take.soundStart = began;
    }
    take.soundStart = std::min(take.soundStart, began);
    take.heldSamples += buffer->frameLength();
    take.heldSound.push_back(buffer);
    if (arrival - take.firstSoundArrival >= av_rescale_q(kSoundSettle, kStampBase, take.audio->timeBase()))
        placeHeldSound(take);
}

// Sound from before the origin is left out, as a buffer that arrives before it is.
void NetworkWriter::placeHeldSound(Take& take)
{
    if (take.heldSound.empty() || take.broken || !take.audio)
        return;
    std::int64_t before = std::max<std::int64_t>(0, -take.soundStart);
    take.audioOffset = std::max<std::int64_t>(0, take.soundStart);
    const std::vector<ConstPCMBufferRef> held = std::exchange(take.heldSound, {});
    take.heldSamples = 0;
    for (const ConstPCMBufferRef& buffer : held) {
        const std::int64_t skipped = std::min<std::int64_t>(before, buffer->frameLength());
        before -= skipped;
        if (skipped < buffer->frameLength() && !encodeSound(take, *buffer, skipped))
            return;
    }
}

bool NetworkWriter::encodeSound(Take& take, const PCMBuffer& audio, std::int64_t from)
{
    std::vector<const float*> planes;
    for (int c = 0; c < audio.channelCount(); ++c)
        planes.push_back(audio.floatChannel(c) + from);
    int result = take.audio->encodePlanar(planes.data(), audio.frameLength() - std::uint32_t(from),
                                          [&take](AVPacket* packet) { return writeAudioPacket(take, packet); });
    if (result < 0)
        fail(take, WriterError::sentence(kRecordingFailed, result));
    return result >= 0;
}

void NetworkWriter::finish(Take& take)
{
    if (take.sessionStarted())
        finishMovie(take);
    else if (!take.finished) {
        // No picture came (or, for a stored stream, no key frame): a movie without one is no
        // recording a player opens, so no file is left, the name is free again, and the channel
        // is told why.
        ::unlink(take.path.c_str());
        report(kNoPictureSentence);
    }
    take.fd.reset();
}

void NetworkWriter::finishMovie(Take& take)
{
    int result = 0;
    placeHeldSound(take); // a take shorter than the time to settle it
    if (!take.broken && take.audio) {
        result = take.audio->flush([&take](AVPacket* packet) { return writeAudioPacket(take, packet); });
    }
    if (!take.broken && take.video && result >= 0) {
        result = take.video->flush([&take](AVPacket* packet) { return writeVideoPacket(take, packet); });
    }
    if (!take.broken && take.heldPicture && result >= 0) {
        take.heldPicture->duration = take.lastDuration; // the last picture lasts as the one before
        result = writeHeldPicture(take);
    }
    // The trailer is written even after a failure: it makes as much of the take readable as the
    // disk allows.
    int finished = take.movie->finish();
    if (result >= 0)
        result = finished;
    if (take.movie->keptNothing()) {
        // Nothing readable is left: the file goes, and the channel is told so once, after the
        // failure itself when that was told during the take.
        ::unlink(take.path.c_str());
        if (take.reported)
            report(MovieFile::kRemovedSentence);
        else
            fail(take,
                 WriterError::sentence("The file could not be finished.", result) + " " + MovieFile::kRemovedSentence);
    } else if (result < 0) {
        fail(take, WriterError::sentence("The file could not be finished.", result));
    }
    // A failed write loses what the muxer still held: the count is what the file kept.
    if (take.broken)
        take.count = std::min<std::uint64_t>(take.count, take.movie->samplesInFile(take.videoStream));
    take.movie.reset();
    take.video.reset();
    take.audio.reset();
    take.finished = true;
}

int NetworkWriter::writeVideoPacket(Take& take, AVPacket* packet)
{
    PacketPtr next(av_packet_clone(packet));
    if (!next)
        return AVERROR(ENOMEM);
    if (next->dts == AV_NOPTS_VALUE)
        next->dts = next->pts;
    int result = 0;
    if (take.heldPicture) {
        // Each picture lasts until the next: a picture after a stall keeps its time, and so does
        // the one that catches up after it.
        take.heldPicture->duration = next->dts - take.heldPicture->dts;
        result = writeHeldPicture(take);
    }
    take.heldPicture = std::move(next);
    return result;
}

int NetworkWriter::writeHeldPicture(Take& take)
{
    PacketPtr packet = std::move(take.heldPicture);
    take.lastDuration = packet->duration;
    if (take.soundMayJoin) {
        PacketPtr copy(take.early.size() < kMaxEarlyPackets ? av_packet_clone(packet.get()) : nullptr);
        if (copy)
            take.early.push_back(std::move(copy));
        else
            closeSoundWait(take);
    }
    return take.movie->write(packet.get(), take.videoStream, kStampBase);
}

int NetworkWriter::writeAudioPacket(Take& take, AVPacket* packet)
{
    packet->pts += take.audioOffset;
    packet->dts += take.audioOffset;
    return take.movie->write(packet, take.audioStream, take.audio->timeBase());
}

void NetworkWriter::fail(Take& take, const std::string& sentence)
{
    take.broken = true;
    if (!take.reported.exchange(true))
        report(sentence);
}

void NetworkWriter::report(const std::string& sentence)
{
    ReportFailure report;
    {
        std::lock_guard lock(mutex_);
        report = reportFailure_;
    }
    if (report)
        report(sentence);
}

} // namespace palomir
