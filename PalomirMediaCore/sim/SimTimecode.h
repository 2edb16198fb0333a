/*
 * Holds four timecode parts exactly as given and returns them through a reference-counted
 * interface, without checking their ranges.
 */
#pragma once

#include "DeckLink/DeckLinkObject.h"


namespace palomir::sim {

// An RP188 timecode value, handed out with one reference.
class SimTimecode final : public DeckLinkObject<IDeckLinkTimecode> {
public:
    SimTimecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames)
        : parts_{hours, minutes, seconds, frames}
    {
    }

    DeckLinkResult GetComponents(std::uint8_t* hours, std::uint8_t* minutes, std::uint8_t* seconds,
                                 std::uint8_t* frames) override
    {
        // All four pointers are required, and nothing is written if one is null.
        if (!hours || !minutes || !seconds || !frames)
            return kDeckLinkInvalidArgument;
        *hours = parts_[0];
        *minutes = parts_[1];
        *seconds = parts_[2];
        *frames = parts_[3];
        return kDeckLinkOK;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside; it goes when its
    // references do.
    ~SimTimecode() override = default;
    std::uint8_t parts_[4];
};

} // namespace palomir::sim
