#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace palomir::sim {

// Interleaved signed 32-bit samples of one frame's span; lives on the stack of the frame thread for
// the length of one callback.
class SimAudioPacket final : public IDeckLinkAudioInputPacket {
public:
    SimAudioPacket(std::vector<std::int32_t>& samples, std::int64_t frames) : samples_(samples), frames_(frames) {}

    DeckLinkResult QueryInterface(const DeckLinkIID&, void** out) override
    {
        if (out)
            *out = nullptr;
        return kDeckLinkNoInterface;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }

    DeckLinkResult GetBytes(void** bytes) override
    {
        if (!bytes)
            return kDeckLinkInvalidArgument;
        *bytes = samples_.data();
        return kDeckLinkOK;
    }
    std::int64_t GetSampleFrameCount() override { return frames_; }

private:
    std::vector<std::int32_t>& samples_;
    std::int64_t frames_;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
