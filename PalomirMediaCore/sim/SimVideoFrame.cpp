/*
 * Answers queries about one captured frame from the description and pixel pointer it was built
 * with. To read pixels a caller asks QueryInterface for the buffer interface, then calls
 * StartAccess, GetBytes and EndAccess in that order. Times are kept in microseconds and converted
 * to the caller's scale on request.
 */
#include "sim/SimVideoFrame.h"

#include "sim/SimTimecode.h"

namespace palomir::sim {

DeckLinkResult SimVideoFrame::QueryInterface(const DeckLinkIID& iid, void** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    *out = nullptr;
    // The cast matters: the buffer interface is the second base and has its own address, which a
    // plain `this` stored through a void pointer would miss. The caller owes a Release.
    if (iid == kIIDVideoBuffer) {
        AddRef();
        *out = static_cast<IDeckLinkVideoBuffer*>(this);
        return kDeckLinkOK;
    }
    return kDeckLinkNoInterface;
}

DeckLinkResult SimVideoFrame::GetTimecode(std::uint32_t format, IDeckLinkTimecode** timecode)
{
    if (!timecode)
        return kDeckLinkInvalidArgument;
    *timecode = nullptr;
    if (format != kTimecodeRP188Any || !description_.hasTimecode)
        return kDeckLinkFail;
    const auto& t = description_.timecode;
    *timecode = new SimTimecode(t[0], t[1], t[2], t[3]);
    return kDeckLinkOK;
}

DeckLinkResult SimVideoFrame::GetHardwareReferenceTimestamp(std::int64_t timeScale, std::int64_t* frameTime,
                                                            std::int64_t* frameDuration)
{
    // Multiplying before dividing keeps the precision, and any fraction left is dropped: 40,000
    // microseconds at scale 25,000 gives 1,000.
    if (!frameTime || !frameDuration || timeScale <= 0)
        return kDeckLinkInvalidArgument;
    *frameTime = description_.referenceMicroseconds * timeScale / 1'000'000;
    *frameDuration = description_.durationMicroseconds * timeScale / 1'000'000;
    return kDeckLinkOK;
}

DeckLinkResult SimVideoFrame::StartAccess(std::uint32_t flags)
{
    if (flags != kBufferAccessRead)
        return kDeckLinkInvalidArgument;
    accessing_ = true;
    return kDeckLinkOK;
}

DeckLinkResult SimVideoFrame::EndAccess(std::uint32_t flags)
{
    // Accesses do not nest: one EndAccess closes the access however often it was started, and a
    // second is refused.
    if (flags != kBufferAccessRead || !accessing_)
        return kDeckLinkInvalidArgument;
    accessing_ = false;
    return kDeckLinkOK;
}

DeckLinkResult SimVideoFrame::GetBytes(void** bytes)
{
    if (!bytes)
        return kDeckLinkInvalidArgument;
    // Pixels are only readable between StartAccess and EndAccess, which grants read access alone:
    // the interface's pointer is not const, the picture behind it is the device's to keep.
    *bytes = accessing_ ? const_cast<std::uint8_t*>(pixels_) : nullptr;
    return accessing_ ? kDeckLinkOK : kDeckLinkFail;
}

} // namespace palomir::sim
