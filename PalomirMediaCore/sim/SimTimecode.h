#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>

namespace palomir::sim {

// An RP188 timecode value, handed out with one reference.
class SimTimecode final : public IDeckLinkTimecode {
public:
    SimTimecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames)
        : parts_{hours, minutes, seconds, frames}
    {
    }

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

    DeckLinkResult GetComponents(std::uint8_t* hours, std::uint8_t* minutes, std::uint8_t* seconds,
                                 std::uint8_t* frames) override
    {
        if (!hours || !minutes || !seconds || !frames)
            return kDeckLinkInvalidArgument;
        *hours = parts_[0];
        *minutes = parts_[1];
        *seconds = parts_[2];
        *frames = parts_[3];
        return kDeckLinkOK;
    }

private:
    ~SimTimecode() override = default;
    std::uint8_t parts_[4];
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
