// NDI camera pictures on the stand-in NDI runtime and its senders.
#include "CameraPictureFixture.h"

#include "Fixture/StreamCameras.h"
#include "PalomirApp/Core/NDIStandinSender.h"
#include "TestSupport/ThreadCount.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/NDIPicture.h"
#include "UI/Camera/NDISurface.h"

#include <QCoreApplication>

#include <cstring>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::runEventsUntil;
using test::threadsNamed;

// Receiving runs on a thread of its own, so the tests wait for receiver and thread counts to
// settle and do not read them straight after a view is made or removed.
class NDIPictureTest : public test::CameraPictureTest {
protected:
    NDIPictureTest() { (void)palomirndi_available(); } // loads the stand-in, so its switches answer

    static Camera ndiCamera(std::optional<std::string> source) { return test::ndiCamera("Stage", std::move(source)); }

    static NDIPicture& ndi(const CameraFeedView& view)
    {
        // The view must be showing an NDI picture when this is called; the notice and the surface
        // are both reached through it.
        auto* picture = qobject_cast<NDIPicture*>(view.picture());
        EXPECT_TRUE(picture) << "not the NDI picture";
        return *picture;
    }

    // Sends one 64×36 picture of that grey level.
    static void send(PalomirNDISender* sender, std::uint8_t level)
    {
        PalomirPixelBuffer* picture = palomirpb_create(64, 36, PALOMIR_PIXEL_FORMAT_BGRA);
        // Bytes per row times 36 covers any padding at the row ends. Alpha gets the level too, so
        // 0xFF gives opaque white.
        std::memset(palomirpb_base_address(picture), level, palomirpb_bytes_per_row(picture) * 36);
        palomirndi_sender_send_video(sender, picture);
        // This gives up the reference that create returned, once per picture sent.
        palomirpb_release(picture);
    }

    bool receiversAre(std::int32_t count)
    {
        // The count is polled while events run, because a receiver can come or go some time after
        // its view.
        return runEventsUntil([&] { return test::ndiStandinLiveReceivers() == count; }, 5s);
    }
};

TEST_F(NDIPictureTest, ANoticeWithoutASourceAndNoThread)
{
    // Without the runtime the picture would show the notice about installing NDI instead.
    ASSERT_TRUE(palomirndi_available());
    // A source never set and one set to an empty string must lead to the same notice.
    for (const auto& source : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto view = show(ndiCamera(source));
        ASSERT_TRUE(ndi(*view).notice());
        EXPECT_EQ(ndi(*view).notice()->title(), "No NDI source chosen");
        EXPECT_EQ(ndi(*view).notice()->remedy(), "Settings › Cameras › this camera › NDI source.");
        EXPECT_EQ(ndi(*view).surface(), nullptr);
        EXPECT_EQ(threadsNamed("NDI "), 0);
    }
}

TEST_F(NDIPictureTest, ARefusedSourceSaysSoAndItsThreadEnds)
{
    test::refuseNDIReceivers(true);
    auto view = show(ndiCamera("Refused"));
    EXPECT_TRUE(runEventsUntil([&] { return ndi(*view).message() == NDISurface::kCannotOpen; }, 5s));
    EXPECT_TRUE(runEventsUntil([] { return threadsNamed("NDI Refused") == 0; }, 5s));
    EXPECT_EQ(ndi(*view).surface()->preview().framesShown(), 0u);
    test::refuseNDIReceivers(false);
}

TEST_F(NDIPictureTest, TheSendersPicturesClearTheMessageAndRemovalReleasesTheReceiverOnce)
{
    auto sender = test::ndiStandinSender("Stage Cam", "127.0.0.1:5961");
    // Counts are compared with this starting value, so receivers that already exist do not matter.
    const auto receivers = test::ndiStandinLiveReceivers();
    auto view = show(ndiCamera("Stage Cam"));
    ASSERT_TRUE(ndi(*view).surface());
    EXPECT_EQ(ndi(*view).surface()->threadName(), "NDI Stage Cam");
    ASSERT_TRUE(receiversAre(receivers + 1));
    EXPECT_EQ(threadsNamed("NDI Stage Cam"), 1);

    const auto& preview = ndi(*view).surface()->preview();
    EXPECT_TRUE(runEventsUntil(
        [&] {
            // Every poll sends another picture, so the wait does not depend on the receiver being
            // connected in time for the first.
            send(sender.get(), 0x80);
            return preview.framesShown() >= 3;
        },
        5s));
    EXPECT_FALSE(ndi(*view).message());
    EXPECT_EQ(preview.image().width(), 64);

    // Removed while nothing arrives: the thread ends within a receive time-out, the receiver once.
    const auto removed = std::chrono::steady_clock::now();
    view.reset();
    EXPECT_TRUE(receiversAre(receivers));
    EXPECT_TRUE(runEventsUntil([] { return threadsNamed("NDI Stage Cam") == 0; }, 3s));
    // The clock started before the view went, so the receiver's release and the thread's end must
    // together take under 2 s, whatever the separate waits allow.
    EXPECT_LT(std::chrono::steady_clock::now() - removed, 2s);
}

TEST_F(NDIPictureTest, AHeldUpMainThreadFindsOnlyTheNewestPicture)
{
    auto sender = test::ndiStandinSender("Held", "127.0.0.1:5962");
    auto view = show(ndiCamera("Held"));
    const auto& preview = ndi(*view).surface()->preview();
    ASSERT_TRUE(runEventsUntil(
        [&] {
            send(sender.get(), 0x20);
            return preview.framesShown() >= 1;
        },
        5s));
    // Pictures left over from the polling above are shown now; otherwise one of them could be
    // counted in the difference below.
    runFor(100ms);
    const auto before = preview.framesShown();
    // One second with the main thread held while ten pictures arrive, the last of them white.
    for (int i = 0; i < 10; ++i) {
        send(sender.get(), i == 9 ? 0xFF : 0x40);
        std::this_thread::sleep_for(100ms);
    }
    // Ten pictures arrived while no events ran, yet one pass shows a single one: a newer picture
    // takes the place of the one still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.framesShown() - before, 1u);
    // White is the tenth picture, sent at i == 9; grey here would mean an older one had been kept.
    EXPECT_EQ(preview.image().pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(NDIPictureTest, APictureArrivingAfterRemovalIsReleasedUnshown)
{
    auto sender = test::ndiStandinSender("Late", "127.0.0.1:5963");
    const auto receivers = test::ndiStandinLiveReceivers();
    auto view = show(ndiCamera("Late"));
    const auto& preview = ndi(*view).surface()->preview();
    ASSERT_TRUE(runEventsUntil(
        [&] {
            send(sender.get(), 0x30);
            return preview.framesShown() >= 1;
        },
        5s));
    // A picture is handed over while the main thread is held; the view goes before it runs.
    send(sender.get(), 0x60);
    // Sleeping, unlike runFor, runs no events, so the picture is still waiting to be shown when
    // the view is destroyed.
    std::this_thread::sleep_for(200ms);
    // The preview reference points into the view and must not be read after this. The events run
    // next give the late delivery its chance to arrive with no view left.
    view.reset();
    runFor(100ms);
    EXPECT_TRUE(receiversAre(receivers));
}

} // namespace
} // namespace palomir
