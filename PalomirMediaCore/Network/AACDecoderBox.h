#pragma once

#include "Audio/PCMBuffer.h"
#include "Media/AudioMediaDescription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace palomir {

class AACADTSDecoder;
class WorkerPool;

// One RTSP channel's AAC decoder, built lazily: the first frame starts the build on a worker
// (which asks the camera's session for its audio description), and frames are dropped until the
// decoder is there. The decoder then lives as long as the box.
class AACDecoderBox {
public:
    // The RTSP client's audio description, or none when it has none (then 48 kHz stereo).
    using DescriptionSource = std::function<std::optional<RTSP::AudioMediaDescription>()>;

    AACDecoderBox(DescriptionSource source, WorkerPool& worker);
    ~AACDecoderBox();
    AACDecoderBox(const AACDecoderBox&) = delete;
    AACDecoderBox& operator=(const AACDecoderBox&) = delete;

    // The sound of one ADTS frame; none while the decoder is missing or being built, or when the
    // frame does not decode. From one thread at a time (the RTSP client's audio callback).
    PCMBufferRef decode(std::span<const std::uint8_t> frame);
    // Starts the build now, when the session's sound is known, so the first frames are not dropped
    // while it runs. Nothing when the decoder is there or being built.
    void prepare();
    bool hasDecoder() const;

private:
    struct State;
    // Under no lock: posts the build, which publishes the decoder.
    void build();

    std::shared_ptr<State> state_; // shared with a build still under way
    DescriptionSource source_;
    WorkerPool& worker_;
};

} // namespace palomir
