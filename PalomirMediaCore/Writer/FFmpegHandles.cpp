/*
 * Puts the result of each FFmpeg allocation straight into an owning handle, so a null from FFmpeg
 * reaches the caller as an empty handle, and frees format and I/O contexts. An I/O buffer belongs
 * to the factory until avio_alloc_context succeeds, then to the I/O context, whose deleter frees
 * it.
 */
#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <utility>

namespace palomir {

void OutputFormatFree::operator()(AVFormatContext* p) const
{
    // Taken out first because p is gone after the next call, which leaves pb alone. It is null
    // when allocOutputFormat gave up before setting it.
    AVIOContext* io = std::exchange(p->pb, nullptr);
    avformat_free_context(p);
    if (io) {
        // FFmpeg may have replaced the buffer it was given: free the one it holds now.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

void InputFormatFree::operator()(AVFormatContext* p) const
{
    avformat_close_input(&p);
}

void IOContextFree::operator()(AVIOContext* p) const
{
    // avio_context_free releases only the struct, so the buffer goes first, while p can still be
    // read.
    av_freep(&p->buffer);
    avio_context_free(&p);
}

IOContextPtr allocInputIO(void* opaque, int (*read)(void* opaque, std::uint8_t* bytes, int size),
                          std::int64_t (*seek)(void* opaque, std::int64_t offset, int whence), int bufferBytes)
{
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferBytes));
    if (!buffer)
        return nullptr;
    IOContextPtr io(avio_alloc_context(buffer, bufferBytes, 0, opaque, read, nullptr, seek));
    if (!io)
        av_free(buffer);
    return io;
}

CodecContextPtr allocCodecContext(const AVCodec* codec)
{
    return CodecContextPtr(avcodec_alloc_context3(codec));
}

FramePtr allocFrame()
{
    return FramePtr(av_frame_alloc());
}

PacketPtr allocPacket()
{
    return PacketPtr(av_packet_alloc());
}

ScalerPtr makeScaler(int fromWidth, int fromHeight, AVPixelFormat from, int toWidth, int toHeight, AVPixelFormat to,
                     int flags)
{
    return ScalerPtr(
        sws_getContext(fromWidth, fromHeight, from, toWidth, toHeight, to, flags, nullptr, nullptr, nullptr));
}

BufferPoolPtr makeBufferPool(std::size_t bytes)
{
    // A null allocator selects FFmpeg's default one.
    return BufferPoolPtr(av_buffer_pool_init(bytes, nullptr));
}

AudioFifoPtr allocAudioFifo(AVSampleFormat format, int channels, int samples)
{
    return AudioFifoPtr(av_audio_fifo_alloc(format, channels, samples));
}

CodecParametersPtr allocCodecParameters()
{
    return CodecParametersPtr(avcodec_parameters_alloc());
}

OutputFormatPtr allocOutputFormat(const char* muxer, const OutputIO& io)
{
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, muxer, nullptr) < 0)
        return nullptr;
    // Owned from here on, so the early returns below free the context.
    OutputFormatPtr context(made);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(io.bufferBytes)));
    if (!buffer)
        return nullptr;
    context->pb = avio_alloc_context(buffer, io.bufferBytes, 1, io.opaque, nullptr, io.write, io.seek);
    if (!context->pb) {
        // With pb null, OutputFormatFree cannot reach this buffer.
        av_free(buffer);
        return nullptr;
    }
    // Marks pb as the caller's, so FFmpeg does not close it itself.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return context;
}

} // namespace palomir
