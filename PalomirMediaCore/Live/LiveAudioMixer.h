#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct AVAudioFifo;
struct SwrContext;

namespace palomir {

// The go-live's audio mixer: converts what is appended to 48 kHz stereo float (libswresample, a
// stereo downmix), cuts 1024-frame blocks and hands each with its time to every output. The time
// counts samples at 48 kHz from the stream's time zero: the moment `start` was called, or the one
// `alignToVideo` names; the first block from the first buffer's host time, later ones by sample
// count, so they never go backwards. `append` converts on the calling thread, so its caller waits
// for the work it asked for.
class LiveAudioMixer {
public:
    static constexpr int kSampleRate = 48'000;
    static constexpr int kBlockFrames = 1024;
    using Output = std::function<void(ConstPCMBufferRef block, AudioTime time)>;
    struct Block {
        ConstPCMBufferRef buffer;
        AudioTime time;
    };

    LiveAudioMixer();
    ~LiveAudioMixer();
    LiveAudioMixer(const LiveAudioMixer&) = delete;
    LiveAudioMixer& operator=(const LiveAudioMixer&) = delete;

    void setMuted(bool muted);
    void addOutput(Output output);
    // Host time on CLOCK_MONOTONIC in nanoseconds.
    void start(std::uint64_t hostTime);
    // The host time at which the pictures' time zero fell. The first call after `start` moves the
    // sound's time zero there as long as no sound has been timed yet, so sound and pictures share
    // one origin however late the pictures began; later calls change nothing.
    void alignToVideo(std::uint64_t hostTime);
    void stop();
    void append(const PCMBuffer& buffer, AudioTime time);
    // The sound that does not fill a block yet, with its time; none when there is none. It stays,
    // so each destination's stream takes the same last block as it closes.
    std::optional<Block> partialBlock();

private:
    struct SwrFree {
        void operator()(SwrContext* p) const;
    };
    struct FifoFree {
        void operator()(AVAudioFifo* p) const;
    };

    bool configure(const PCMBuffer& buffer);
    void cutBlocks();
    // Reads (or only peeks at) the next `frames` of the FIFO into a new block, silent when muted.
    PCMBufferRef takeBlock(int frames, bool peek);

    std::mutex lock_;
    std::vector<Output> outputs_;
    bool muted_ = false;
    bool running_ = false;
    std::uint64_t startHostTime_ = 0;
    bool alignedToVideo_ = false;
    std::optional<std::int64_t> nextSample_;
    std::unique_ptr<SwrContext, SwrFree> resampler_;
    double inputRate_ = 0;
    int inputChannels_ = 0;
    PCMFormat inputFormat_ = PCMFormat::float32;
    bool inputInterleaved_ = false;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
};

} // namespace palomir
