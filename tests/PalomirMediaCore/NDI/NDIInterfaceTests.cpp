// The flat NDI functions over the stand-in runtime, which the build puts on the process's own
// search list.
#include "PalomirMediaCore.h"
#include "TestSupport/NDIStandin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives a sent picture ample time to arrive; waits with nothing sent use a much shorter 20 ms.
constexpr std::uint32_t kWaitMilliseconds = 1000;

// One deleter with an overload for each handle type, so the pointer's type picks the matching
// release function and a handle cannot go to the wrong one.
struct Release {
    void operator()(PalomirNDISender* s) const { palomirndi_sender_release(s); }
    void operator()(PalomirNDIReceiver* r) const { palomirndi_receiver_release(r); }
    void operator()(PalomirNDIFinder* f) const { palomirndi_finder_release(f); }
    void operator()(PalomirPixelBuffer* b) const { palomirpb_release(b); }
};
template <typename T>
using Owned = std::unique_ptr<T, Release>;

// Fills each byte from the seed, its column and its row, wrapping at 256, so shifted or swapped
// rows show up in a comparison. With seed 3, byte 5 of row 2 is 3 + 35 + 26 = 64. Rows are stepped
// by the buffer's own stride, which may be wider than width * 4. The caller owns the result.
Owned<PalomirPixelBuffer> picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed)
{
    Owned<PalomirPixelBuffer> buffer(palomirpb_create(width, height, PALOMIR_PIXEL_FORMAT_BGRA));
    std::uint8_t* base = palomirpb_base_address(buffer.get());
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 4; ++x)
            base[y * palomirpb_bytes_per_row(buffer.get()) + x] = std::uint8_t(seed + x * 7 + y * 13);
    return buffer;
}

// Sizes are compared first because the loop reads both buffers by the first one's height. Each row
// is found with its own buffer's stride and only width * 4 bytes are compared, so padding and
// differing strides do not count. This holds for four-byte pixels only.
bool samePixels(PalomirPixelBuffer* a, PalomirPixelBuffer* b)
{
    if (palomirpb_width(a) != palomirpb_width(b) || palomirpb_height(a) != palomirpb_height(b))
        return false;
    for (std::uint32_t y = 0; y < palomirpb_height(a); ++y)
        if (std::memcmp(palomirpb_base_address(a) + y * palomirpb_bytes_per_row(a),
                        palomirpb_base_address(b) + y * palomirpb_bytes_per_row(b), palomirpb_width(a) * 4))
            return false;
    return true;
}

void setExtraChannelStride(std::int32_t bytes)
{
    auto set = palomir::test::ndiStandinFunction<void (*)(std::int32_t)>("standin_ndi_set_extra_channel_stride");
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_NE(set, nullptr);
    set(bytes);
}

class NDIInterface : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a runtime.
    void SetUp() override { ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list"; }
};

TEST_F(NDIInterface, SenderIsListedAndItsPicturesArriveUnchanged)
{
    EXPECT_STREQ(palomirndi_version(), "Stand-in NDI runtime 1.0");
    Owned<PalomirNDIFinder> finder(palomirndi_finder_create());
    ASSERT_TRUE(finder);
    // The list holds what the last refresh found, and its return value is the number of entries.
    // An index past the end gives an empty string, not null.
    EXPECT_EQ(palomirndi_finder_refresh(finder.get()), 0u);
    EXPECT_STREQ(palomirndi_finder_name(finder.get(), 0), "");

    Owned<PalomirNDISender> sender(palomirndi_sender_create("Programme"));
    ASSERT_TRUE(sender);
    // ASSERT, because the lines below read entry 0 and hand its address to the receiver.
    ASSERT_EQ(palomirndi_finder_refresh(finder.get()), 1u);
    EXPECT_STREQ(palomirndi_finder_name(finder.get(), 0), "Programme");
    // Copied into a string, so later calls on the finder cannot affect it.
    const std::string url = palomirndi_finder_url(finder.get(), 0);
    EXPECT_FALSE(url.empty());
    EXPECT_STREQ(palomirndi_finder_url(finder.get(), 1), "");

    EXPECT_EQ(palomirndi_sender_connections(sender.get()), 0);
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Programme", url.c_str()));
    ASSERT_TRUE(receiver);
    // Creating the receiver is enough to count as a connection; no picture has been asked for yet.
    EXPECT_EQ(palomirndi_sender_connections(sender.get()), 1);

    auto sent = picture(64, 36, 3);
    palomirndi_sender_send_video(sender.get(), sent.get());
    Owned<PalomirPixelBuffer> got(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds));
    ASSERT_TRUE(got);
    EXPECT_EQ(palomirpb_pixel_format(got.get()), PALOMIR_PIXEL_FORMAT_BGRA);
    EXPECT_TRUE(samePixels(got.get(), sent.get()));
    // Whatever the caller's real rate, pictures are announced at 30 frames per second.
    auto lastRate = palomir::test::ndiStandinFunction<void (*)(std::int32_t*, std::int32_t*)>("standin_ndi_last_video_rate");
    ASSERT_NE(lastRate, nullptr);
    std::int32_t numerator = 0, denominator = 0;
    lastRate(&numerator, &denominator);
    EXPECT_EQ(numerator, 30000);
    EXPECT_EQ(denominator, 1000);

    // A new size gives buffers of that size.
    auto smaller = picture(32, 18, 9);
    palomirndi_sender_send_video(sender.get(), smaller.get());
    Owned<PalomirPixelBuffer> resized(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds));
    ASSERT_TRUE(resized);
    EXPECT_TRUE(samePixels(resized.get(), smaller.get()));

    // Nothing sent: the wait ends with none.
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), 20), nullptr);

    // The receiver is still alive here: a source leaves the list with its sender, whoever is still
    // connected, and the finder shows it at its next refresh.
    sender.reset();
    EXPECT_EQ(palomirndi_finder_refresh(finder.get()), 0u);
    EXPECT_STREQ(palomirndi_finder_name(finder.get(), 0), "");
}

TEST_F(NDIInterface, PicturesLargerThanTheCapAreRefused)
{
    Owned<PalomirNDISender> sender(palomirndi_sender_create("Huge"));
    // Without an address the receiver finds its source by name alone.
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Huge", nullptr));
    // One pixel over the widest accepted size, and only 2 rows high to keep the buffer small. The
    // send reports nothing, so the refusal shows only as a wait that ends without a picture.
    auto tooWide = picture(8193, 2, 1);
    palomirndi_sender_send_video(sender.get(), tooWide.get());
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds), nullptr);
    // Exactly 8192 still passes, and it arrives on the same sender and receiver, so a refused
    // picture does not end the connection.
    auto widest = picture(8192, 2, 1);
    palomirndi_sender_send_video(sender.get(), widest.get());
    Owned<PalomirPixelBuffer> got(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds));
    ASSERT_TRUE(got);
    EXPECT_TRUE(samePixels(got.get(), widest.get()));
}

TEST_F(NDIInterface, AudioIsInterleavedAndWaitsForRoomEnough)
{
    Owned<PalomirNDISender> sender(palomirndi_sender_create("Sound"));
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Sound", nullptr));
    // Planes handed out 3½ floats apart beyond their length: the stride is cut to whole floats.
    setExtraChannelStride(14);
    // A plane is 1602 * 4 = 6408 bytes; 14 more make a stride of 6422 bytes, which holds 1605
    // whole floats.
    constexpr int kSamples = 1602;
    std::vector<float> planar(2 * kSamples);
    // The second channel is the negative of the first, so swapped channels, or a plane read from
    // the wrong offset, give wrong values below. Whole numbers this small are exact in a float.
    for (int s = 0; s < kSamples; ++s) {
        planar[s] = float(s);
        planar[kSamples + s] = -float(s);
    }
    palomirndi_sender_send_audio(sender.get(), planar.data(), 48000, 2, kSamples);
    // No picture was sent, so none comes back; the sound is looked for only after this call. The
    // extra stride stays in force until it returns.
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), kWaitMilliseconds), nullptr);
    setExtraChannelStride(0);
    ASSERT_TRUE(palomirndi_receiver_has_audio(receiver.get()));
    EXPECT_EQ(palomirndi_receiver_audio_sample_rate(receiver.get()), 48000);
    EXPECT_EQ(palomirndi_receiver_audio_channels(receiver.get()), 2);
    EXPECT_EQ(palomirndi_receiver_audio_frame_count(receiver.get()), kSamples);

    // The one float beyond the sound is a guard: it must still be 99 after the copy.
    std::vector<float> out(2 * kSamples + 1, 99.0f);
    // Room is counted in floats, not frames: 1602 frames of 2 channels need 3204. With 3203 the
    // copy is refused and the sound stays waiting, so the caller can try again with a larger
    // buffer.
    EXPECT_FALSE(palomirndi_receiver_copy_audio(receiver.get(), out.data(), 2 * kSamples - 1));
    EXPECT_TRUE(palomirndi_receiver_has_audio(receiver.get()));
    ASSERT_TRUE(palomirndi_receiver_copy_audio(receiver.get(), out.data(), 2 * kSamples));
    // A successful copy takes the sound, so the same block is not handed out twice.
    EXPECT_FALSE(palomirndi_receiver_has_audio(receiver.get()));
    for (int s = 0; s < kSamples; ++s) {
        // ASSERT stops at the first wrong sample instead of reporting thousands.
        ASSERT_EQ(out[2 * s], float(s)) << s;
        ASSERT_EQ(out[2 * s + 1], -float(s)) << s;
    }
    EXPECT_EQ(out[2 * kSamples], 99.0f);
    // The frame count still describes the last block after it was taken, so only has_audio tells
    // whether sound is waiting. The copy below fails for that reason, although it has room for
    // 3205 floats.
    EXPECT_EQ(palomirndi_receiver_audio_frame_count(receiver.get()), kSamples);
    EXPECT_FALSE(palomirndi_receiver_copy_audio(receiver.get(), out.data(), out.size()));
}

} // namespace

namespace {

TEST_F(NDIInterface, MissingArgumentsOnLiveHandlesAreIgnored)
{
    // Four floats are just enough for 2 channels of 2 frames, so in the two calls that use them
    // only the zero count is at fault.
    float samples[4] = {};
    Owned<PalomirNDISender> sender(palomirndi_sender_create("Nulls"));
    Owned<PalomirNDIReceiver> receiver(palomirndi_receiver_create("Nulls", nullptr));
    palomirndi_sender_send_video(sender.get(), nullptr);
    palomirndi_sender_send_audio(sender.get(), nullptr, 48000, 2, 2);
    palomirndi_sender_send_audio(sender.get(), samples, 48000, 0, 2);
    palomirndi_sender_send_audio(sender.get(), samples, 48000, 2, 0);
    // The send calls return nothing, so the receiver is asked instead: neither a picture nor sound
    // may have come through.
    EXPECT_EQ(palomirndi_receiver_copy_frame(receiver.get(), 20), nullptr);
    EXPECT_FALSE(palomirndi_receiver_has_audio(receiver.get()));
    EXPECT_FALSE(palomirndi_receiver_copy_audio(receiver.get(), nullptr, 100));
}

} // namespace
