#pragma once

#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <string>

struct AVStream;

namespace palomir {

// One stream of a movie file, demuxed and decoded on its own: a clip's picture and its sound each
// read through one, so neither waits on packets of the other nor queues them up while only the
// other is read.
class ClipDecoder {
public:
    // Opens the file's best stream of the kind with its decoder (`threads` 0: FFmpeg's choice);
    // 0 or a negative AVERROR (AVERROR_STREAM_NOT_FOUND when the file has no such stream).
    int open(const std::string& path, AVMediaType kind, int threads);
    bool isOpen() const { return stream_ != nullptr; }

    // Seconds of the whole file (the container's duration, else the stream's), 0 when unknown.
    double duration() const;
    const AVCodecParameters* parameters() const;
    // The stream's time base in seconds.
    double timeBase() const;

    // Repositions to the key frame at or before `seconds` and forgets what the decoder held;
    // 0 or a negative AVERROR.
    int seek(double seconds);

    // FFmpeg's own description of an AVERROR.
    static std::string describe(int error);
    // The next decoded frame, owned here until the next call; null at the end or on an error.
    AVFrame* next();

private:
    // Feeds the decoder one packet of our stream; false at the end of the file.
    bool feed();

    InputFormatPtr input_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    bool drained_ = false;
};

} // namespace palomir
