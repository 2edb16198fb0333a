#pragma once

#include "Decoder/VideoSampleDecoder.h"
#include "Media/EncodedVideoSample.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace palomir {

// A network channel's newest picture, how many came, and its raster ("1280×720"). Receive threads
// put pictures; an RTSP channel decodes its compressed samples here, with one decoder per stream
// format. The main thread reads.
class FrameBox {
public:
    void put(PixelBufferRef picture);
    // Decodes a sample and puts its picture before returning; a sample without a format is ignored.
    void decode(const EncodedVideoSample& sample);

    PixelBufferRef latest() const;
    std::uint64_t count() const;
    std::optional<std::string> raster() const;
    // Decoders made for the samples so far (a new one per stream format).
    std::uint64_t decodersMade() const;

private:
    mutable std::mutex mutex_;
    PixelBufferRef latest_;
    std::uint64_t count_ = 0;
    std::optional<std::string> raster_;
    // Held only while decoding, never together with mutex_.
    mutable std::mutex decoderMutex_;
    VideoSampleDecoder decoder_;
};

} // namespace palomir
