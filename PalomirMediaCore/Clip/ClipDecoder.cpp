#include "Clip/ClipDecoder.h"

#include "System/PalomirDiagnostics.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cerrno>
#include <cmath>
#include <utility>

namespace palomir {

namespace {

// A picture that begins this little after a seek's point is the one at the point: time stamps
// rounded to a time base may land a hair past the time they name.
constexpr double kClipDecoderPointSlack = 0.001;

} // namespace

std::string ClipDecoder::describe(int error)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text {};
    av_strerror(error, text.data(), text.size());
    PalomirDiagnostics::note("clip-unreadable error=" + std::to_string(error) + " text=\"" + text.data() + "\"");
    switch (error) {
    case AVERROR_INVALIDDATA:
        return "it is not a movie Palomir can read, or it is damaged";
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
        return "the file is no longer there; choose it again";
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return "Palomir may not read it; check the file's permissions";
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
        return "its format cannot be played here; convert it to H.264 or ProRes";
    default:
        return "it could not be read; try the file again or convert it";
    }
}

int ClipDecoder::open(const std::string& path, AVMediaType kind, int threads)
{
    AVFormatContext* opened = nullptr;
    // A clip is a local file: nothing it names (a playlist, a reference) may reach the network.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int error = avformat_open_input(&opened, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0)
        return error;
    input_.reset(opened);
    if (int failed = avformat_find_stream_info(input_.get(), nullptr); failed < 0)
        return failed;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(input_.get(), kind, -1, -1, &decoder, 0);
    if (index < 0)
        return index;
    // Only our stream is read: the demuxer skips the others' packets.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        input_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* stream = input_->streams[index];
    codec_ = allocCodecContext(decoder);
    packet_ = allocPacket();
    frame_ = allocFrame();
    ahead_ = allocFrame();
    if (!codec_ || !packet_ || !frame_ || !ahead_)
        return AVERROR(ENOMEM);
    if (int failed = avcodec_parameters_to_context(codec_.get(), stream->codecpar); failed < 0)
        return failed;
    codec_->thread_count = threads;
    codec_->pkt_timebase = stream->time_base;
    if (int failed = avcodec_open2(codec_.get(), decoder, nullptr); failed < 0)
        return failed;
    stream_ = stream;
    return 0;
}

double ClipDecoder::duration() const
{
    if (input_ && input_->duration > 0)
        return static_cast<double>(input_->duration) / AV_TIME_BASE;
    if (stream_ && stream_->duration > 0)
        return static_cast<double>(stream_->duration) * timeBase();
    return 0;
}

const AVCodecParameters* ClipDecoder::parameters() const
{
    return stream_ ? stream_->codecpar : nullptr;
}

double ClipDecoder::timeBase() const
{
    return stream_ ? av_q2d(stream_->time_base) : 0;
}

int ClipDecoder::seek(double seconds)
{
    if (!stream_)
        return 0;
    const double start = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const auto target = static_cast<std::int64_t>(std::llround(start * AV_TIME_BASE));
    if (int error = avformat_seek_file(input_.get(), -1, INT64_MIN, target, target, 0); error < 0) {
        // Past the last key frame some demuxers find none at or before: read from the start then.
        if (int again = avformat_seek_file(input_.get(), -1, INT64_MIN, 0, 0, 0); again < 0)
            return error;
    }
    avcodec_flush_buffers(codec_.get());
    drained_ = false;
    av_frame_unref(ahead_.get());
    aheadHeld_ = false;
    if (codec_->codec_type == AVMEDIA_TYPE_VIDEO)
        pictureFrom_ = start;
    return 0;
}

AVFrame* ClipDecoder::next()
{
    if (!stream_)
        return nullptr;
    if (aheadHeld_) {
        aheadHeld_ = false;
        av_frame_unref(frame_.get());
        av_frame_move_ref(frame_.get(), ahead_.get());
        return frame_.get();
    }
    if (pictureFrom_)
        return pictureAt(*std::exchange(pictureFrom_, std::nullopt));
    return receive(frame_.get()) ? frame_.get() : nullptr;
}

std::optional<double> ClipDecoder::seconds(const AVFrame& frame) const
{
    const std::int64_t stamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    if (stamp == AV_NOPTS_VALUE)
        return std::nullopt;
    return static_cast<double>(stamp) * timeBase();
}

// A picture shows until the next begins, so the one on show at the point is known only once the
// picture after it is read; that one is kept for the next call.
AVFrame* ClipDecoder::pictureAt(double point)
{
    if (!receive(frame_.get()))
        return nullptr;
    auto atOrBefore = [&](const AVFrame& frame) {
        const std::optional<double> at = seconds(frame);
        return at && *at <= point + kClipDecoderPointSlack;
    };
    while (atOrBefore(*frame_) && receive(ahead_.get())) {
        if (!atOrBefore(*ahead_)) {
            aheadHeld_ = true;
            break;
        }
        av_frame_unref(frame_.get());
        av_frame_move_ref(frame_.get(), ahead_.get());
    }
    return frame_.get();
}

bool ClipDecoder::receive(AVFrame* into)
{
    av_frame_unref(into);
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), into);
        if (received >= 0)
            return true;
        if (received != AVERROR(EAGAIN))
            return false;
        if (!feed())
            return false;
    }
}

bool ClipDecoder::feed()
{
    if (drained_)
        return false;
    for (;;) {
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            // End of file or a broken read: hand the decoder its end so it gives up what it holds.
            drained_ = true;
            return avcodec_send_packet(codec_.get(), nullptr) >= 0;
        }
        const bool ours = packet_->stream_index == stream_->index;
        const int sent = ours ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
        av_packet_unref(packet_.get());
        // A damaged packet is skipped, as players do; the stream goes on with the next.
        if (ours && sent != AVERROR(EAGAIN))
            return true;
    }
}

} // namespace palomir
