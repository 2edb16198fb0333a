/*
 * Hands frames to a decoder that a worker builds once, on the first frame or on prepare, whichever
 * comes first. The mutex guards the decoder pointer and the building flag, which together ensure
 * that one build at most is under way. State is shared with the posted job, so the job can finish
 * after the box has gone.
 */
#include "Network/AACDecoderBox.h"

#include "Network/AACADTSDecoder.h"
#include "Support/WorkerPool.h"

#include <mutex>

namespace palomir {

// Once set, decoder is not replaced: a build starts only while it is null and isBuilding is false.
struct AACDecoderBox::State {
    mutable std::mutex mutex;
    std::shared_ptr<AACADTSDecoder> decoder;
    bool isBuilding = false;
};

AACDecoderBox::AACDecoderBox(DescriptionSource source, WorkerPool& worker)
    : state_(std::make_shared<State>()), source_(std::move(source)), worker_(worker)
{
}

AACDecoderBox::~AACDecoderBox() = default;

PCMBufferRef AACDecoderBox::decode(std::span<const std::uint8_t> frame)
{
    std::shared_ptr<AACADTSDecoder> decoder;
    {
        // The lock covers just the pointer copy and the claim on the build; decoding runs outside
        // it, so hasDecoder doesn't wait for a frame.
        std::lock_guard lock(state_->mutex);
        decoder = state_->decoder;
        if (!decoder) {
            if (state_->isBuilding)
                return nullptr;
            state_->isBuilding = true;
        }
    }
    if (decoder)
        return decoder->decode(frame);
    build(); // this frame is dropped; the build publishes the decoder for the frames after it
    return nullptr;
}

void AACDecoderBox::prepare()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->decoder || state_->isBuilding)
            return;
        state_->isBuilding = true;
    }
    build();
}

void AACDecoderBox::build()
{
    // Captures copies of the state pointer and the source, not this, because the box may be
    // destroyed before the job runs.
    auto build = [state = state_, source = source_] {
        std::optional<RTSP::AudioMediaDescription> description = source ? source() : std::nullopt;
        auto made = description ? std::make_shared<AACADTSDecoder>(double(description->clockRate), description->channelCount)
                                : std::make_shared<AACADTSDecoder>(AACADTSDecoder::kFallbackSampleRate,
                                                                   AACADTSDecoder::kFallbackChannels);
        // Taken after the source has answered and the decoder is made, so a slow answer holds up
        // no caller.
        std::lock_guard lock(state->mutex);
        state->decoder = std::move(made);
        state->isBuilding = false;
    };
    if (!worker_.post(build)) {
        std::lock_guard lock(state_->mutex);
        state_->isBuilding = false; // a later frame asks again
    }
}

bool AACDecoderBox::hasDecoder() const
{
    std::lock_guard lock(state_->mutex);
    return state_->decoder != nullptr;
}

} // namespace palomir
