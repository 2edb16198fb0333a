#pragma once

#include "DeckLink/DeckLinkObject.h"
#include "sim/SimModes.h"


namespace palomir::sim {

// A display mode's description, handed out with one reference.
class SimDisplayMode final : public DeckLinkObject<IDeckLinkDisplayMode> {
public:
    explicit SimDisplayMode(const SimMode& mode) : mode_(mode) {}

    std::uint32_t GetDisplayMode() override { return mode_.code; }
    std::int64_t GetWidth() override { return mode_.width; }
    std::int64_t GetHeight() override { return mode_.height; }
    DeckLinkResult GetFrameRate(std::int64_t* frameDuration, std::int64_t* timeScale) override
    {
        if (!frameDuration || !timeScale)
            return kDeckLinkInvalidArgument;
        *frameDuration = mode_.frameDuration;
        *timeScale = mode_.timeScale;
        return kDeckLinkOK;
    }
    std::uint32_t GetFieldDominance() override { return mode_.fieldDominance; }

private:
    ~SimDisplayMode() override = default;
    SimMode mode_;
};

} // namespace palomir::sim
