/*
 * Turns the callbacks of a capture stream into one answer that a waiting thread can collect. The
 * callbacks fill the result under the mutex, set detected and then wake the waiters; wait copies
 * the result out under the same mutex. Since detected is never cleared, one object serves one
 * detection, and a wait that begins after it returns at once.
 */
#include "DeckLink/FormatDetector.h"

#include <chrono>

namespace palomir {

bool isInterlaced(std::uint32_t fieldDominance)
{
    return fieldDominance == kFieldLowerFirst || fieldDominance == kFieldUpperFirst;
}

bool FormatDetector::wait(std::uint32_t timeoutMs, Result& out)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex);
    if (!condition.wait_until(lock, deadline, [this] { return detected; }))
        return false;
    out = result;
    return true;
}

DeckLinkResult FormatDetector::VideoInputFormatChanged(std::uint32_t, IDeckLinkDisplayMode* mode, std::uint32_t)
{
    if (!mode)
        return kDeckLinkOK;
    std::int64_t frameDuration = 0, timeScale = 0;
    mode->GetFrameRate(&frameDuration, &timeScale);
    {
        std::lock_guard lock(mutex);
        result.displayMode = mode->GetDisplayMode();
        result.width = mode->GetWidth();
        result.height = mode->GetHeight();
        result.frameDuration = frameDuration;
        result.timeScale = timeScale;
        result.interlaced = isInterlaced(mode->GetFieldDominance());
        // Capture is always 8-bit 4:2:2, whatever the signal carries.
        result.pixelFormat = kFormat8BitYUV;
        detected = true;
    }
    condition.notify_all();
    return kDeckLinkOK;
}

DeckLinkResult FormatDetector::VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket*)
{
    if (!frame || (frame->GetFlags() & kFrameHasNoInputSource))
        return kDeckLinkOK;
    {
        std::lock_guard lock(mutex);
        // A frame knows only its size, so it must not replace a format already learnt, though a
        // later format event may overwrite what a frame gave. After a frame alone, the rate stays
        // 0/0 and the mode keeps its default.
        if (detected)
            return kDeckLinkOK;
        result.width = frame->GetWidth();
        result.height = frame->GetHeight();
        detected = true;
    }
    condition.notify_all();
    return kDeckLinkOK;
}

} // namespace palomir
