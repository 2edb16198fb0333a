#pragma once

#include "Media/EncodedVideoSample.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>

namespace palomir {

// Decodes an RTSP camera's compressed samples (H.264 or H.265, avcC/hvcC extradata, 4-byte length
// prefixes) into 32-bit BGRA pictures from a pool. Synchronous: a unit's picture comes back from
// the call that fed it wherever the stream does not reorder, so a caller can show it at once. A
// sample of another format than the last makes a new decoder. One caller at a time.
class VideoSampleDecoder {
public:
    static constexpr std::uint32_t kIdlePictures = 3;

    // `threads`: slice threads of the decoder (0: one per core); never frame threads, which would
    // hold pictures back.
    explicit VideoSampleDecoder(int threads = 0);
    ~VideoSampleDecoder();
    VideoSampleDecoder(const VideoSampleDecoder&) = delete;
    VideoSampleDecoder& operator=(const VideoSampleDecoder&) = delete;

    // The picture the unit completes; none for a sample without a format, a format no decoder
    // opens (the next sample tries again), a unit that does not decode or one the decoder holds.
    PixelBufferRef decode(const EncodedVideoSample& sample);

    // Decoders made so far: one per format change.
    std::uint64_t decodersMade() const { return decodersMade_; }

private:
    struct State;

    bool prepare(const std::shared_ptr<const VideoFormat>& format);

    int threads_;
    std::unique_ptr<State> state_;
    std::uint64_t decodersMade_ = 0;
};

} // namespace palomir
