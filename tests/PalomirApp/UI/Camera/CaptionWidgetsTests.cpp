// The captions over a camera picture as drawn: the status overlay's waiting placeholder and corner
// badge, and the feed notice that asks for the height its wrapped lines take.
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/FeedStatusOverlay.h"
#include "UI/Design/Palette.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

constexpr int kTolerance = 40;

// The part of the image inside the rectangle.
QImage region(const QImage& image, const QRectF& rect)
{
    return image.copy(rect.toAlignedRect());
}

TEST(FeedStatusOverlay, AFailureWithNoDetailWaitsCentredThenBadgesTheLastPicture)
{
    FeedStatusOverlay overlay;
    overlay.resize(320, 180);
    const QRectF centre(60, 50, 200, 80);
    const QRectF corner(200, 140, 120, 40);

    EXPECT_FALSE(test::containsColour(test::grabbed(overlay), Palette::faint(), kTolerance)) << "idle: nothing";

    overlay.setStatus({PALOMIR_CAMERA_FEED_FAILED, 0, ""});
    EXPECT_EQ(overlay.overlay().text, "No picture");
    QImage shown = test::grabbed(overlay);
    EXPECT_TRUE(test::containsColour(region(shown, centre), Palette::faint(), kTolerance));
    EXPECT_FALSE(test::containsColour(shown, Palette::warn(), kTolerance));

    overlay.setStatus({PALOMIR_CAMERA_FEED_FAILED, 7, ""});
    shown = test::grabbed(overlay);
    const QRectF badge = overlay.badgeRect();
    EXPECT_TRUE(corner.contains(badge));
    EXPECT_TRUE(test::containsColour(region(shown, badge), Palette::warn(), kTolerance));
    EXPECT_FALSE(test::containsColour(region(shown, centre), Palette::faint(), kTolerance));

    // A long failure sentence stays one line inside the picture, 6 points in.
    overlay.setStatus({PALOMIR_CAMERA_FEED_FAILED, 8,
                       "The camera closed the connection before its picture arrived — check its address."});
    EXPECT_GE(overlay.badgeRect().left(), FeedStatusOverlay::kBadgeInset);
    EXPECT_NEAR(overlay.badgeRect().right(), 320 - FeedStatusOverlay::kBadgeInset, 0.5);
}

TEST(FeedNotice, WrapsOntoTheLinesItNeedsAndReadsAsOne)
{
    FeedNotice notice("No NDI source chosen", "Settings › Cameras › this camera › NDI source.");
    EXPECT_EQ(notice.accessibleName(), "No NDI source chosen Settings › Cameras › this camera › NDI source.");
    EXPECT_TRUE(notice.hasHeightForWidth());
    const int wide = notice.heightForWidth(600);
    const int narrow = notice.heightForWidth(120);
    EXPECT_GT(narrow, wide) << "the remedy wraps rather than being cut";
    notice.resize(120, narrow);
    EXPECT_TRUE(test::containsColour(test::grabbed(notice), Palette::faint(), kTolerance));
}

} // namespace
} // namespace palomir
