/*
 * Presents one frame through two interfaces, copying its description but only borrowing its
 * pixels. The reference count is there to satisfy the interface and does not decide when the
 * object dies.
 */
#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace palomir::sim {

// One captured frame, valid for the length of one callback: its pixels live in the frame thread's
// buffer. The frame is its own video buffer interface.
class SimVideoFrame final : public IDeckLinkVideoInputFrame, public IDeckLinkVideoBuffer {
public:
    // Filled in by the frame's maker before construction and not changed afterwards.
    struct Description {
        std::uint32_t flags = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t rowBytes = 0;
        std::int64_t referenceMicroseconds = 0;
        std::int64_t durationMicroseconds = 0;
        bool hasTimecode = false;
        // Hours, minutes, seconds and frames in that order, read only when hasTimecode is set.
        std::uint8_t timecode[4] = {};
    };

    SimVideoFrame(const Description& description, const std::uint8_t* pixels)
        : description_(description), pixels_(pixels)
    {
    }

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refs_; }
    // Reaching zero frees nothing. The maker owns the frame and must keep it and its pixels alive
    // while a client uses them.
    std::uint32_t Release() override { return --refs_; }

    std::uint32_t GetFlags() override { return description_.flags; }
    std::int64_t GetWidth() override { return description_.width; }
    std::int64_t GetHeight() override { return description_.height; }
    std::int64_t GetRowBytes() override { return description_.rowBytes; }
    DeckLinkResult GetTimecode(std::uint32_t format, IDeckLinkTimecode** timecode) override;
    DeckLinkResult GetHardwareReferenceTimestamp(std::int64_t timeScale, std::int64_t* frameTime,
                                                 std::int64_t* frameDuration) override;

    DeckLinkResult StartAccess(std::uint32_t flags) override;
    DeckLinkResult EndAccess(std::uint32_t flags) override;
    DeckLinkResult GetBytes(void** bytes) override;

private:
    Description description_;
    // Borrowed and never freed here.
    const std::uint8_t* pixels_;
    // A plain flag, unlike the atomic count, so access calls must come from one thread at a time.
    bool accessing_ = false;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
