/*
 * Turns each incoming buffer into the stereo buffer that the handler receives. A delivery copies
 * the settings once, picks the channel pair, applies the crossfade if asked, then takes one of
 * three gain paths: clips audible, unity or scaled. Scaling and mixing write into fresh copies, so
 * the caller's buffer stays untouched. The peaks absorb exactly what the handler gets; when the
 * gain is silent and no clip is audible, neither sees anything.
 */
#include "Engines/Program/AudioSink.h"

#include "Engines/Program/PeakBox.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palomir {

namespace {

// An empty callable becomes a null pointer, so deliver() needs to test only the pointer before
// calling through it.
template <class Callable>
std::shared_ptr<const Callable> shareIfSet(Callable callable)
{
    return callable ? std::make_shared<const Callable>(std::move(callable)) : nullptr;
}

// Clamps a channel index to what the buffer has. With 1 channel, a wanted 1 gives min(1, 0) = 0,
// so mono feeds both sides; a negative index gives 0.
int pick(int wanted, int channels)
{
    return wanted < 1 ? 0 : std::min(wanted, channels - 1);
}

} // namespace

AudioSink::AudioSink(ProgramSourceAudio& sources) : sources_(sources) {}

void AudioSink::setHandler(Handler handler)
{
    // Allocated before the lock is taken, so a delivery waiting for the settings isn't held up by
    // it.
    auto shared = shareIfSet(std::move(handler));
    std::lock_guard guard(lock_);
    settings_.handler = std::move(shared);
}

void AudioSink::setGain(float gain)
{
    std::lock_guard guard(lock_);
    settings_.gain = gain;
}

void AudioSink::setChannels(int left, int right)
{
    std::lock_guard guard(lock_);
    settings_.leftChannel = left;
    settings_.rightChannel = right;
}

std::pair<int, int> AudioSink::channels() const
{
    std::lock_guard guard(lock_);
    return {settings_.leftChannel, settings_.rightChannel};
}

void AudioSink::setExtras(ExtrasAudible audible, MixExtras mix)
{
    auto sharedAudible = shareIfSet(std::move(audible));
    auto sharedMix = shareIfSet(std::move(mix));
    std::lock_guard guard(lock_);
    settings_.extrasAudible = std::move(sharedAudible);
    settings_.mixExtras = std::move(sharedMix);
}

AudioSink::Settings AudioSink::settings() const
{
    std::lock_guard guard(lock_);
    return settings_;
}

void AudioSink::deliver(const ConstPCMBufferRef& buffer, const AudioTime& time, PeakBox& peaks,
                        bool applySourceCrossfade)
{
    // One snapshot serves the whole delivery: a setter called meanwhile takes effect with the next
    // buffer.
    const Settings settings = this->settings();
    if (!settings.handler)
        return;
    const ConstPCMBufferRef stereo = extractStereo(buffer, settings.leftChannel, settings.rightChannel);
    if (!stereo)
        return;
    const ConstPCMBufferRef mixed = applySourceCrossfade ? crossfaded(stereo) : stereo;
    const bool clipsAudible = settings.extrasAudible && settings.mixExtras && (*settings.extrasAudible)();
    // Tested before the gain, so clips still sound when the programme gain is 0: scaled() then
    // gives a silent buffer to add them to. The copy is made even at unity gain, because the clips
    // are mixed in place.
    if (clipsAudible) {
        // Clips come after the programme gain, each at its own.
        const PCMBufferRef out = scaled(*mixed, settings.gain);
        if (!out)
            return;
        (*settings.mixExtras)(*out);
        peaks.absorb(*out);
        (*settings.handler)(out, time);
    } else if (settings.gain >= kUnityGain) {
        peaks.absorb(*mixed);
        (*settings.handler)(mixed, time);
    } else if (settings.gain > kSilentGain) {
        ConstPCMBufferRef out = scaled(*mixed, settings.gain);
        if (!out)
            out = mixed;
        peaks.absorb(*out);
        (*settings.handler)(out, time);
    }
}

ConstPCMBufferRef AudioSink::crossfaded(const ConstPCMBufferRef& stereo)
{
    const ProgramSourceAudio::Crossfade crossfade = sources_.crossfade();
    if (!crossfade.crossfading)
        return stereo;
    // The outgoing sound gets the cosine of the angle: factor 1 at angle 0, about 0.707 at a
    // quarter of pi. The incoming source is then mixed into this copy.
    const PCMBufferRef mixed =
        scaled(*stereo, static_cast<float>(std::cos(ProgramSourceAudio::crossfadeAngle(crossfade))));
    if (!mixed)
        return stereo;
    sources_.mixIncoming(*mixed);
    return mixed;
}

ConstPCMBufferRef AudioSink::extractStereo(const ConstPCMBufferRef& buffer, int left, int right)
{
    if (!buffer || !buffer->hasFloatChannels())
        return nullptr;
    const int channels = buffer->channelCount();
    if (channels == 2 && left == 0 && right == 1)
        return buffer;
    const PCMBufferRef stereo = PCMBuffer::makeFloat(buffer->sampleRate(), 2, buffer->frameCapacity());
    if (!stereo)
        return nullptr;
    stereo->setFrameLength(buffer->frameLength());
    // Bytes for one channel, since the channels are planar: 1024 frames take 4096 bytes with a
    // 4-byte float.
    const std::size_t bytes = sizeof(float) * buffer->frameLength();
    std::memcpy(stereo->floatChannel(0), buffer->floatChannel(pick(left, channels)), bytes);
    std::memcpy(stereo->floatChannel(1), buffer->floatChannel(pick(right, channels)), bytes);
    return stereo;
}

PCMBufferRef AudioSink::scaled(const PCMBuffer& buffer, float factor)
{
    if (!buffer.hasFloatChannels())
        return nullptr;
    const PCMBufferRef copy = PCMBuffer::makeFloat(buffer.sampleRate(), buffer.channelCount(), buffer.frameCapacity());
    if (!copy)
        return nullptr;
    copy->setFrameLength(buffer.frameLength());
    for (int c = 0; c < buffer.channelCount(); ++c) {
        const float* from = buffer.floatChannel(c);
        float* to = copy->floatChannel(c);
        for (std::uint32_t i = 0; i < buffer.frameLength(); ++i)
            to[i] = from[i] * factor;
    }
    return copy;
}

} // namespace palomir
