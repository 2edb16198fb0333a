/*
 * Checks that allocOutputFormat returns an output context that writes through the given callbacks
 * and can be dropped at whatever stage muxing has reached. FFmpeg's I/O layer calls write and seek
 * with a MemoryFile as the opaque pointer, and the bytes land in a vector the tests can inspect.
 * One test asks for a muxer that does not exist; the other takes a 'mov' context through four
 * endings, from nothing written to a refused write.
 */
#include "Writer/FFmpegHandles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

using namespace palomir;

namespace {

// A file in memory behind an output context's callbacks; it can refuse every write, as a full disk.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    bool refuse = false;

    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        if (file->refuse)
            return AVERROR(EIO);
        // After a seek back, a write replaces bytes in place and keeps the length; a write beyond
        // the end fills the gap with zeros.
        file->bytes.resize(std::max(file->bytes.size(), file->at + std::size_t(size)));
        std::memcpy(file->bytes.data() + file->at, data, std::size_t(size));
        file->at += std::size_t(size);
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        // FFmpeg may add the force flag to whence, so it has to go before the comparisons below.
        whence &= ~AVSEEK_FORCE;
        // A size query is answered without moving the position.
        if (whence == AVSEEK_SIZE)
            return std::int64_t(file->bytes.size());
        std::int64_t base = whence == SEEK_CUR ? std::int64_t(file->at) : whence == SEEK_END ? std::int64_t(file->bytes.size()) : 0;
        if (base + offset < 0)
            return AVERROR(EINVAL);
        file->at = std::size_t(base + offset);
        return std::int64_t(file->at);
    }

    // Hands out this object's own address, so the file must stay where it is and outlive the
    // context.
    OutputIO io() { return {this, write, seek, 4096}; }
};

// One mono PCM stream: enough for the movie muxer to write a header and a trailer.
void addSoundStream(AVFormatContext* context)
{
    AVStream* stream = avformat_new_stream(context, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = 48000;
    stream->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    stream->time_base = AVRational{1, 48000};
}

TEST(OutputFormat, AnUnknownMuxerMakesNothing)
{
    MemoryFile file;
    EXPECT_EQ(allocOutputFormat("no-such-muxer", file.io()), nullptr);
}

// Each take ends differently; the owner frees the context, its I/O context and its buffer on every
// path, which the leak checker of the sanitised build proves.
TEST(OutputFormat, WritesOnlyThroughItsCallbacksAndFreesOnEveryEnding)
{
    enum class Ending { Unwritten, HeaderOnly, Finished, Refused };
    for (Ending ending : {Ending::Unwritten, Ending::HeaderOnly, Ending::Finished, Ending::Refused}) {
        SCOPED_TRACE(int(ending));
        // Declared before the context, so it is destroyed after it on every way out of the loop
        // body.
        MemoryFile file;
        file.refuse = ending == Ending::Refused;
        OutputFormatPtr context = allocOutputFormat("mov", file.io());
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->pb, nullptr);
        EXPECT_TRUE(context->flags & AVFMT_FLAG_CUSTOM_IO);
        addSoundStream(context.get());
        if (ending == Ending::Unwritten)
            continue;
        int header = avformat_write_header(context.get(), nullptr);
        if (ending == Ending::Refused) {
            EXPECT_EQ(header, AVERROR(EIO));
            EXPECT_TRUE(file.bytes.empty());
            continue;
        }
        ASSERT_GE(header, 0);
        if (ending == Ending::HeaderOnly)
            continue;
        EXPECT_EQ(av_write_trailer(context.get()), 0);
        avio_flush(context->pb);
        EXPECT_EQ(context->pb->error, 0);
        ASSERT_GE(file.bytes.size(), 8u);
        // A box starts with a 4-byte size, so its type is in bytes 4 to 7.
        EXPECT_EQ(std::string(file.bytes.begin() + 4, file.bytes.begin() + 8), "ftyp");
    }
}

} // namespace
