#pragma once

#include "DeckLink/DeckLinkObject.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace palomir {

// Listens to a short detection stream and records the first format it learns: from a format-change
// event (mode, size and rate) or, for a signal already in the requested mode, from the first frame
// with a signal (size only). Deleted when its last reference goes.
class FormatDetector final : public DeckLinkObject<IDeckLinkInputCallback> {
public:
    struct Result {
        std::uint32_t displayMode = kModeHD1080p2997;
        std::uint32_t pixelFormat = kFormat8BitYUV;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t frameDuration = 0;
        std::int64_t timeScale = 0;
        bool interlaced = false;
    };

    FormatDetector() = default;

    // Waits until a format is known or `timeoutMs` passes; the format, or false.
    bool wait(std::uint32_t timeoutMs, Result& result);

    DeckLinkResult VideoInputFormatChanged(std::uint32_t events, IDeckLinkDisplayMode* mode,
                                           std::uint32_t signalFlags) override;
    DeckLinkResult VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio) override;

private:
    ~FormatDetector() override = default;

    std::mutex mutex;
    std::condition_variable condition;
    bool detected = false;
    Result result;
};

// Field dominance lower or upper first: the mode is interlaced.
bool isInterlaced(std::uint32_t fieldDominance);

} // namespace palomir
