#include "Engines/Program/ProgramSourceAudio.h"

#include "Engines/Program/SoftClip.h"
#include "Engines/Program/SyntheticAudioDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace palomir {

// A source's converter, kept across its buffers so resampling runs continuously. Its own lock
// serialises conversions (they run outside the lanes' lock) and is never held with another.
struct ProgramSourceAudio::Converter {
    std::mutex lock;
    std::unique_ptr<AudioResampler> resampler;
};

namespace {

// Everything sized from a buffer is sized from these fields, so a rate of 0 or 1 from a camera's
// description, or an absurd channel count or length, is dropped before anything is allocated.
bool isSane(const PCMBuffer& buffer)
{
    const double rate = buffer.sampleRate();
    return std::isfinite(rate) && rate >= ProgramSourceAudio::kMinSourceRate
        && rate <= ProgramSourceAudio::kMaxSourceRate && buffer.channelCount() >= 1
        && buffer.channelCount() <= ProgramSourceAudio::kMaxSourceChannels && buffer.frameLength() <= rate;
}

bool isLaneShaped(const PCMBuffer& buffer)
{
    return buffer.sampleRate() == ProgramSourceAudio::kLaneRate && buffer.hasFloatChannels()
        && buffer.channelCount() <= ProgramSourceAudio::kLaneChannels;
}

PCMBufferRef copy(const PCMBuffer& buffer)
{
    auto copied = PCMBuffer::makeFloat(buffer.sampleRate(), buffer.channelCount(), buffer.frameLength());
    if (!copied)
        return nullptr;
    copied->setFrameLength(buffer.frameLength());
    for (int c = 0; c < buffer.channelCount(); ++c)
        std::memcpy(copied->floatChannel(c), buffer.floatChannel(c), sizeof(float) * buffer.frameLength());
    return copied;
}

} // namespace

ProgramSourceAudio& ProgramSourceAudio::shared()
{
    static ProgramSourceAudio instance;
    return instance;
}

AudioResampler::Format ProgramSourceAudio::outputFormat()
{
    return {kLaneRate, kLaneChannels, PCMFormat::float32, false};
}

double ProgramSourceAudio::crossfadeAngle(const Crossfade& crossfade)
{
    if (!crossfade.crossfading || !(crossfade.progress > 0))
        return 0;
    return std::min(crossfade.progress, 1.0) * std::numbers::pi / 2;
}

ProgramSourceAudio::ProgramSourceAudio(std::function<std::uint64_t()> now) : now_(std::move(now)) {}
ProgramSourceAudio::~ProgramSourceAudio() = default;

void ProgramSourceAudio::Lane::take(std::optional<SourceKey> newKey)
{
    key = newKey;
    queue.clear();
    newestArrival = 0;
    mixOrigin.reset();
    mixedFrames = 0;
}

// The mix is due where the lane's earlier mixes put it: a driver that woke late and mixes its due
// buffers back to back still wants the sound of their times, which the queue holds. The sound due
// then was heard that long before the newest arrived; older sound, beyond the slack, is dropped.
void ProgramSourceAudio::Lane::keepUp(std::uint64_t now, std::uint32_t frames, double rate)
{
    const auto mixed = static_cast<std::uint64_t>(double(mixedFrames) / rate * 1e9);
    // Further behind than the driver catches up, the driver starts a fresh schedule, and so does
    // the lane.
    const auto catchUpLimit = static_cast<std::uint64_t>(SyntheticAudioDriver::kCatchUpLimit.count());
    if (now >= mixed && (!mixOrigin || now - mixed < *mixOrigin || now - mixed > *mixOrigin + catchUpLimit))
        mixOrigin = now - mixed;
    mixedFrames += frames;
    if (!mixOrigin || newestArrival == 0)
        return;
    const std::uint64_t due = *mixOrigin + mixed;
    const double ahead = newestArrival > due ? double(newestArrival - due) / 1e9 * kLaneRate : 0;
    queue.dropOldestBeyond(static_cast<std::uint64_t>(ahead) + kLaneSlack);
}

void ProgramSourceAudio::submit(const PCMBuffer& buffer, const SourceKey& key)
{
    if (!isSane(buffer))
        return;
    bool taken = false;
    bool room = false;
    {
        std::lock_guard guard(lock_);
        const bool incomingTakes = crossfade_.crossfading && incomingLane_.takes(key);
        taken = currentLane_.takes(key) || incomingTakes;
        room = (currentLane_.takes(key) && currentLane_.queue.size() < kLaneCapacity)
            || (incomingTakes && incomingLane_.queue.size() < kLaneCapacity);
    }
    if (!taken)
        keepNewest(buffer, key);
    if (!room)
        return;
    ConstPCMBufferRef converted = convert(buffer, key);
    if (!converted)
        return;
    const std::uint64_t arrived = now_();
    std::lock_guard guard(lock_);
    if (currentLane_.takes(key) && currentLane_.queue.append(converted))
        currentLane_.newestArrival = arrived;
    if (crossfade_.crossfading && incomingLane_.takes(key) && incomingLane_.queue.append(converted))
        incomingLane_.newestArrival = arrived;
}

// A copy, as a lane would queue it: only a buffer that needs no converter, so a source off air
// costs no conversion.
void ProgramSourceAudio::keepNewest(const PCMBuffer& buffer, const SourceKey& key)
{
    if (!isLaneShaped(buffer))
        return;
    ConstPCMBufferRef copied = copy(buffer);
    if (!copied)
        return;
    const std::uint64_t arrived = now_();
    std::lock_guard guard(lock_);
    newest_[key] = {std::move(copied), arrived};
}

void ProgramSourceAudio::seedCurrentLane()
{
    if (!currentLane_.key)
        return;
    const auto found = newest_.find(*currentLane_.key);
    if (found == newest_.end())
        return;
    const Newest newest = std::move(found->second);
    newest_.erase(found);
    if (now_() - newest.arrived <= kSeedAge && currentLane_.queue.append(newest.buffer))
        currentLane_.newestArrival = newest.arrived;
}

ConstPCMBufferRef ProgramSourceAudio::convert(const PCMBuffer& buffer, const SourceKey& key)
{
    if (isLaneShaped(buffer))
        return copy(buffer);
    const std::shared_ptr<Converter> converter = converterFor(buffer, key);
    if (!converter)
        return nullptr;
    const auto capacity =
        static_cast<std::uint32_t>(kLaneRate / buffer.sampleRate() * buffer.frameLength()) + kConverterSlack;
    auto out = PCMBuffer::makeFloat(kLaneRate, kLaneChannels, capacity);
    if (!out)
        return nullptr;
    bool converted = false;
    {
        std::lock_guard guard(converter->lock);
        converted = converter->resampler->convert(buffer, *out);
    }
    ++conversions_;
    if (!converted || out->frameLength() == 0)
        return nullptr;
    return out;
}

std::shared_ptr<ProgramSourceAudio::Converter> ProgramSourceAudio::converterFor(const PCMBuffer& buffer,
                                                                                const SourceKey& key)
{
    const auto format = AudioResampler::Format::of(buffer);
    std::lock_guard guard(lock_);
    const auto found = converters_.find(key);
    if (found != converters_.end() && found->second->resampler->input() == format)
        return found->second;
    // Only the keys the lanes take keep a converter, so the map stays as small as the lanes.
    std::erase_if(converters_, [&](const auto& entry) {
        return entry.first == key || (!currentLane_.takes(entry.first) && !incomingLane_.takes(entry.first));
    });
    auto resampler = AudioResampler::make(format, outputFormat());
    if (!resampler)
        return nullptr;
    auto converter = std::make_shared<Converter>();
    converter->resampler = std::move(resampler);
    converters_.emplace(key, converter);
    ++convertersMade_;
    return converter;
}

void ProgramSourceAudio::drain(Lane& lane, PCMBuffer& out, float gain)
{
    const int outChannels = out.channelCount();
    if (gain <= kSilentGain) {
        // A silent lane still advances at the programme's pace.
        lane.queue.drain(out.frameLength(), kLaneRate, out.sampleRate(), [](const float* const*, int, auto, auto) {});
        return;
    }
    auto add = [&](const float* const* source, int sourceChannels, std::uint32_t at, std::uint32_t frames) {
        // A mono source feeds both channels; channels beyond the second are ignored.
        for (int c = 0; c < std::min(outChannels, 2); ++c) {
            const float* from = source[std::min(c, sourceChannels - 1)];
            float* to = out.floatChannel(c) + at;
            for (std::uint32_t k = 0; k < frames; ++k)
                to[k] += gain * from[k];
        }
    };
    lane.queue.drain(out.frameLength(), kLaneRate, out.sampleRate(), add);
}

void ProgramSourceAudio::mix(PCMBuffer& out)
{
    if (!out.hasFloatChannels())
        return;
    {
        const std::uint64_t now = now_();
        std::lock_guard guard(lock_);
        const double angle = crossfadeAngle(crossfade_);
        currentLane_.keepUp(now, out.frameLength(), out.sampleRate());
        drain(currentLane_, out, static_cast<float>(std::cos(angle)));
        if (crossfade_.crossfading) {
            incomingLane_.keepUp(now, out.frameLength(), out.sampleRate());
            drain(incomingLane_, out, static_cast<float>(std::sin(angle)));
        }
    }
    for (int c = 0; c < std::min(out.channelCount(), 2); ++c)
        softClip(out.floatChannel(c), out.frameLength());
}

void ProgramSourceAudio::mixIncoming(PCMBuffer& out)
{
    if (!out.hasFloatChannels())
        return;
    {
        std::lock_guard guard(lock_);
        if (!crossfade_.crossfading)
            return;
        drain(incomingLane_, out, static_cast<float>(std::sin(crossfadeAngle(crossfade_))));
    }
    for (int c = 0; c < std::min(out.channelCount(), 2); ++c)
        softClip(out.floatChannel(c), out.frameLength());
}

void ProgramSourceAudio::setSource(std::optional<SourceKey> key)
{
    std::lock_guard guard(lock_);
    crossfade_ = {};
    incomingLane_.take(std::nullopt);
    if (key != currentLane_.key) {
        currentLane_.take(key);
        seedCurrentLane();
    }
}

void ProgramSourceAudio::beginCrossfade(std::optional<SourceKey> key)
{
    std::lock_guard guard(lock_);
    crossfade_ = {true, 0};
    incomingLane_.take(key);
}

void ProgramSourceAudio::settleCrossfade()
{
    std::lock_guard guard(lock_);
    if (!crossfade_.crossfading)
        return;
    crossfade_ = {};
    currentLane_ = std::move(incomingLane_);
    incomingLane_ = Lane {};
}

void ProgramSourceAudio::setCrossfadeProgress(double progress)
{
    std::lock_guard guard(lock_);
    if (crossfade_.crossfading)
        crossfade_.progress = progress > 0 ? std::min(progress, 1.0) : 0;
}

ProgramSourceAudio::Crossfade ProgramSourceAudio::crossfade() const
{
    std::lock_guard guard(lock_);
    return crossfade_;
}

std::pair<std::size_t, std::size_t> ProgramSourceAudio::queuedBuffers() const
{
    std::lock_guard guard(lock_);
    return {currentLane_.queue.size(), incomingLane_.queue.size()};
}

} // namespace palomir
