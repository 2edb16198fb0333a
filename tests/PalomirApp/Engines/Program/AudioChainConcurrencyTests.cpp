/*
 * Puts the programme audio chain under contention from five threads: three that submit to the
 * lanes, one that delivers through the sink, and the test's own, which keeps changing settings.
 * They meet in one set of lanes, clip mix, sink and peak box until an atomic flag ends the loops.
 * The sink's handler inspects each sample it is handed, and two atomic counters carry the outcome
 * to the checks after the joins.
 */
#include "Engines/Program/AudioSink.h"
#include "Engines/Program/ClipAudioRing.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/PeakBox.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include "TestSupport/PCMSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace palomir;
using Key = ProgramSourceAudio::SourceKey;

namespace {

// Three capture threads submit (44.1 kHz, 48 kHz mono and 32 kHz buffers), the audio thread
// delivers 44.1 kHz device buffers through the sink with two clips mixed in, and the main thread
// switches sources, runs dissolves and moves clip gains, all at once for a few seconds. Run under
// TSan this shows the locks are enough; everywhere it shows every buffer handed on stays sound.
TEST(AudioChainConcurrency, SubmittersTheAudioThreadAndTheMainThreadShareTheChainSafely)
{
    using namespace std::chrono_literals;
    ProgramSourceAudio lanes;
    ClipMix clips;
    AudioSink sink(lanes);
    PeakBox peaks;
    std::atomic<bool> running {true};
    std::atomic<int> handedOn {0};
    std::atomic<int> unsound {0};
    sink.setHandler([&](const ConstPCMBufferRef& buffer, const AudioTime&) {
        // The negated comparison also counts NaN as unsound; testing for > 1.0f would let it
        // through.
        for (int c = 0; c < buffer->channelCount(); ++c)
            for (std::uint32_t i = 0; i < buffer->frameLength(); ++i)
                if (!(std::fabs(buffer->floatChannel(c)[i]) <= 1.0f))
                    unsound.fetch_add(1);
        handedOn.fetch_add(1);
    });
    // The handler and these callbacks capture locals by reference. That holds because they are set
    // before a thread starts and the threads are joined before the locals go.
    sink.setExtras([&] { return clips.isAudible(); }, [&](PCMBuffer& out) { clips.mix(out); });
    auto rings = std::vector {std::make_shared<ClipAudioRing>(), std::make_shared<ClipAudioRing>()};
    for (int slot = 0; slot < 2; ++slot) {
        rings[static_cast<std::size_t>(slot)]->setOpen(true);
        clips.add(slot, rings[static_cast<std::size_t>(slot)]);
    }

    auto submitter = [&](Key key, double rate, int channels) {
        std::int64_t frame = 0;
        while (running.load()) {
            // The running frame number places each buffer in the sine, so the tone goes on from
            // one buffer to the next.
            lanes.submit(*test::sineBuffer(rate, channels, 440, 0.4f, frame, 1024), key);
            frame += 1024;
            std::this_thread::sleep_for(1ms);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(submitter, Key::channel(0), 44100, 2);
    threads.emplace_back(submitter, Key::channel(1), 48000, 1);
    threads.emplace_back(submitter, Key::incomingDevice(), 32000, 2);
    threads.emplace_back([&] {
        std::int64_t frame = 0;
        while (running.load()) {
            sink.deliver(test::sineBuffer(44100, 2, 220, 0.4f, frame, 1024), {}, peaks, true);
            frame += 1024;
            std::this_thread::sleep_for(1ms);
        }
    });

    const Key keys[] = {Key::channel(0), Key::channel(1), Key::incomingDevice()};
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
        // 3 and 4 share no factor, so twelve steps pair each key with each of the four cases:
        // setSource gets channel 0 at step 0, channel 1 at step 4 and the incoming device at step
        // 8.
        const Key key = keys[step % 3];
        switch (step % 4) {
        case 0:
            lanes.setSource(key);
            break;
        case 1:
            lanes.beginCrossfade(key);
            break;
        case 2:
            lanes.setCrossfadeProgress((step % 10) / 9.0);
            break;
        default:
            lanes.settleCrossfade();
            break;
        }
        // The sink's gain runs through 0, 0.25, 0.5, 0.75 and 1, and the clip gains through 0, 0.5
        // and 1, so silent and audible paths both come up.
        sink.setGain((step % 5) / 4.0f);
        clips.setGain(step % 2, (step % 3) / 2.0f);
        auto& ring = *rings[static_cast<std::size_t>(step % 2)];
        ring.write(test::sineBuffer(48000, 2, 660, 0.4f, 0, 1024));
        // 50 is even, so this resets ring 0 only, just after a write to it.
        if (step % 50 == 0)
            ring.reset();
        ring.readMeter();
        peaks.read();
        std::this_thread::sleep_for(2ms);
    }
    // The flag must be cleared before the joins, or the worker loops would not end.
    running = false;
    for (auto& thread : threads)
        thread.join();
    // Keeps the test from passing merely because nothing was handed on.
    EXPECT_GT(handedOn.load(), 100);
    EXPECT_EQ(unsound.load(), 0);
}

} // namespace
