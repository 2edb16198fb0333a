#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Audio/SoundPlacement.h"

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
// counts samples at 48 kHz from the stream's time zero, the one `alignToVideo` names. A source's
// first buffer is placed by its host time on that count and the ones after it by their sample time
// from there, as a source's count runs smooth where its host stamps jitter: a forward gap (the
// programme handed on no sound for a while, its count ran on) is filled with silence, and a source
// that starts over (its count goes back, its rate changes) is placed by host time again, after what
// was sent when that lies in the past. Block times never go backwards and sound keeps its time
// however long it paused. `append` converts on the calling thread, so its caller waits for the
// work it asked for.
class LiveAudioMixer {
public:
    static constexpr int kSampleRate = 48'000;
    static constexpr int kBlockFrames = 1024;
    // Silence is filled only this far behind the pictures: sound on its way (the engine's queue,
    // a device's buffer) arrives later than its host time, and silence sent in its place would
    // push it late.
    static constexpr std::uint64_t kSilenceHoldback = 250'000'000; // ns
    // The most silence one call sends at once: each block goes to every output's bounded queue,
    // which must not overflow in one burst.
    static constexpr std::int64_t kMaxSilenceFrames = kSampleRate;
    // Sound held until the pictures' time zero is known; older sound is let go.
    static constexpr int kMaxHeldFrames = kSampleRate;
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
    // The host time at which the pictures' time zero fell, as a picture handed on implies it. The
    // first call after `start` makes it the sound's time zero too, so sound and pictures share one
    // origin however late the pictures began: no block goes out before it, and sound held from
    // before it is let go. A later call naming an earlier zero moves it back there (the sound to
    // come lies later by as much); one naming a later zero changes nothing.
    void alignToVideo(std::uint64_t hostTime);
    void stop();
    void append(const PCMBuffer& buffer, AudioTime time);
    // Called as each picture goes out, with its time after the pictures' time zero (ns): fills the
    // sound with silence up to that time less the holdback, so while the programme hands on no
    // sound the stream's sound still runs beside its pictures, and a long pause never comes out as
    // one burst of silence when sound resumes. Nothing happens before the pictures' time zero is
    // known.
    void fillSilenceBeside(std::uint64_t pictureTime);
    // The sound that does not fill a block yet, with its time; none when there is none. It is
    // taken: the next block starts after it, so the one encode that every destination shares
    // never takes those samples twice.
    std::optional<Block> takePartialBlock();

private:
    struct SwrFree {
        void operator()(SwrContext* p) const;
    };
    struct FifoFree {
        void operator()(AVAudioFifo* p) const;
    };

    bool configure(const PCMBuffer& buffer);
    void moveVideoZeroBackTo(std::uint64_t hostTime);
    // Where the sound sent and waiting ends on the stream's 48 kHz count.
    std::int64_t end() const;
    // Fills the gap up to `place` with silence, or skips one too long for that.
    void placeAt(std::int64_t place);
    void writeSilence(std::int64_t frames);
    void cutBlocks();
    // Reads the next `frames` of the FIFO into a new block, silent when muted.
    PCMBufferRef takeBlock(int frames);

    std::mutex lock_;
    std::vector<Output> outputs_;
    bool muted_ = false;
    bool running_ = false;
    // Where the source's buffers go on the stream's count, from the start until the pictures'
    // time zero is known and from that zero after.
    SoundPlacement placement_ {0, kSampleRate};
    bool alignedToVideo_ = false;
    std::uint64_t videoZero_ = 0; // the host time of the pictures' time zero
    std::int64_t nextSample_ = 0; // the next block's time
    std::unique_ptr<SwrContext, SwrFree> resampler_;
    double inputRate_ = 0;
    int inputChannels_ = 0;
    PCMFormat inputFormat_ = PCMFormat::float32;
    bool inputInterleaved_ = false;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
};

} // namespace palomir
