#pragma once

#include "DeckLink/DeckLinkAPI.h"
#include "sim/SimModes.h"

#include <atomic>

namespace palomir::sim {

// A display mode's description, handed out with one reference.
class SimDisplayMode final : public IDeckLinkDisplayMode {
public:
    explicit SimDisplayMode(const SimMode& mode) : mode_(mode) {}

    DeckLinkResult QueryInterface(const DeckLinkIID&, void** out) override
    {
        if (out)
            *out = nullptr;
        return kDeckLinkNoInterface;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        std::uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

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
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
