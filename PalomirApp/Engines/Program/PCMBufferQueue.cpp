/*
 * Keeps buffers in a fixed ring and hands their samples out in stretches. Each drain first settles
 * whether a resampler is needed, then alternates between asking for a stretch and consuming it.
 * Without one, stretches point straight into the front buffer; with one, they point into the held
 * output, refilled from the front buffer when it runs out. Both paths advance the same read
 * offset.
 */
#include "Engines/Program/PCMBufferQueue.h"

#include <cmath>

namespace palomir {

// The resampler between the queue's rate and the destination's, with the converted frames it has
// produced and the destination has not taken yet (two channels: left, and right or the mono copy).
struct PCMBufferQueue::RateStage {
    double inRate = 0;
    double outRate = 0;
    std::unique_ptr<AudioResampler> resampler;
    std::array<std::vector<float>, 2> held;
    // Index of the first held frame not yet taken; count frames follow it.
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

PCMBufferQueue::PCMBufferQueue(std::size_t capacity) : slots_(capacity) {}
// Defined here, like the moves, because the unique_ptr needs RateStage to be a complete type.
PCMBufferQueue::~PCMBufferQueue() = default;
PCMBufferQueue::PCMBufferQueue(PCMBufferQueue&&) noexcept = default;
PCMBufferQueue& PCMBufferQueue::operator=(PCMBufferQueue&&) noexcept = default;

// The write slot wraps: with capacity 4, head 3 and two queued, the buffer goes to slot 1. The
// full check also keeps a zero capacity away from the modulo.
bool PCMBufferQueue::append(ConstPCMBufferRef buffer)
{
    if (count_ >= slots_.size())
        return false;
    slots_[(head_ + count_) % slots_.size()] = std::move(buffer);
    ++count_;
    return true;
}

bool PCMBufferQueue::hasSound() const
{
    return count_ > 0 || (stage_ && stage_->count > 0);
}

void PCMBufferQueue::clear()
{
    while (count_ > 0)
        popFront();
    offset_ = 0;
    stage_.reset();
}

// Example: three buffers of 480 with offset 100 and a limit of 500 give 1340 queued. Without the
// first, 960 remain, so it goes; without the second only 480 would, so it stays. The last buffer
// is never dropped.
void PCMBufferQueue::dropOldestBeyond(std::uint64_t frames)
{
    std::uint64_t queued = 0;
    for (std::size_t i = 0; i < count_; ++i)
        queued += slots_[(head_ + i) % slots_.size()]->frameLength();
    queued -= std::min<std::uint64_t>(queued, offset_);
    while (count_ > 1) {
        const PCMBuffer& front = *slots_[head_];
        const std::uint64_t first = front.frameLength() > offset_ ? front.frameLength() - offset_ : 0;
        if (queued - first < frames)
            return;
        queued -= first;
        popFront();
    }
}

void PCMBufferQueue::popFront()
{
    // Gives up the queue's reference now rather than when the slot is next overwritten. Callers
    // make sure the queue is not empty.
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
    offset_ = 0;
}

// True with zero frames means an unusable front buffer was discarded and the caller should ask
// again; false means the queue is dry.
bool PCMBufferQueue::nextDirect(std::uint32_t frames, Stretch& stretch)
{
    if (count_ == 0)
        return false;
    const PCMBuffer& front = *slots_[head_];
    const std::uint32_t available = front.frameLength() > offset_ ? front.frameLength() - offset_ : 0;
    stretch.frames = 0;
    if (!front.hasFloatChannels() || available == 0) {
        popFront();
        return true;
    }
    stretch.channelCount = std::min(front.channelCount(), kMaxDrainChannels);
    for (int c = 0; c < stretch.channelCount; ++c)
        stretch.channels[static_cast<std::size_t>(c)] = front.floatChannel(c) + offset_;
    stretch.frames = std::min(frames, available);
    return true;
}

void PCMBufferQueue::consumeDirect(std::uint32_t frames)
{
    offset_ += frames;
    // Popping may free the samples the last stretch points to, so drain hands them to its adder
    // before consuming.
    if (offset_ >= slots_[head_]->frameLength())
        popFront();
}

bool PCMBufferQueue::resamples(double inRate, double outRate)
{
    if (inRate == outRate) {
        // Equal rates discard the stage along with any held frames not yet taken.
        stage_.reset();
        return false;
    }
    if (stage_ && stage_->inRate == inRate && stage_->outRate == outRate)
        return true;
    stage_.reset();
    const AudioResampler::Format in {inRate, 2, PCMFormat::float32, false};
    const AudioResampler::Format out {outRate, 2, PCMFormat::float32, false};
    auto resampler = AudioResampler::make(in, out);
    if (!resampler)
        return false; // a rate no resampler takes: frame for frame, as before
    stage_ = std::make_unique<RateStage>();
    stage_->inRate = inRate;
    stage_->outRate = outRate;
    stage_->resampler = std::move(resampler);
    for (auto& channel : stage_->held)
        channel.assign(kResampledFrames, 0.0f);
    return true;
}

// Serves held frames first. A refill returns true with an empty stretch, so drain loops and picks
// up the new frames on its next call. Queued frames count as consumed when they are fed, not when
// their output is taken.
bool PCMBufferQueue::nextResampled(std::uint32_t frames, double inRate, double outRate, Stretch& stretch,
                                   std::uint64_t& consumed)
{
    RateStage& stage = *stage_;
    stretch.frames = 0;
    if (stage.count > 0) {
        stretch.channelCount = 2;
        stretch.channels[0] = stage.held[0].data() + stage.start;
        stretch.channels[1] = stage.held[1].data() + stage.start;
        stretch.frames = std::min(frames, stage.count);
        return true;
    }
    if (count_ == 0)
        return false;
    const PCMBuffer& front = *slots_[head_];
    const std::uint32_t available = front.frameLength() > offset_ ? front.frameLength() - offset_ : 0;
    if (!front.hasFloatChannels() || available == 0) {
        popFront();
        return true;
    }
    // Feed about what the destination still wants, never more than the held frames can take.
    const double wanted = std::ceil(frames * inRate / outRate) + 1;
    // For 480 frames wanted at 48000 from 44100, wanted is 441 + 1 = 442, then capped by what the
    // front buffer has left and by the chunk size.
    int feed = static_cast<int>(std::min<double>({static_cast<double>(available), wanted, kResampleChunk}));
    while (feed > 1 && stage.resampler->maxOutput(feed) > kResampledFrames)
        feed /= 2;
    // A mono buffer gives index 0 here, so its one channel feeds both sides.
    const int right = std::min(1, front.channelCount() - 1);
    const std::uint8_t* in[2] = {reinterpret_cast<const std::uint8_t*>(front.floatChannel(0) + offset_),
                                 reinterpret_cast<const std::uint8_t*>(front.floatChannel(right) + offset_)};
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(stage.held[0].data()),
                            reinterpret_cast<std::uint8_t*>(stage.held[1].data())};
    const int produced = stage.resampler->convert(in, feed, out, kResampledFrames);
    // A failed conversion ends this drain without consuming the chunk; the next drain at differing
    // rates builds a new resampler.
    if (produced < 0) {
        stage_.reset();
        return false;
    }
    stage.start = 0;
    stage.count = static_cast<std::uint32_t>(produced);
    consumed += static_cast<std::uint64_t>(feed);
    consumeDirect(static_cast<std::uint32_t>(feed));
    return true;
}

// The stretch was already limited to count, so the subtraction cannot wrap.
void PCMBufferQueue::consumeResampled(std::uint32_t frames)
{
    stage_->start += frames;
    stage_->count -= frames;
}

} // namespace palomir
