#include "Engines/Capture/CameraCaptureHubSession.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Backend = SyntheticCaptureBackend;
using Key = ProgramSourceAudio::SourceKey;

// Two devices at 60 pictures a second with sound, while the main thread reads pictures, counts and
// meters and moves the programme channels about, as the hub and the programme do. Run it under a
// thread-sanitizer build as well.
TEST(CaptureConcurrency, TwoDevicesDeliverWhileTheMainThreadReadsAndRoutes)
{
    Backend backend;
    std::vector<std::shared_ptr<CameraCaptureHubSession>> sessions;
    for (int i = 0; i < 2; ++i) {
        Backend::VideoDevice device;
        device.info = {"usb-" + std::to_string(i) + ":Video", "USB Video", "Acme", "UVC", false};
        device.frameRate = 60;
        Backend::Tone tone;
        tone.format = i == 0 ? Backend::SampleFormat::float32 : Backend::SampleFormat::int16;
        tone.interleaved = i == 0;
        tone.sampleRate = i == 0 ? 48000 : 44100;
        tone.framesPerSample = 512;
        device.sound = tone;
        backend.connect(device);

        auto session = std::make_shared<CameraCaptureHubSession>();
        auto opened =
            std::get<CaptureBackend::Opened>(backend.open({device.info.id, std::nullopt}, session->sink.outputs()));
        session->capture = std::move(opened.session);
        session->carriesAudio = true;
        session->capture->start();
        sessions.push_back(session);
    }

    ProgramSourceAudio& programme = ProgramSourceAudio::shared();
    auto mixed = PCMBuffer::makeFloat(ProgramSourceAudio::kLaneRate, 2, 1024);
    std::uint64_t pictures[2] = {0, 0};
    std::uint64_t counts[2] = {0, 0};
    bool metered[2] = {false, false};
    float loudest = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        for (std::size_t d = 0; d < sessions.size(); ++d) {
            FrameSink& sink = sessions[d]->sink;
            if (PixelBufferRef picture = sink.frame())
                pictures[d] = std::max<std::uint64_t>(pictures[d], Backend::burntInCounter(picture) + 1);
            const std::uint64_t counted = sink.framesDelivered();
            EXPECT_GE(counted, counts[d]); // never reset
            counts[d] = counted;
            if (!sink.takeAudioLevels().empty())
                metered[d] = true;
            // Every device takes a turn on programme, and every so often none does.
            sink.setProgrammeChannel(round % 3 == 2 ? -1 : static_cast<int>(d));
        }
        programme.setSource(Key::channel(round / 20 % 2));
        mixed->setFrameLength(1024);
        std::fill_n(mixed->floatChannel(0), 1024, 0.0f);
        std::fill_n(mixed->floatChannel(1), 1024, 0.0f);
        programme.mix(*mixed);
        loudest = std::max(loudest, *std::max_element(mixed->floatChannel(0), mixed->floatChannel(0) + 1024));
        std::this_thread::sleep_for(5ms);
    }
    programme.setSource(std::nullopt);

    for (std::size_t d = 0; d < sessions.size(); ++d) {
        SCOPED_TRACE(d);
        sessions[d]->capture->stop();
        // Three seconds at 60 a second: far more than a handful got through on any machine.
        EXPECT_GT(pictures[d], 20u);
        EXPECT_GT(sessions[d]->sink.framesDelivered(), 20u);
        EXPECT_TRUE(metered[d]);
        EXPECT_GT(sessions[d]->sink.pcmBuffersMade(), 0u);
    }
    EXPECT_GT(loudest, 0.1f); // the tones reached the programme
    sessions.clear();         // sessions end with capture stopped and the sinks' threads joined
}

} // namespace
} // namespace palomir
