// Against a real RTSP server: GStreamer's, started for each test on loopback ports.
#include "Media/RTSPClient.h"
#include "Media/RTSPProbe.h"

#include "TestSupport/GStreamerCamera.h"
#include "StatePrinter.h"

#include "TestSupport/LibavHandles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using State = RTSPClient::State;
using test::CodecContextPtr;
using test::FramePtr;
using test::GStreamerCamera;
using test::PacketPtr;

// The server sends its encoded file at the file's own pace: 25 pictures a second, stamped one
// picture interval apart. A client that keeps up hands every one on with its own stamp.
constexpr double kSourceFramesPerSecond = 25;
constexpr std::size_t kCheckedFrames = 50;
constexpr auto kCheckedFramesLimit = std::chrono::seconds(20);
constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 240;
// The server prepares its encoders on the first DESCRIBE; on a loaded machine that alone can take
// seconds, so the wait for playing is generous and the time it took is recorded instead.
constexpr auto kPlayingLimit = std::chrono::seconds(10);

// The size of the first picture libavcodec decodes from the samples, as an owner would decode them.
std::pair<int, int> decodedSize(const std::vector<EncodedVideoSample>& samples)
{
    std::size_t first = 0;
    while (first < samples.size() && !samples[first].isKeyframe)
        ++first;
    if (first == samples.size() || !samples[first].format)
        return {0, 0};
    const auto& format = *samples[first].format;
    const auto* codec = avcodec_find_decoder(format.codec == VideoFormat::Codec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(format.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(format.extradata.begin(), format.extradata.end(), context->extradata);
    context->extradata_size = static_cast<int>(format.extradata.size());
    if (avcodec_open2(context.get(), codec, nullptr) != 0)
        return {0, 0};
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    for (std::size_t i = first; i < samples.size(); ++i) {
        if (av_new_packet(packet.get(), static_cast<int>(samples[i].data.size())) != 0)
            return {0, 0};
        std::copy(samples[i].data.begin(), samples[i].data.end(), packet->data);
        avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(context.get(), frame.get()) == 0)
            return {frame->width, frame->height};
    }
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) == 0)
        return {frame->width, frame->height};
    return {0, 0};
}

// Everything one client delivered.
struct Delivery {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<State> states;
    std::vector<EncodedVideoSample> frames;
    std::vector<RTPAudioDepacketiser::DecodedAudio> audio;

    void start(RTSPClient& client)
    {
        client.start(
            [this](const EncodedVideoSample& sample) { add([&] { frames.push_back(sample); }); },
            [this](const RTPAudioDepacketiser::DecodedAudio& block) { add([&] { audio.push_back(block); }); },
            [this](const State& state) { add([&] { states.push_back(state); }); });
    }
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] {
            return !states.empty() && (states.back().kind == State::Kind::playing || states.back().kind == State::Kind::failed);
        });
    }
    State last()
    {
        std::lock_guard guard(lock);
        return states.empty() ? State::idle() : states.back();
    }
    std::size_t frameCount()
    {
        std::lock_guard guard(lock);
        return frames.size();
    }
    bool waitForFrames(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return frames.size() >= count; });
    }

private:
    void add(const std::function<void()>& change)
    {
        {
            std::lock_guard guard(lock);
            change();
        }
        changed.notify_all();
    }
};

// The stamps of the pictures from `first` on, in delivery order, as seconds.
std::vector<double> presentationSeconds(const std::vector<EncodedVideoSample>& frames, std::size_t first)
{
    std::vector<double> seconds;
    for (std::size_t i = first; i < frames.size(); ++i)
        seconds.push_back(frames[i].presentationSeconds());
    return seconds;
}

// Plays the address and checks that every picture the server sent arrives, one picture interval
// apart, at the server's pace, and decodes to the source's size; returns the audio delivered.
std::vector<RTPAudioDepacketiser::DecodedAudio> expectPlays(const std::string& url, const std::optional<RTSPCredentials>& credentials)
{
    RTSPClient client(url, credentials);
    Delivery delivery;
    delivery.start(client);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(delivery.waitForEnd(kPlayingLimit));
    ::testing::Test::RecordProperty("millisecondsToPlaying", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - started).count()));
    EXPECT_EQ(delivery.last(), State::playing());
    const auto before = delivery.frameCount();
    const auto windowStarted = std::chrono::steady_clock::now();
    EXPECT_TRUE(delivery.waitForFrames(before + kCheckedFrames, kCheckedFramesLimit)) << url;
    const std::chrono::duration<double> window = std::chrono::steady_clock::now() - windowStarted;
    client.stop();
    {
        std::lock_guard guard(delivery.lock);
        const auto stamps = presentationSeconds(delivery.frames, before);
        EXPECT_GE(stamps.size(), kCheckedFrames) << url;
        for (std::size_t i = 1; i < std::min(kCheckedFrames, stamps.size()); ++i)
            EXPECT_NEAR(stamps[i] - stamps[i - 1], 1 / kSourceFramesPerSecond, 1e-3) << url << " picture " << i;
    }
    // Server-paced: two seconds of pictures cannot all arrive in much less than two seconds.
    EXPECT_GE(window.count(), (kCheckedFrames - 1) / kSourceFramesPerSecond * 0.5) << url;
    EXPECT_EQ(client.state(), State::idle());
    std::lock_guard guard(delivery.lock);
    EXPECT_EQ(decodedSize(delivery.frames), std::make_pair(kSourceWidth, kSourceHeight)) << url;
    return delivery.audio;
}

// Where a client's handshake ended: playing or its failure.
State endOf(const std::string& url, const std::optional<RTSPCredentials>& credentials)
{
    RTSPClient client(url, credentials);
    Delivery delivery;
    delivery.start(client);
    EXPECT_TRUE(delivery.waitForEnd(kPlayingLimit)) << url;
    const auto end = delivery.last();
    client.stop();
    return end;
}

TEST(RTSPPeer, H264WithAAC)
{
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    const auto audio = expectPlays(camera.openURL("/h264aac"), std::nullopt);
    ASSERT_FALSE(audio.empty());
    const auto* aac = std::get_if<RTPAudioDepacketiser::AACADTS>(&audio.front());
    ASSERT_TRUE(aac);
    ASSERT_GE(aac->frame.size(), 7u);
    EXPECT_EQ(aac->frame[0], 0xFF) << "ADTS sync word";
}

TEST(RTSPPeer, H265WithPCMU)
{
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    const auto audio = expectPlays(camera.openURL("/h265pcmu"), std::nullopt);
    ASSERT_FALSE(audio.empty());
    const auto* pcm = std::get_if<RTPAudioDepacketiser::PCM>(&audio.front());
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->sampleRate, 8000);
    EXPECT_EQ(pcm->channelCount, 1);
}

TEST(RTSPPeer, BasicAndDigestLogIns)
{
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    const RTSPCredentials login {GStreamerCamera::kUser, GStreamerCamera::kPassword};
    expectPlays(camera.digestURL("/h264aac"), login);
    expectPlays(camera.basicURL("/h264aac"), login);

    for (const auto& url : {camera.digestURL("/h264aac"), camera.basicURL("/h264aac")})
        EXPECT_EQ(endOf(url, RTSPCredentials {GStreamerCamera::kUser, "wrong"}),
                  State::failed("The camera rejected the user name or password.")) << url;
}

TEST(RTSPPeer, WrongPathSaysThereIsNoStream)
{
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    EXPECT_EQ(endOf(camera.openURL("/nothing"), std::nullopt), State::failed("The camera has no stream at that address."));
}

TEST(RTSPPeer, StartRightAfterAProbePlays)
{
    // The application probes a camera right before it starts its channel; a server whose pipeline
    // is shared may still be tearing down the probe's and answer the start's DESCRIBE 503.
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    const auto url = camera.openURL("/h264shared");
    constexpr auto kServerQuiet = std::chrono::milliseconds(500); // the last client's pipeline is gone
    for (int round = 0; round < 6; ++round) {
        std::this_thread::sleep_for(kServerQuiet);
        ASSERT_TRUE(RTSPProbe::describe(url, 10)) << round;
        EXPECT_EQ(endOf(url, std::nullopt), State::playing()) << "after the light probe, round " << round;
        std::this_thread::sleep_for(kServerQuiet);
        ASSERT_TRUE(RTSPClient::probe(url, std::nullopt, kPlayingLimit)) << round;
        EXPECT_EQ(endOf(url, std::nullopt), State::playing()) << "after the full probe, round " << round;
    }
}

TEST(RTSPPeer, Probes)
{
    GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    EXPECT_TRUE(RTSPProbe::serves(camera.openURL("/h264aac"), 10).get());
    EXPECT_TRUE(RTSPProbe::serves(camera.digestURL("/h264aac"), 10).get()) << "asks for a log-in";
    EXPECT_FALSE(RTSPProbe::serves(camera.openURL("/nothing"), 10).get());
    EXPECT_TRUE(RTSPClient::probe(camera.openURL("/h264aac"), std::nullopt, kPlayingLimit));
    EXPECT_FALSE(RTSPClient::probe(camera.openURL("/nothing"), std::nullopt, kPlayingLimit));
}

} // namespace
} // namespace palomir
