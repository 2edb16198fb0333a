/*
 * Encodes one run of pictures to H.264 on a worker thread and hands each packet to the sessions
 * joined at that moment. Callers put pictures and leave requests into one queue under the lock;
 * the worker takes them in order, so a leave is served only after the pictures queued before it. A
 * caller opens the first codec, and from then on only the worker replaces it. One condition
 * variable serves both directions: it wakes the worker when a job arrives and wakes the threads
 * blocked in a leave.
 */
#include "Live/LiveVideoEncoder.h"

#include "Live/LiveSession.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Support/ThreadName.h"
#include "System/PalomirDiagnostics.h"
#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace palomir {

// What is replaced as a whole when the codec is renewed. The scaler starts empty and is built at
// the first picture.
struct LiveVideoEncoder::Codec {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    ScalerPtr scaler;
    // The cropped source size the scaler was built for, not the full size of the picture.
    int scaledFromWidth = 0;
    int scaledFromHeight = 0;
};

// The thread starts here, so worker_ has to stay the last member declared: run() uses the lock,
// the queue and the flags at once.
LiveVideoEncoder::LiveVideoEncoder() : worker_([this] { run(); }) {}

bool LiveVideoEncoder::isOpen() const
{
    std::lock_guard guard(lock_);
    return codec_ != nullptr;
}

bool LiveVideoEncoder::copyParameters(AVCodecParameters* into) const
{
    std::lock_guard guard(lock_);
    return codec_ && avcodec_parameters_from_context(into, codec_->context.get()) >= 0;
}

LiveVideoEncoder::~LiveVideoEncoder()
{
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. Jobs still queued are abandoned.
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::optional<std::string> LiveVideoEncoder::open(const Settings& settings)
{
    std::lock_guard guard(lock_);
    // settings_ is kept from the first call whatever came of it, so a repeat with equal settings
    // gets that call's result without a second try.
    if (settings_)
        return *settings_ == settings ? openError_ : std::optional<std::string>("The video encoder is already open.");
    settings_ = settings;
    openError_ = openCodec(codec_);
    return openError_;
}

std::optional<std::string> LiveVideoEncoder::openCodec(std::unique_ptr<Codec>& into) const
{
    const Settings& settings = *settings_;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    CodecContextPtr context = codec ? allocCodecContext(codec) : CodecContextPtr {};
    if (!context || settings.width <= 0 || settings.height <= 0 || settings.frameRate <= 0)
        return "The H.264 encoder is not available.";
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Ticks are milliseconds, so the time given to submit becomes the pts unchanged.
    context->time_base = {1, 1000};
    context->framerate = av_d2q(settings.frameRate, 100'000);
    context->bit_rate = settings.bitRate;
    // The interval in pictures: 2 s at 29.97 fps is 59.94, rounded to 60.
    context->gop_size = static_cast<int>(std::lround(settings.keyFrameIntervalSeconds * settings.frameRate));
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Slice threads: frame threads would hold back one frame per thread, a second at 25 fps.
    context->thread_type = FF_THREAD_SLICE;
    // The preset and profile are the wrapper's private options and take effect only when set
    // before avcodec_open2.
    av_opt_set(context->priv_data, "preset", kPreset, 0);
    av_opt_set(context->priv_data, "profile", "high", 0);
    if (int result = avcodec_open2(context.get(), codec, nullptr); result < 0)
        return refused(settings, result);
    auto opened = std::make_unique<Codec>(Codec {std::move(context), allocFrame(), allocPacket(), nullptr, 0, 0});
    if (!opened->frame || !opened->packet)
        return "Out of memory for the video encoder.";
    // av_frame_get_buffer sizes the planes from these three fields, so they come first. The one
    // frame is reused for every picture.
    opened->frame->format = AV_PIX_FMT_YUV420P;
    opened->frame->width = settings.width;
    opened->frame->height = settings.height;
    if (av_frame_get_buffer(opened->frame.get(), 0) < 0)
        return "Out of memory for the video encoder.";
    // Written only on success: after a failure the caller's pointer is as it was, which drainFor
    // relies on.
    into = std::move(opened);
    return std::nullopt;
}

// The operator is told the settings asked for, of which a source on programme changes the frame
// rate; x264 says why in its own lines, which reach the log through FFmpeg's.
std::string LiveVideoEncoder::refused(const Settings& settings, int result)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(result, text, sizeof text);
    PalomirDiagnostics::note("live-video-encoder-refused width=" + std::to_string(settings.width) + " height="
                             + std::to_string(settings.height) + " rate=" + std::to_string(settings.frameRate)
                             + " bit-rate=" + std::to_string(settings.bitRate) + " error=" + std::to_string(result)
                             + " text=\"" + text + "\"");
    char sentence[256];
    std::snprintf(sentence, sizeof sentence, kSettingsRefused, settings.width, settings.height, settings.frameRate,
                  settings.bitRate / 1e6);
    return sentence;
}

void LiveVideoEncoder::join(LiveSession& session)
{
    std::lock_guard guard(lock_);
    sessions_.push_back(&session);
}

void LiveVideoEncoder::leave(const LiveSession& session)
{
    std::unique_lock guard(lock_);
    // Without a codec, or with one already drained, there is nothing left to wait for, so the
    // session goes at once.
    if (!codec_ || drained_) {
        std::erase(sessions_, &session);
        return;
    }
    jobs_.push_back({nullptr, 0, &session});
    // notify_all, as a single wake could go to another thread waiting in leave instead of the
    // worker.
    wake_.notify_all();
    // Waiting releases the lock, which the worker needs to deliver the last packets and erase the
    // session. It also ends on finished_, when the worker no longer serves the job.
    wake_.wait(guard, [&] { return finished_ || std::ranges::find(sessions_, &session) == sessions_.end(); });
}

// Its drain, if still waiting, goes too: nothing may point at a session once it has gone.
void LiveVideoEncoder::forget(const LiveSession& session)
{
    {
        // deliver holds this lock while it hands out a packet, so taking it waits for a sendVideo
        // under way to return.
        std::lock_guard guard(lock_);
        std::erase(sessions_, &session);
        std::erase_if(jobs_, [&](const Job& job) { return job.leaving == &session; });
    }
    wake_.notify_all();
}

// The newest waiting pictures stay, as many as the codec's reordering holds back plus one: the
// stream's last decode time is then that of a picture of its last moments, so what the servers
// recorded lasts as long as the stream did, however few pictures a busy machine had encoded.
std::size_t LiveVideoEncoder::cutShort()
{
    std::lock_guard guard(lock_);
    if (std::exchange(cutShort_, true))
        return 0;
    const auto pictures = std::size_t(std::ranges::count_if(jobs_, [](const Job& job) { return !job.leaving; }));
    // With has_b_frames at 2 and 8 pictures waiting, 3 are kept and the 5 oldest are cut. Without
    // a codec none is kept.
    const auto kept = codec_ ? std::size_t(std::max(codec_->context->has_b_frames, 0)) + 1 : 0;
    const std::size_t cut = pictures > kept ? pictures - kept : 0;
    std::deque<Job> left;
    std::size_t skipped = 0;
    for (Job& job : jobs_) {
        // Leave jobs stay in their place in the queue, because threads are blocked until they are
        // served.
        if (!job.leaving && skipped < cut)
            ++skipped;
        else
            left.push_back(std::move(job));
    }
    jobs_ = std::move(left);
    dropped_ += cut;
    return cut;
}

bool LiveVideoEncoder::submit(PixelBufferRef picture, std::int64_t milliseconds)
{
    {
        std::lock_guard guard(lock_);
        if (!codec_ || drained_ || cutShort_)
            return false;
        // Answers for the same picture as it was answered the first time, so one that was dropped
        // is neither queued late nor counted twice.
        if (lastSubmitted_ && milliseconds <= *lastSubmitted_)
            return lastTaken_;
        lastSubmitted_ = milliseconds;
        // Leave jobs waiting in the queue count towards the limit too.
        lastTaken_ = jobs_.size() < kQueuedPictures;
        if (!lastTaken_) {
            ++dropped_;
            return false;
        }
        jobs_.push_back({std::move(picture), milliseconds, nullptr});
    }
    wake_.notify_all();
    return true;
}

std::uint64_t LiveVideoEncoder::droppedPictures() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

void LiveVideoEncoder::run()
{
    ThreadName::setCurrent("live video");
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return finished_ || !jobs_.empty(); });
            // Tested before the queue is touched, so the destructor waits for the job in hand at
            // most.
            if (finished_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so submit does not wait while a picture is being encoded.
        encode(job);
    }
}

void LiveVideoEncoder::encode(const Job& job)
{
    if (!job.picture) {
        drainFor(job.leaving);
        return;
    }
    // A picture in another format, or one that cannot be converted, is skipped and the stream goes
    // on with the next.
    if (job.picture->format() != PixelBuffer::Format::BGRA || !convert(*job.picture))
        return;
    codec_->frame->pts = job.milliseconds;
    if (avcodec_send_frame(codec_->context.get(), codec_->frame.get()) < 0)
        return;
    // Taking out every ready packet after each picture leaves the codec room to accept the next
    // one.
    deliver();
}

// Every joined session gets what the codec still holds; then `leaving` goes, and the others go on
// with a fresh codec of the same settings, from a key frame. Runs between two pictures, so no
// picture is ever encoded on a codec being replaced.
void LiveVideoEncoder::drainFor(const LiveSession* leaving)
{
    // A null frame starts the flush: the codec gives out what it holds and then accepts no more
    // pictures, hence the fresh codec or drained_ below.
    avcodec_send_frame(codec_->context.get(), nullptr);
    deliver();
    bool others = false;
    {
        std::lock_guard guard(lock_);
        // The pointer is only compared, not followed: the session may have been forgotten since
        // the job was taken.
        std::erase(sessions_, leaving);
        others = !sessions_.empty() && !finished_ && !cutShort_;
    }
    std::unique_ptr<Codec> renewed;
    // Opened outside the lock, so callers are not held up meanwhile. settings_ can be read here
    // because it no longer changes after the first open.
    if (others && openCodec(renewed))
        renewed.reset();
    {
        std::lock_guard guard(lock_);
        // No fresh codec means that nobody stays, that the stream is ending or that the open
        // failed. In each case drained_ makes submit refuse pictures and later leaves return at
        // once.
        if (renewed)
            codec_ = std::move(renewed);
        else
            drained_ = true;
    }
    wake_.notify_all();
}

// Scales to fill the encoded picture and crops what overhangs, keeping the picture's aspect.
bool LiveVideoEncoder::convert(const PixelBuffer& picture)
{
    const int width = static_cast<int>(picture.width());
    const int height = static_cast<int>(picture.height());
    // The larger ratio fills both sides. A 1440×1080 picture for 1920×1080 gives max(1.333, 1), so
    // the crop is 1440×810, starting at row 135.
    const double scale = std::max(static_cast<double>(codec_->context->width) / width,
                                  static_cast<double>(codec_->context->height) / height);
    // The minimum keeps a rounded size from reaching past the picture's edge.
    const int cropWidth = std::min(width, static_cast<int>(std::lround(codec_->context->width / scale)));
    const int cropHeight = std::min(height, static_cast<int>(std::lround(codec_->context->height / scale)));
    if (!codec_->scaler || codec_->scaledFromWidth != cropWidth || codec_->scaledFromHeight != cropHeight) {
        codec_->scaler.reset(sws_getContext(cropWidth, cropHeight, AV_PIX_FMT_BGRA, codec_->context->width, codec_->context->height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        codec_->scaledFromWidth = cropWidth;
        codec_->scaledFromHeight = cropHeight;
    }
    // The codec may still hold a reference to the frame's buffer for a picture it has not
    // finished; writing into it would change that picture.
    if (!codec_->scaler || av_frame_make_writable(codec_->frame.get()) < 0)
        return false;
    // Centres the crop by moving the start pointer, at 4 bytes per BGRA pixel. The stride stays
    // that of the whole row, so nothing is copied first.
    const std::uint8_t* source[] = {picture.row(static_cast<std::uint32_t>((height - cropHeight) / 2))
                                    + static_cast<std::size_t>((width - cropWidth) / 2) * 4};
    const int stride[] = {static_cast<int>(picture.bytesPerRow())};
    sws_scale(codec_->scaler.get(), source, stride, 0, cropHeight, codec_->frame->data, codec_->frame->linesize);
    return true;
}

void LiveVideoEncoder::deliver()
{
    AVPacket* packet = codec_->packet.get();
    // Ends when the codec wants another picture, when a flush is complete, or on an error.
    while (avcodec_receive_packet(codec_->context.get(), packet) == 0) {
        {
            // Taken for each packet rather than for the whole loop, so sessions can join or be
            // forgotten between two packets.
            std::lock_guard guard(lock_);
            for (LiveSession* session : sessions_)
                session->sendVideo(*packet);
        }
        av_packet_unref(packet);
    }
}

} // namespace palomir
