#include "Live/LiveSession.h"
#include "Live/LiveVideoEncoder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPatience = 30s;

// Joins the session to the encoder on the session's thread, as the kit's video settings do.
bool liveEncoderJoin(LiveSession& session, const std::shared_ptr<LiveVideoEncoder>& encoder)
{
    std::atomic<bool> joined {false};
    session.setVideo(encoder, [&](std::optional<std::string>) { joined = true; });
    return test::waitFor([&] { return joined.load(); }, kPatience);
}

// One destination leaves (its audio fell behind, or it stopped) while pictures are still queued
// for the shared encode: the codec is drained and renewed for the others between two pictures,
// never under one being encoded. Run under the thread sanitizer this shows the two exclusive.
TEST(LiveVideoEncoder, ADestinationLeavingWhilePicturesAreQueuedRenewsTheCodecForTheOthers)
{
    auto encoder = std::make_shared<LiveVideoEncoder>();
    ASSERT_EQ(encoder->open({320, 180, 500'000, 1, 25}), std::nullopt);
    auto leaving = std::make_shared<LiveSession>(LiveSession::Options {});
    auto staying = std::make_shared<LiveSession>(LiveSession::Options {});
    ASSERT_TRUE(liveEncoderJoin(*leaving, encoder));
    ASSERT_TRUE(liveEncoderJoin(*staying, encoder));

    const PixelBufferRef picture = PixelBuffer::make(640, 360, PixelBuffer::Format::BGRA);
    std::atomic<std::int64_t> milliseconds {0};
    std::atomic<int> taken {0};
    std::atomic<bool> feeding {true};
    std::thread feeder([&] {
        while (feeding) {
            taken += encoder->submit(picture, milliseconds += 40) ? 1 : 0;
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(test::waitFor([&] { return taken >= 20; }, kPatience));

    std::atomic<bool> closed {false};
    leaving->close([&](std::optional<std::string>) { closed = true; });
    ASSERT_TRUE(test::waitFor([&] { return closed.load(); }, kPatience));
    // The one that stays goes on: the renewed codec takes pictures again.
    const int takenAtLeave = taken;
    EXPECT_TRUE(test::waitFor([&] { return taken >= takenAtLeave + 20; }, kPatience)) << taken;
    feeding = false;
    feeder.join();

    // The last one leaving drains it for good.
    closed = false;
    staying->close([&](std::optional<std::string>) { closed = true; });
    ASSERT_TRUE(test::waitFor([&] { return closed.load(); }, kPatience));
    EXPECT_FALSE(encoder->submit(picture, milliseconds + 40));
}

// A picture handed on again for another destination is answered as the first hand-off was.
TEST(LiveVideoEncoder, APictureHandedOnTwiceIsAnsweredAsItsFirstHandOff)
{
    auto encoder = std::make_shared<LiveVideoEncoder>();
    const PixelBufferRef picture = PixelBuffer::make(64, 36, PixelBuffer::Format::BGRA);
    EXPECT_FALSE(encoder->submit(picture, 0)) << "not open";
    ASSERT_EQ(encoder->open({64, 36, 100'000, 1, 25}), std::nullopt);
    auto session = std::make_shared<LiveSession>(LiveSession::Options {});
    ASSERT_TRUE(liveEncoderJoin(*session, encoder));
    EXPECT_TRUE(encoder->submit(picture, 40));
    EXPECT_TRUE(encoder->submit(picture, 40));
    // More pictures at once than the encoder queues: the ones past the queue are dropped, and
    // their second hand-off says so too.
    std::int64_t at = 40;
    bool dropped = false;
    for (std::size_t count = 0; count < 10 * LiveVideoEncoder::kQueuedPictures && !dropped; ++count)
        dropped = !encoder->submit(picture, at += 40);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(encoder->submit(picture, at));
    EXPECT_GE(encoder->droppedPictures(), 1u);
}

// The owners let go of the sessions and of the encoder while it goes on handing packets on:
// whichever thread ends up with the last reference ends each cleanly, never by waiting for itself.
TEST(LiveVideoEncoder, OwnersLettingGoWhilePacketsAreHandedOnEndEverythingCleanly)
{
    const PixelBufferRef picture = PixelBuffer::make(64, 36, PixelBuffer::Format::BGRA);
    for (int round = 0; round < 50; ++round) {
        auto encoder = std::make_shared<LiveVideoEncoder>();
        ASSERT_EQ(encoder->open({64, 36, 100'000, 1, 25}), std::nullopt);
        std::vector<std::shared_ptr<LiveSession>> sessions;
        for (int count = 0; count < 8; ++count) {
            sessions.push_back(std::make_shared<LiveSession>(LiveSession::Options {}));
            ASSERT_TRUE(liveEncoderJoin(*sessions.back(), encoder));
        }
        // Feeds until the encoder has ended.
        std::thread feeder([weak = std::weak_ptr<LiveVideoEncoder>(encoder), &picture] {
            std::int64_t at = 0;
            while (auto fed = weak.lock())
                fed->submit(picture, at += 40);
        });
        // Until the feeder keeps the queue full.
        ASSERT_TRUE(test::waitFor([&] { return !encoder->submit(picture, 0); }, kPatience));
        encoder.reset();
        sessions.clear();
        feeder.join();
    }
}

} // namespace
} // namespace palomir
