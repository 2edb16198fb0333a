/*
 * Fills a runtime record for each picture or block of sound and hands it to the NDI runtime in one
 * call. The object owns the runtime instance that make obtained and gives it back on destruction,
 * so the library it refers to must outlive it. Records live on the stack and nothing is kept
 * between sends.
 */
#include "NDI/NDISender.h"

#include "NDI/NDILibrary.h"
#include "PixelBuffer/PixelBuffer.h"

namespace palomir {

namespace {

constexpr std::int32_t kAnnouncedRateNumerator = 30000;
constexpr std::int32_t kAnnouncedRateDenominator = 1000;

} // namespace

std::unique_ptr<NDISender> NDISender::make(NDILibrary& library, const char* name)
{
    if (!name || !*name)
        return nullptr;
    const auto* f = library.functions();
    if (!f)
        return nullptr;
    // The null is the groups field; the two false values are clockVideo and clockAudio.
    const ndi::SenderSettings settings {name, nullptr, false, false};
    void* instance = f->sendCreate(&settings);
    if (!instance)
        return nullptr;
    return std::unique_ptr<NDISender>(new NDISender(library, instance));
}

NDISender::~NDISender()
{
    // Relies on functions() still giving the table that make found, as do the send methods, which
    // don't test it again.
    library_.functions()->sendDestroy(instance_);
}

void NDISender::sendVideo(const PixelBuffer& buffer)
{
    ndi::VideoFrame frame {};
    frame.width = static_cast<std::int32_t>(buffer.width());
    frame.height = static_cast<std::int32_t>(buffer.height());
    frame.fourCC = ndi::kFourCCBGRA;
    frame.frameRateNumerator = kAnnouncedRateNumerator;
    frame.frameRateDenominator = kAnnouncedRateDenominator;
    // 1920 by 1080 gives about 1.78; a height below 1 gives 0 instead of a division by zero.
    frame.pictureAspectRatio = frame.height < 1 ? 0.0f : float(frame.width) / float(frame.height);
    frame.frameFormat = ndi::kProgressive;
    frame.timecode = ndi::kSynthesiseTimecode;
    // The runtime only reads the pixels during the call.
    frame.data = const_cast<std::uint8_t*>(buffer.data());
    frame.lineStride = static_cast<std::int32_t>(buffer.bytesPerRow());
    library_.functions()->sendVideo(instance_, &frame);
}

void NDISender::sendAudio(const float* planar, std::int32_t sampleRate, std::int32_t channels,
                          std::int32_t samples)
{
    // The upper bound keeps the byte stride below within 32 bits: at most 536,870,911 samples of
    // four bytes.
    if (!planar || channels < 1 || samples < 1 || samples > INT32_MAX / std::int32_t(sizeof(float)))
        return;
    ndi::AudioFrame frame {};
    frame.sampleRate = sampleRate;
    frame.channels = channels;
    frame.samples = samples;
    frame.timecode = ndi::kSynthesiseTimecode;
    frame.data = const_cast<float*>(planar);
    // In bytes, not samples: 1024 samples put the planes 4096 bytes apart.
    frame.channelStride = samples * static_cast<std::int32_t>(sizeof(float));
    library_.functions()->sendAudio(instance_, &frame);
}

std::int32_t NDISender::connections() const
{
    return library_.functions()->sendGetConnections(instance_, 0);
}

} // namespace palomir
