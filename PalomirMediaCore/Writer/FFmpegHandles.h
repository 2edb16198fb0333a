#pragma once

// Owning handles for the FFmpeg objects the writer uses: each is made by its factory and freed by
// its own FFmpeg function, once, on every path.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct AVFormatContext;
struct AVIOContext;

namespace palomir {

struct CodecContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
struct CodecParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
// An output context that writes through our own I/O context: frees that context and its buffer
// too, which FFmpeg leaves to the caller for custom I/O.
struct OutputFormatFree {
    void operator()(AVFormatContext* p) const;
};
// A context opened for reading a file (avformat_open_input).
struct InputFormatFree {
    void operator()(AVFormatContext* p) const;
};
// Our own I/O context and the buffer FFmpeg holds in it now; an input reading through it is
// freed first.
struct IOContextFree {
    void operator()(AVIOContext* p) const;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatFree>;
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextFree>;

// Each is empty when FFmpeg cannot make the object.
CodecContextPtr allocCodecContext(const AVCodec* codec);
FramePtr allocFrame();
PacketPtr allocPacket();
// Converts whole pictures of one size and pixel format to another size and format.
ScalerPtr makeScaler(int fromWidth, int fromHeight, AVPixelFormat from, int toWidth, int toHeight, AVPixelFormat to,
                     int flags);
BufferPoolPtr makeBufferPool(std::size_t bytes);
AudioFifoPtr allocAudioFifo(AVSampleFormat format, int channels, int samples);
CodecParametersPtr allocCodecParameters();

// What an output context calls to write and to seek; `opaque` is handed to both.
struct OutputIO {
    void* opaque;
    int (*write)(void* opaque, std::uint8_t* bytes, int size);
    std::int64_t (*seek)(void* opaque, std::int64_t offset, int whence);
    int bufferBytes;
};

// An output context of the named muxer that writes only through `io`; empty for an unknown muxer.
OutputFormatPtr allocOutputFormat(const char* muxer, const OutputIO& io);

// A read-only I/O context over `read` and `seek` (either may be null) with a buffer of `bufferBytes`;
// empty when FFmpeg cannot make it.
IOContextPtr allocInputIO(void* opaque, int (*read)(void* opaque, std::uint8_t* bytes, int size),
                          std::int64_t (*seek)(void* opaque, std::int64_t offset, int whence), int bufferBytes);

// Where an encoder hands each packet it produces; returns 0 or a negative AVERROR.
using PacketSink = std::function<int(AVPacket*)>;

} // namespace palomir
