#pragma once

#include "Engines/Program/AudioInputStream.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace palomir {

// One ALSA PCM captured in 1024-frame periods on a thread of its own ("palomir capture"): the
// interleaved samples (float, 32- or 16-bit integer, whichever the device takes first) become
// planar float buffers stamped with the monotonic time of their first frame and a running sample
// count. Monitoring plays the same samples on the "default" PCM, dropping what it cannot take at
// once so capture never waits for the output. A device that goes away is reported lost and tried
// again every kReopenInterval, recovered or opened anew, until it delivers again in its format.
class ALSACaptureStream final : public AudioInputStream {
public:
    using PCMHandle = std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)>;
    using Configuration = std::shared_ptr<snd_config_t>;
    // Opens the same device again (non-blocking); null when it is not there.
    using Reopen = std::function<PCMHandle()>;

    static constexpr std::chrono::seconds kReopenInterval {1};

    // Takes a capture PCM opened non-blocking and sets it up; format() is empty when it cannot be.
    // `configuration` is the one it was opened from, kept for the monitor's output.
    ALSACaptureStream(PCMHandle capture, Configuration configuration, int maxChannels, Reopen reopen = {});

    Format format() const override { return format_; }
    std::optional<std::string> start(Deliver deliver, bool monitor, Lost lost) override;

private:
    int configure(int maxChannels);
    std::optional<std::string> openMonitor();
    void run(std::stop_token stop);
    // False when the device is gone past recovery for now.
    bool recover(int error);
    // The device opened anew and started in the format it had; false when that cannot be yet.
    bool reopen();
    void reportLost(int error);
    ConstPCMBufferRef planar(std::uint32_t frames) const;
    void play(std::uint32_t frames);

    PCMHandle capture_;
    PCMHandle monitor_ {nullptr, snd_pcm_close};
    Configuration configuration_;
    snd_pcm_format_t sampleFormat_ = SND_PCM_FORMAT_UNKNOWN;
    Format format_;
    Deliver deliver_;
    Lost lost_;
    Reopen reopen_;
    int maxChannels_ = 0;
    bool isLost_ = false;
    std::chrono::steady_clock::time_point nextReopen_;
    std::vector<std::uint8_t> interleaved_;
    std::int64_t sampleTime_ = 0;
    // Last, so it stops and joins before the handles close.
    std::jthread thread_;
};

} // namespace palomir
