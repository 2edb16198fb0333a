// The network channel's sound: G.711 and NDI blocks to planar float, the AAC decoder and its box,
// and the peak meter.
#include "Network/AACADTSDecoder.h"
#include "Network/AACDecoderBox.h"
#include "Network/AudioLevelTracker.h"
#include "Network/NetworkChannelAudio.h"

#include "PalomirMediaCore.h"
#include "Support/SerialExecutor.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

// ADTS frames of a 1 kHz tone as the ffmpeg CLI encodes them, cut at each header's frame length.
Frames adtsFrames(int sampleRate, int channels, const std::filesystem::path& folder)
{
    // Rate and channel count are in the name, so tones of different shapes can share a folder.
    const auto file = folder / ("tone-" + std::to_string(sampleRate) + "-" + std::to_string(channels) + ".aac");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=1000:sample_rate="
                                + std::to_string(sampleRate) + " -t 1 -ac " + std::to_string(channels)
                                + " -c:a aac -f adts '" + file.string() + "'";
    // A missing or failing ffmpeg gives an empty list, which the callers' size checks turn into a
    // failed test.
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Frames frames;
    for (std::size_t at = 0; at + 7 <= bytes.size();) {
        // The length is 13 bits spread over three bytes: the low two bits of byte 3, all of byte 4
        // and the top three of byte 5. It counts the header too, so bytes 0x80, 0x20, 0x1F give
        // 0x20 << 3 = 256 bytes in all.
        const std::size_t length = ((bytes[at + 3] & 0x03u) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5);
        // A length below the seven header bytes cannot be right, and a zero would keep the loop in
        // place for ever. A last frame cut short is left out.
        if (length < 7 || at + length > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    return frames;
}

// Only the frames the buffer says it holds are read, so an empty one gives 0.
float peakOf(const PCMBuffer& buffer, int channel)
{
    float peak = 0;
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i)
        peak = std::max(peak, std::abs(buffer.floatChannel(channel)[i]));
    return peak;
}

TEST(NetworkChannelAudio, G711SamplesBecomePlanesDividedBy32768)
{
    std::vector<std::int16_t> mono(160);
    // The ramp runs from -32720 to 32311, close to both ends of the 16-bit range without
    // overflowing it.
    for (int i = 0; i < 160; ++i)
        mono[i] = std::int16_t((i - 80) * 409);
    PCMBufferRef buffer = NetworkChannelAudio::pcmBuffer(mono, 8000, 1);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength(), 160u);
    EXPECT_EQ(buffer->channelCount(), 1);
    EXPECT_EQ(buffer->sampleRate(), 8000);
    // Exact comparison is sound here: a 16-bit integer divided by a power of two has an exact
    // float value.
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(buffer->floatChannel(0)[i], float(mono[i]) / 32768.0f) << i;

    // Five samples in two channels make two whole frames and the fifth is dropped. Frame 1 is the
    // pair 3, -4.
    const std::vector<std::int16_t> five {1, -2, 3, -4, 5};
    PCMBufferRef stereo = NetworkChannelAudio::pcmBuffer(five, 8000, 2);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->frameLength(), 2u);
    EXPECT_EQ(stereo->floatChannel(0)[1], 3.0f / 32768.0f);
    EXPECT_EQ(stereo->floatChannel(1)[1], -4.0f / 32768.0f);

    // No samples, less than one whole frame, no channels and no rate each give no buffer.
    const std::vector<std::int16_t> one {7};
    EXPECT_FALSE(NetworkChannelAudio::pcmBuffer({}, 8000, 1));
    EXPECT_FALSE(NetworkChannelAudio::pcmBuffer(one, 8000, 2));
    EXPECT_FALSE(NetworkChannelAudio::pcmBuffer(one, 8000, 0));
    EXPECT_FALSE(NetworkChannelAudio::pcmBuffer(one, 0, 1));
}

TEST(NetworkChannelAudio, NDIBlocksOutsideTheBoundsGiveNoBufferAndAllocateNothing)
{
    struct Case {
        std::int32_t rate, channels, frames;
        bool made;
    };
    // Rows on either side of a limit pin it: 64 channels pass and 65 do not, rates run from 8000
    // to 384000, and a block holds at most one second, so 48000 frames pass at 48 kHz and 48001 do
    // not. In the last row channels times frames does not fit in 32 bits.
    const Case cases[] = {
        {48000, 2, 1024, true},      {48000, 64, 48000, true}, {8000, 1, 8000, true},   {384000, 1, 1, true},
        {48000, 65, 1024, false},    {48000, 0, 1024, false},  {48000, 2, 96000, false}, {48000, 2, 48001, false},
        {7999, 2, 100, false},       {384001, 2, 100, false},  {48000, 2, 0, false},     {48000, 2, -5, false},
        {48000, 2147483647, 2147483647, false},
    };
    for (const Case& c : cases) {
        bool copied = false;
        // The callback stands for the copy out of NDI. Its capacity counts floats over all
        // channels, 2 * 1024 = 2048 in the first row; a wrong capacity makes it return false,
        // which then shows as a missing buffer. `copied` shows that a refused shape never gets as
        // far as the callback.
        PCMBufferRef buffer = NetworkChannelAudio::ndiAudioBuffer(c.rate, c.channels, c.frames,
                                                                   [&](float*, std::size_t capacity) {
                                                                       copied = true;
                                                                       return capacity == std::size_t(c.channels) * std::size_t(c.frames);
                                                                   });
        EXPECT_EQ(bool(buffer), c.made) << c.rate << " Hz " << c.channels << " ch " << c.frames;
        EXPECT_EQ(copied, c.made) << c.rate << " Hz " << c.channels << " ch " << c.frames;
    }
    // The shape is good, but a copy that reports failure must not leave a buffer of unfilled
    // samples.
    EXPECT_FALSE(NetworkChannelAudio::ndiAudioBuffer(48000, 2, 10, [](float*, std::size_t) { return false; }));
}

TEST(NetworkChannelAudio, NDIBlockFromTheStandInSenderIsSpreadToPlanes)
{
    ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    PalomirNDISender* sender = palomirndi_sender_create("Network sound");
    PalomirNDIReceiver* receiver = palomirndi_receiver_create("Network sound", nullptr);
    ASSERT_TRUE(sender && receiver);
    EXPECT_FALSE(NetworkChannelAudio::ndiAudioBuffer(receiver)); // nothing waits yet
    constexpr int kFrames = 960;
    std::vector<float> planar(3 * kFrames);
    // One plane follows another, and channel c climbs towards c + 1, so swapped planes would show.
    // Values above 1 must come through unclipped.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kFrames; ++i)
            planar[c * kFrames + i] = float(c + 1) * float(i) / kFrames;
    palomirndi_sender_send_audio(sender, planar.data(), 48000, 3, kFrames);
    // Only sound was sent, so asking for a picture gives nothing, and the sound block is still
    // there to be taken afterwards.
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver, 1000), nullptr);
    PCMBufferRef buffer = NetworkChannelAudio::ndiAudioBuffer(receiver);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->sampleRate(), 48000);
    EXPECT_EQ(buffer->channelCount(), 3);
    ASSERT_EQ(buffer->frameLength(), std::uint32_t(kFrames));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(buffer->floatChannel(c)[i], planar[c * kFrames + i]) << c << " " << i;
    EXPECT_FALSE(NetworkChannelAudio::ndiAudioBuffer(receiver)); // the block was taken
    palomirndi_receiver_release(receiver);
    palomirndi_sender_release(sender);
}

TEST(AACADTSDecoder, FramesOfTheFfmpegEncoderDecodeTo1024FramesAtTheirRate)
{
    test::TempHome home;
    for (const auto& [rate, channels] : {std::pair {48000, 2}, std::pair {44100, 1}, std::pair {16000, 2}}) {
        const Frames frames = adtsFrames(rate, channels, home.root());
        ASSERT_GT(frames.size(), 10u) << rate; // a second of sound
        AACADTSDecoder decoder(rate, channels);
        int decoded = 0;
        float loudest = 0;
        for (const auto& frame : frames) {
            // A frame may give no buffer; the count below allows that for one frame of the stream
            // at most.
            PCMBufferRef buffer = decoder.decode(frame);
            if (!buffer)
                continue;
            ++decoded;
            EXPECT_EQ(buffer->frameLength(), 1024u);
            EXPECT_EQ(buffer->sampleRate(), rate);
            EXPECT_EQ(buffer->channelCount(), channels);
            // The last channel is measured, so in stereo a second plane left silent would fail the
            // check.
            loudest = std::max(loudest, peakOf(*buffer, channels - 1));
        }
        EXPECT_GE(decoded, int(frames.size()) - 1) << rate;
        EXPECT_GT(loudest, 0.05f) << "the tone is heard at " << rate;
    }
    AACADTSDecoder decoder(48000, 2);
    // The length field of this header is 7, the header alone, so there is no sound to decode. The
    // bytes after it in the next check have no ADTS sync word at all.
    const std::vector<std::uint8_t> header {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0xFF, 0xFC};
    EXPECT_FALSE(decoder.decode(header));
    EXPECT_FALSE(decoder.decode(std::vector<std::uint8_t>(64, 0x5A)));
}

TEST(AACADTSDecoder, MissingOrUnusableShapeFallsBackTo48kHzStereo)
{
    // One bad value discards the pair: 44100 Hz with 300 channels becomes 48000 Hz stereo, and a
    // good channel count of 1 does not survive a negative rate.
    for (const auto& [rate, channels] : {std::pair {0.0, 2L}, std::pair {-1.0, 1L}, std::pair {48000.0, 0L},
                                         std::pair {44100.0, 300L}}) {
        AACADTSDecoder decoder(rate, channels);
        EXPECT_EQ(decoder.sampleRate(), 48000);
        EXPECT_EQ(decoder.channelCount(), 2);
    }
}

TEST(AACDecoderBox, FramesBeforeAndDuringTheBuildAreDroppedThenDecodedWithTheDescription)
{
    test::TempHome home;
    const Frames frames = adtsFrames(44100, 1, home.root());
    ASSERT_GT(frames.size(), 5u);
    SerialExecutor worker("aac box test");
    // Holding the build back with a promise lets the test place its calls before, during and after
    // it without relying on timing.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int asked = 0;
    AACDecoderBox box(
        [&] {
            ++asked;
            released.wait(); // the build is held here
            RTSP::AudioMediaDescription description;
            description.codec = RTSP::AudioMediaDescription::Codec::aac;
            description.clockRate = 44100;
            description.channelCount = 1;
            return std::optional(description);
        },
        worker);
    // The call must return at once although the build it starts is blocked; if decode waited for
    // the build, the test would hang here, since the release comes later on this same thread.
    EXPECT_FALSE(box.decode(frames[0])); // starts the build
    EXPECT_FALSE(box.decode(frames[1])); // during the build
    EXPECT_FALSE(box.decode(frames[2]));
    release.set_value();
    // The worker runs its tasks in order, so this empty one ends only after the build. That also
    // makes `asked` fit to read from this thread.
    worker.perform([] {}); // the build has published
    EXPECT_TRUE(box.hasDecoder());
    int decoded = 0;
    for (std::size_t i = 3; i < frames.size(); ++i) {
        PCMBufferRef buffer = box.decode(frames[i]);
        if (buffer) {
            ++decoded;
            EXPECT_EQ(buffer->sampleRate(), 44100);
            EXPECT_EQ(buffer->channelCount(), 1);
        }
    }
    // Three frames were dropped and one more may give no sound: of 45 frames, 42 are fed and at
    // least 41 must decode.
    EXPECT_GE(decoded, int(frames.size()) - 4);
    // The frames that came during the build did not ask for the description again.
    EXPECT_EQ(asked, 1);
}

TEST(AACDecoderBox, WithoutADescriptionTheDecoderIsFor48kHzStereo)
{
    test::TempHome home;
    const Frames frames = adtsFrames(48000, 2, home.root());
    ASSERT_GT(frames.size(), 3u);
    SerialExecutor worker("aac box test");
    AACDecoderBox box([] { return std::optional<RTSP::AudioMediaDescription>(); }, worker);
    // This frame is lost, as it only sets off the build.
    EXPECT_FALSE(box.decode(frames[0]));
    worker.perform([] {});
    PCMBufferRef buffer = box.decode(frames[1]);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->sampleRate(), 48000);
    EXPECT_EQ(buffer->channelCount(), 2);
}

// Samples alternate in sign and grow to their full size at the last one, so channel c peaks at
// level * (c + 1). With 100 frames that last sample is negative: a meter that ignored negative
// values or stopped early would read too low.
PCMBufferRef tone(int channels, std::uint32_t frames, float level)
{
    PCMBufferRef buffer = PCMBuffer::makeFloat(48000, channels, frames);
    buffer->setFrameLength(frames);
    for (int c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatChannel(c)[i] = (i % 2 ? -1.0f : 1.0f) * level * float(c + 1) * float(i + 1) / float(frames);
    return buffer;
}

TEST(AudioLevelTracker, PeaksSinceTheLastReadRestartingOnAChannelCountChange)
{
    AudioLevelTracker tracker;
    // Before any sound no channel count is known, so the list is empty rather than holding zeros.
    EXPECT_TRUE(tracker.read().empty());
    tracker.accumulate(*tone(1, 100, 0.25f));
    // The quieter block must not lower the peak of 0.25 already held.
    tracker.accumulate(*tone(1, 100, 0.125f));
    EXPECT_EQ(tracker.read(), std::vector<float>({0.25f}));
    // Reading resets the peak but keeps the channel count, hence one zero and not an empty list.
    EXPECT_EQ(tracker.read(), std::vector<float>({0.0f})) << "silence since the read";

    tracker.accumulate(*tone(2, 100, 0.5f));
    EXPECT_EQ(tracker.read(), std::vector<float>({0.5f, 1.0f})) << "mono's peak does not carry into stereo";

    // Its frame length is never set, so it has room for ten frames but holds none.
    PCMBufferRef empty = PCMBuffer::makeFloat(48000, 2, 10);
    tracker.accumulate(*empty);
    // This buffer has one channel: were it metered, the count would change and the read below
    // would give one value. Two zeros show that the interleaved buffer was passed over and stereo
    // kept.
    PCMBufferRef interleaved = PCMBuffer::make(48000, 1, PCMFormat::float32, true, 10);
    interleaved->setFrameLength(10);
    tracker.accumulate(*interleaved);
    EXPECT_EQ(tracker.read(), std::vector<float>({0.0f, 0.0f}));
}

} // namespace
} // namespace palomir
