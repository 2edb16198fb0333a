// The NDI functions of the flat interface: thin casts onto NDIFinder, NDIReceiver and NDISender over
// the process's one runtime.
#include "PalomirMediaCore.h"

#include "NDI/NDIFinder.h"
#include "NDI/NDILibrary.h"
#include "NDI/NDIReceiver.h"
#include "NDI/NDISender.h"
#include "PixelBuffer/PixelBuffer.h"

using palomir::NDIFinder;
using palomir::NDILibrary;
using palomir::NDIReceiver;
using palomir::NDISender;

namespace {

// The opaque handle is the object's own address under another type, so nothing is looked up or
// allocated here. The overloads go by the handle's type, which keeps a finder from being taken for
// a sender. A null handle stays null, so callers test it before they use the result, except for
// delete, which accepts null.
NDIFinder* cast(PalomirNDIFinder* finder)
{
    return reinterpret_cast<NDIFinder*>(finder);
}

NDIReceiver* cast(PalomirNDIReceiver* receiver)
{
    return reinterpret_cast<NDIReceiver*>(receiver);
}

NDISender* cast(PalomirNDISender* sender)
{
    return reinterpret_cast<NDISender*>(sender);
}

} // namespace

extern "C" {

bool palomirndi_available(void)
{
    // The runtime counts as available once its function table is there. A null table means that it
    // could not be used.
    return NDILibrary::shared().functions() != nullptr;
}

const char* palomirndi_version(void)
{
    return NDILibrary::shared().version();
}

PalomirNDIFinder* palomirndi_finder_create(void)
{
    // release() gives up the unique_ptr's ownership without destroying the finder, so the caller
    // owns it until palomirndi_finder_release. If make returns nothing, the handle is null, which
    // the other finder functions accept.
    return reinterpret_cast<PalomirNDIFinder*>(NDIFinder::make(NDILibrary::shared()).release());
}

void palomirndi_finder_release(PalomirNDIFinder* finder)
{
    delete cast(finder);
}

uint32_t palomirndi_finder_refresh(PalomirNDIFinder* finder)
{
    return finder ? cast(finder)->refresh() : 0;
}

const char* palomirndi_finder_name(PalomirNDIFinder* finder, uint32_t index)
{
    // A null finder gives an empty text, so C callers can read the result without a null test of
    // their own.
    return finder ? cast(finder)->name(index) : "";
}

const char* palomirndi_finder_url(PalomirNDIFinder* finder, uint32_t index)
{
    return finder ? cast(finder)->url(index) : "";
}

PalomirNDIReceiver* palomirndi_receiver_create(const char* sourceName, const char* sourceURL)
{
    return reinterpret_cast<PalomirNDIReceiver*>(
        NDIReceiver::make(NDILibrary::shared(), sourceName, sourceURL).release());
}

void palomirndi_receiver_release(PalomirNDIReceiver* receiver)
{
    delete cast(receiver);
}

PalomirPixelBuffer* palomirndi_receiver_copy_frame(PalomirNDIReceiver* receiver, uint32_t timeoutMilliseconds)
{
    if (!receiver)
        return nullptr;
    // detach() hands the frame's reference to the caller, who gives it back with
    // palomirpb_release. Without it the reference would go with the temporary at the end of this
    // statement.
    return reinterpret_cast<PalomirPixelBuffer*>(cast(receiver)->copyFrame(timeoutMilliseconds).detach());
}

bool palomirndi_receiver_has_audio(PalomirNDIReceiver* receiver)
{
    return receiver && cast(receiver)->hasAudio();
}

int32_t palomirndi_receiver_audio_sample_rate(PalomirNDIReceiver* receiver)
{
    return receiver ? cast(receiver)->audioSampleRate() : 0;
}

int32_t palomirndi_receiver_audio_channels(PalomirNDIReceiver* receiver)
{
    return receiver ? cast(receiver)->audioChannels() : 0;
}

int32_t palomirndi_receiver_audio_frame_count(PalomirNDIReceiver* receiver)
{
    return receiver ? cast(receiver)->audioFrameCount() : 0;
}

bool palomirndi_receiver_copy_audio(PalomirNDIReceiver* receiver, float* destination, size_t capacity)
{
    return receiver && cast(receiver)->copyAudio(destination, capacity);
}

PalomirNDISender* palomirndi_sender_create(const char* sourceName)
{
    return reinterpret_cast<PalomirNDISender*>(NDISender::make(NDILibrary::shared(), sourceName).release());
}

void palomirndi_sender_release(PalomirNDISender* sender)
{
    delete cast(sender);
}

int32_t palomirndi_sender_connections(PalomirNDISender* sender)
{
    return sender ? cast(sender)->connections() : 0;
}

void palomirndi_sender_send_video(PalomirNDISender* sender, PalomirPixelBuffer* buffer)
{
    if (!sender || !buffer)
        return;
    // The buffer is only borrowed for the call: no reference is taken or given up here, so the
    // caller still has its own to release.
    const auto* picture = reinterpret_cast<const palomir::PixelBuffer*>(buffer);
    // A picture of another format is dropped, and as the function returns nothing the caller isn't
    // told. Callers convert to BGRA first.
    if (picture->format() == palomir::PixelBuffer::Format::BGRA)
        cast(sender)->sendVideo(*picture);
}

void palomirndi_sender_send_audio(PalomirNDISender* sender, const float* planar, int32_t sampleRate,
                                  int32_t channels, int32_t samplesPerChannel)
{
    if (sender)
        cast(sender)->sendAudio(planar, sampleRate, channels, samplesPerChannel);
}

} // extern "C"
