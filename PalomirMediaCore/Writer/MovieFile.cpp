#include "Writer/MovieFile.h"

#include "Writer/MovieHeaderBuilder.h"
#include "Writer/MovieLayoutReader.h"
#include "Writer/MoviePatcher.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace palomir {

namespace {

// Fragments are written whole, so a large buffer turns each into a few big writes.
constexpr int kIoBufferBytes = 256 * 1024;
constexpr const char* kTitleKey = "com.apple.quicktime.title";
// The first header waits for the first fragment, so it can carry edit lists: with them the AAC
// encoder's priming is trimmed instead of shifting every picture off its frame slot. Metadata goes
// in as QuickTime metadata items ('mdta' keys).
constexpr const char* kMovieFlags = "+delay_moov+use_metadata_tags";

int writeAll(void* opaque, std::uint8_t* bytes, int size)
{
    int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence)
{
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

} // namespace

MovieFile::MovieFile(UniqueFd fd) : fd_(std::move(fd)), descriptor_(fd_.get()) {}

std::unique_ptr<MovieFile> MovieFile::make(UniqueFd fd)
{
    std::unique_ptr<MovieFile> file(new MovieFile(std::move(fd)));
    file->format_ = allocOutputFormat("mov", {&file->descriptor_, writeAll, seekTo, kIoBufferBytes});
    if (!file->format_)
        return nullptr;
    file->format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    return file;
}

int MovieFile::addStream(const AVCodecContext* encoder, std::uint32_t tag, AVRational timeBase)
{
    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return -1;
    return describeStream(stream, tag, timeBase);
}

int MovieFile::addStream(const AVCodecParameters* parameters, std::uint32_t tag, AVRational timeBase)
{
    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0)
        return -1;
    return describeStream(stream, tag, timeBase);
}

int MovieFile::describeStream(AVStream* stream, std::uint32_t tag, AVRational timeBase)
{
    stream->codecpar->codec_tag = tag;
    stream->time_base = timeBase;
    held_.resize(std::size_t(stream->index) + 1);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        audioChannels_ = static_cast<std::uint32_t>(stream->codecpar->ch_layout.nb_channels);
    return stream->index;
}

void MovieFile::setTitle(const std::string& title)
{
    av_dict_set(&format_->metadata, kTitleKey, title.c_str(), 0);
}

int MovieFile::writeHeader()
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "frag_duration", std::to_string(kFragmentMicroseconds).c_str(), 0);
    av_dict_set(&options, "movflags", kMovieFlags, 0);
    int result = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    headerWritten_ = result >= 0;
    return result < 0 ? result : 0;
}

int MovieFile::write(AVPacket* packet, int stream, AVRational from)
{
    packet->stream_index = stream;
    av_packet_rescale_ts(packet, from, format_->streams[stream]->time_base);
    PacketPtr& held = held_.at(std::size_t(stream));
    if (held && held->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts > held->dts)
        held->duration = packet->dts - held->dts;
    int result = writeHeld(stream);
    if (!held)
        held.reset(av_packet_alloc());
    if (!held || av_packet_ref(held.get(), packet) < 0) {
        held.reset();
        return result < 0 ? result : AVERROR(ENOMEM);
    }
    return result;
}

int MovieFile::writeHeld(int stream)
{
    PacketPtr& held = held_.at(std::size_t(stream));
    if (!held || !held->data)
        return 0;
    int result = av_write_frame(format_.get(), held.get());
    av_packet_unref(held.get());
    if (result < 0)
        return result;
    // Every packet is flushed, so what the file holds now ends with a whole fragment.
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0)
        wholeEnd_ = st.st_size;
    return 0;
}

int MovieFile::finish()
{
    if (!headerWritten_)
        return AVERROR(EINVAL);
    int result = 0;
    for (std::size_t stream = 0; stream < held_.size() && result >= 0; ++stream)
        result = writeHeld(int(stream));
    const int trailer = av_write_trailer(format_.get());
    if (result >= 0)
        result = trailer;
    avio_flush(format_->pb);
    if (result >= 0 && format_->pb->error < 0)
        result = format_->pb->error;
    if (result >= 0)
        result = finishAsMovie();
    else
        keptNothing_ = !keepWholeFragments();
    if (result >= 0 && ::fdatasync(fd_.get()) != 0)
        result = AVERROR(errno);
    return result < 0 ? result : 0;
}

std::uint64_t MovieFile::samplesInFile(int stream) const
{
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd_.get());
    if (!layout || stream < 0 || std::size_t(stream) >= layout->tracks.size())
        return 0;
    return layout->tracks[std::size_t(stream)].samples.size();
}

bool MovieFile::keepWholeFragments()
{
    // The muxer writes nothing more once a write was refused, so the trailer is lost; the media
    // written up to the last whole fragment is still made a movie, when the disk has room for
    // its header. The failure stands either way. Before the first whole fragment the file holds
    // at most a file type box: no header, nothing to keep.
    if (::ftruncate(fd_.get(), off_t(wholeEnd_)) != 0)
        return true; // what is there stays; it cannot be judged
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd_.get());
    if (!layout)
        return false;
    if (finishAsMovie(*layout) < 0)
        (void)!::ftruncate(fd_.get(), off_t(wholeEnd_)); // a header cut short would end the file in a broken box
    (void)!::fdatasync(fd_.get());
    return true;
}

int MovieFile::finishAsMovie()
{
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd_.get());
    return layout ? finishAsMovie(*layout) : AVERROR_INVALIDDATA;
}

int MovieFile::finishAsMovie(const MovieLayout& layout)
{
    std::optional<std::vector<std::uint8_t>> header = MovieHeaderBuilder::build(layout, audioChannels_);
    if (!header)
        return AVERROR_INVALIDDATA;
    return MoviePatcher::apply(fd_.get(), layout, *header);
}

} // namespace palomir
