#pragma once

#include "DeckLink/DeckLinkObject.h"
#include "sim/SimModes.h"


namespace palomir::sim {

// A display mode's description, handed out with one reference.
class SimDisplayMode final : public DeckLinkObject<IDeckLinkDisplayMode> {
public:
    // Without a known rate the mode answers a frame duration and time scale of 0.
    SimDisplayMode(const SimMode& mode, bool rateKnown) : mode_(mode), rateKnown_(rateKnown) {}

    std::uint32_t GetDisplayMode() override { return mode_.code; }
    std::int64_t GetWidth() override { return mode_.width; }
    std::int64_t GetHeight() override { return mode_.height; }
    DeckLinkResult GetFrameRate(std::int64_t* frameDuration, std::int64_t* timeScale) override
    {
        if (!frameDuration || !timeScale)
            return kDeckLinkInvalidArgument;
        *frameDuration = rateKnown_ ? mode_.frameDuration : 0;
        *timeScale = rateKnown_ ? mode_.timeScale : 0;
        return kDeckLinkOK;
    }
    std::uint32_t GetFieldDominance() override { return mode_.fieldDominance; }

private:
    ~SimDisplayMode() override = default;
    SimMode mode_;
    bool rateKnown_;
};

} // namespace palomir::sim
