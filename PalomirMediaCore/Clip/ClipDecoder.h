#pragma once

#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <optional>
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
    // 0 or a negative AVERROR. A picture stream then decodes forward from that key frame: its
    // next frame is the picture on show at `seconds` (the last that begins at or before it, or the
    // first when none does).
    int seek(double seconds);

    // Why a clip cannot be read, in the operator's words, as a clause to follow a colon; FFmpeg's
    // own description of the AVERROR goes to the diagnostics log.
    static std::string describe(int error);
    // The next decoded frame, owned here until the next call; null at the end or on an error.
    AVFrame* next();
    // A frame's presentation time in seconds, none when it carries none.
    std::optional<double> seconds(const AVFrame& frame) const;

private:
    // Decodes the next frame into `into`; false at the end or on an error.
    bool receive(AVFrame* into);
    // Feeds the decoder one packet of our stream; false at the end of the file.
    bool feed();
    // After a seek: passes over the pictures that end at or before the point.
    AVFrame* pictureAt(double point);

    InputFormatPtr input_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;
    // The picture after the one at a seek's point, read to know where that one ends.
    FramePtr ahead_;
    bool aheadHeld_ = false;
    std::optional<double> pictureFrom_; // the latest seek's point, until its picture is read
    bool drained_ = false;
};

} // namespace palomir
