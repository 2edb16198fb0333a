#pragma once

#include "Writer/FFmpegHandles.h"
#include "Writer/WriterCodec.h"
#include "Writer/WriterFormat.h"

#include <cstdint>
#include <memory>

namespace palomir {

class PixelBuffer;

// Turns pictures ('2vuy' or BGRA) into packets of one recording codec: converts each picture to the
// encoder's format and size and stamps it in frames of the signal (time base
// frameDuration/timeScale), or in the format's stamp time scale.
class VideoEncoder {
public:
    // x264 and x265 presets that hold real time for several 1080p channels on one machine.
    static constexpr const char* kH264Preset = "veryfast";
    static constexpr const char* kHEVCPreset = "ultrafast";

    // None when this machine cannot encode the codec at this format.
    static std::unique_ptr<VideoEncoder> open(const WriterCodec& codec, const WriterFormat& format,
                                              std::uint32_t bitRate);

    const AVCodecContext* context() const { return context_.get(); }
    AVRational timeBase() const { return context_->time_base; }

    // Each returns 0 or a negative AVERROR; a sink failure is passed on as it came.
    int encode(const PixelBuffer& picture, std::int64_t frame, const PacketSink& sink);
    int flush(const PacketSink& sink);

private:
    VideoEncoder() = default;
    int drain(const PacketSink& sink);
    bool prepareScaler(const PixelBuffer& picture);
    // '2vuy' at the encoder's size into 10-bit 4:2:2 (every ProRes 422 take) needs no scaler.
    bool unpacksDirectly(const PixelBuffer& picture) const;
    void convert(const PixelBuffer& picture, AVFrame& converted);

    CodecContextPtr context_;
    ScalerPtr scaler_; // from the size and format of the last picture
    std::uint32_t scalerWidth_ = 0;
    std::uint32_t scalerHeight_ = 0;
    AVPixelFormat scalerSource_ = AV_PIX_FMT_NONE;
    BufferPoolPtr pictures_; // converted pictures: the encoder may hold several at once
    int pictureBytes_ = 0;
    PacketPtr packet_;
    bool interlaced_ = false;
};

} // namespace palomir
