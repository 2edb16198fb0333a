#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace palomir {

class PeakBox;
class ProgramSourceAudio;

// Every programme buffer passes through here before it leaves programme audio: the programme's
// two channels are picked, crossfaded with the incoming source during a dissolve (device input
// only), scaled by the programme gain, the audible clips mixed in, metered, and handed to the one
// handler. The lock guards only the settings; the handler and clip hooks run without it, on the
// delivering thread, and must treat the buffer as read-only.
class AudioSink {
public:
    using Handler = std::function<void(const ConstPCMBufferRef&, const AudioTime&)>;
    using ExtrasAudible = std::function<bool()>;
    using MixExtras = std::function<void(PCMBuffer&)>;

    // Gains at or above this hand the buffer on unscaled.
    static constexpr float kUnityGain = 0.999f;
    // Gains at or below this (with no clip audible) hand nothing on.
    static constexpr float kSilentGain = 0.001f;

    explicit AudioSink(ProgramSourceAudio& sources);

    void setHandler(Handler handler);
    void setGain(float gain);
    void setChannels(int left, int right);
    // The pair in force: (left, right).
    std::pair<int, int> channels() const;
    void setExtras(ExtrasAudible audible, MixExtras mix);

    void deliver(const ConstPCMBufferRef& buffer, const AudioTime& time, PeakBox& peaks, bool applySourceCrossfade);

    // The chosen pair as a two-channel planar float buffer: the buffer itself for a stereo buffer
    // with the pair 0 and 1, otherwise a copy (a pair beyond the channels takes the last one).
    static ConstPCMBufferRef extractStereo(const ConstPCMBufferRef& buffer, int left, int right);
    // A copy with every sample × factor; nothing for a buffer without float channels.
    static PCMBufferRef scaled(const PCMBuffer& buffer, float factor);

private:
    // The callables are shared so the copy each delivery takes costs no allocation on the audio
    // thread.
    struct Settings {
        std::shared_ptr<const Handler> handler;
        float gain = 1.0f;
        int leftChannel = 0;
        int rightChannel = 1;
        std::shared_ptr<const ExtrasAudible> extrasAudible;
        std::shared_ptr<const MixExtras> mixExtras;
    };

    Settings settings() const;
    ConstPCMBufferRef crossfaded(const ConstPCMBufferRef& stereo);

    ProgramSourceAudio& sources_;
    mutable std::mutex lock_;
    Settings settings_;
};

} // namespace palomir
