#pragma once

#include "Audio/AudioResampler.h"
#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"
#include "Engines/Program/PCMBufferQueue.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace palomir {

// The programme source's own sound: the capture engines submit every buffer tagged with its source;
// the source on programme fills the current lane and, during a dissolve, the incoming source fills
// the incoming lane. Both hold 48 kHz stereo planar float (or a 48 kHz mono or stereo float source
// copied as it is) and are mixed with an equal-power crossfade that follows the switcher.
// A lane plays its sound as fresh as its source's pictures: a source held up (a network camera on a
// loaded machine) hands on its late sound in a burst, while its pictures skip to the newest, so
// what the lane holds beyond the newest sound's arrival and the programme's clock is dropped, and
// the sound never stands behind its pictures by more than the burst it came in.
// `shared()` is the process's one instance; tests make their own.
class ProgramSourceAudio {
public:
    class SourceKey {
    public:
        static SourceKey channel(int index) { return SourceKey(Kind::channel, index); }
        static SourceKey incomingDevice() { return SourceKey(Kind::incomingDevice, 0); }

        bool isChannel() const { return kind_ == Kind::channel; }
        int channelIndex() const { return index_; }
        auto operator<=>(const SourceKey&) const = default;

    private:
        enum class Kind { channel, incomingDevice };
        SourceKey(Kind kind, int index) : kind_(kind), index_(index) {}

        Kind kind_;
        int index_;
    };

    struct Crossfade {
        bool crossfading = false;
        double progress = 0;
    };

    static constexpr double kLaneRate = 48000;
    static constexpr int kLaneChannels = 2;
    static constexpr std::size_t kLaneCapacity = 72;
    // Sound a lane keeps older than the programme's clock calls for (85 ms at 48 kHz, four of a
    // camera's AAC buffers): the play of a source's buffers against the programme's, which drops
    // nothing while both keep time.
    static constexpr std::uint64_t kLaneSlack = 4096;
    // A lane gain at or below this skips its frames instead of adding them.
    static constexpr float kSilentGain = 0.0001f;
    // What a submitted buffer may claim before anything is sized from it: rates, channel counts and
    // lengths come from network cameras and NDI senders.
    static constexpr double kMinSourceRate = 8000;
    static constexpr double kMaxSourceRate = 384000;
    static constexpr int kMaxSourceChannels = 64;
    // Room the converter may need beyond the rate-scaled length of its input.
    static constexpr std::uint32_t kConverterSlack = 1024;
    // A lane that takes a source starts with the source's newest buffer when it arrived this
    // recently (two of a camera's AAC buffers and some), so a cut's first mix is not silent.
    static constexpr std::uint64_t kSeedAge = 50'000'000;

    static ProgramSourceAudio& shared();
    static AudioResampler::Format outputFormat();
    // θ of the equal-power law: 0 outside a crossfade or at progress ≤ 0, min(progress, 1) × π/2.
    static double crossfadeAngle(const Crossfade& crossfade);

    // `now` reads CLOCK_MONOTONIC in ns (a hand-moved clock in tests).
    explicit ProgramSourceAudio(std::function<std::uint64_t()> now = &AudioTime::hostNow);
    ~ProgramSourceAudio();

    // Any thread. Queued, converted to the lane format, in each lane that takes the key and has
    // room; otherwise dropped without converting, but for a lane-shaped buffer, kept as the key's
    // newest. The caller's buffer is only read.
    void submit(const PCMBuffer& buffer, const SourceKey& key);
    // The synthetic driver's buffers: current lane at cos θ, incoming at sin θ, then soft clip.
    void mix(PCMBuffer& out);
    // The device path, only while crossfading: incoming lane at sin θ, then soft clip.
    void mixIncoming(PCMBuffer& out);
    void setSource(std::optional<SourceKey> key);
    void beginCrossfade(std::optional<SourceKey> key);
    void settleCrossfade();
    // Written on every programme frame of a transition; kept only while crossfading, clamped to 0…1.
    void setCrossfadeProgress(double progress);
    Crossfade crossfade() const;

    // For traces and tests: buffers queued per lane, converter runs and converters made.
    std::pair<std::size_t, std::size_t> queuedBuffers() const;
    std::uint64_t conversions() const { return conversions_.load(); }
    std::uint64_t convertersMade() const { return convertersMade_.load(); }

private:
    struct Lane {
        std::optional<SourceKey> key;
        PCMBufferQueue queue {kLaneCapacity};
        // When the newest sound arrived; the host time the lane's mixes imply for its first mixed
        // frame (the earliest any mix implies: a late mix implies a later one); frames mixed since.
        std::uint64_t newestArrival = 0;
        std::optional<std::uint64_t> mixOrigin;
        std::uint64_t mixedFrames = 0;

        bool takes(const SourceKey& submitted) const { return key && *key == submitted; }
        void take(std::optional<SourceKey> newKey);
        // Before a mix of `frames` at `rate` at host time `now`: drops the sound older than the
        // mix's place on the programme's clock calls for.
        void keepUp(std::uint64_t now, std::uint32_t frames, double rate);
    };
    struct Converter;
    // A lane-shaped buffer of a source no lane took, and when it arrived.
    struct Newest {
        ConstPCMBufferRef buffer;
        std::uint64_t arrived = 0;
    };

    ConstPCMBufferRef convert(const PCMBuffer& buffer, const SourceKey& key);
    void keepNewest(const PCMBuffer& buffer, const SourceKey& key);
    // With the lock held: the current lane's first buffer, the newest of the key it now takes.
    void seedCurrentLane();
    std::shared_ptr<Converter> converterFor(const PCMBuffer& buffer, const SourceKey& key);
    static void drain(Lane& lane, PCMBuffer& out, float gain);

    std::function<std::uint64_t()> now_;
    mutable std::mutex lock_;
    Lane currentLane_;
    Lane incomingLane_;
    Crossfade crossfade_;
    std::map<SourceKey, std::shared_ptr<Converter>> converters_;
    std::map<SourceKey, Newest> newest_;
    std::atomic<std::uint64_t> conversions_ {0};
    std::atomic<std::uint64_t> convertersMade_ {0};
};

} // namespace palomir
