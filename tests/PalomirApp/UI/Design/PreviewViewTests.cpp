// The preview view painted offscreen and read back with grab().
#include "UI/Design/PreviewView.h"

// The depacketiser under the RTSP client has a member named like Qt's `emit` keyword macro.
#pragma push_macro("emit")
#undef emit
#include "Media/RTSPClient.h"
#pragma pop_macro("emit")

#include "Decoder/VideoSampleDecoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/WorkerPool.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/EngineDevice.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PaintCache.h"
#include "UI/Design/PreviewPull.h"
#include "UI/Design/PreviewRefresh.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::colourDistance;
using test::grabbed;
using test::pumpUntil;

const QColor kPictureColour(0xC0, 0x40, 0x20);

PixelBufferRef solid(std::uint32_t width, std::uint32_t height, const QColor& colour = kPictureColour)
{
    auto picture = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = picture->row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(colour.blue());
            row[4 * x + 1] = std::uint8_t(colour.green());
            row[4 * x + 2] = std::uint8_t(colour.red());
            row[4 * x + 3] = 0xFF;
        }
    }
    return picture;
}

class PreviewViewTest : public ::testing::Test {
protected:
    PreviewViewTest() { view.resize(400, 300); }
    QColor at(int x, int y) { return grabbed(view).pixelColor(x, y); }
    PreviewView view;
};

TEST_F(PreviewViewTest, PresentingNoneChangesNothing)
{
    const QImage empty = grabbed(view);
    view.present(PixelBufferRef());
    EXPECT_EQ(grabbed(view), empty);
    EXPECT_EQ(view.formatsMade(), 0u);
    EXPECT_EQ(view.framesShown(), 0u);

    view.present(solid(64, 36));
    const QImage shown = grabbed(view);
    view.present(PixelBufferRef());
    EXPECT_EQ(grabbed(view), shown);
    EXPECT_EQ(view.formatsMade(), 1u);
    EXPECT_EQ(view.framesShown(), 1u);
    view.clear();
    view.present(solid(64, 36));
    EXPECT_EQ(view.framesShown(), 2u) << "the count survives a clear";
}

TEST_F(PreviewViewTest, APictureCountsAsPaintedOnlyOnceAPaintDrawsIt)
{
    view.present(solid(64, 36));
    EXPECT_EQ(view.framesShown(), 1u);
    EXPECT_EQ(view.framesPainted(), 0u) << "on show, waiting for its paint";
    grabbed(view);
    EXPECT_EQ(view.framesPainted(), 1u);
    view.present(solid(64, 36));
    view.clear();
    grabbed(view);
    EXPECT_EQ(view.framesPainted(), 1u) << "an empty view paints no picture";
}

TEST_F(PreviewViewTest, PictureIsFittedWithBlackBarsAndTheStripAlongTheBottom)
{
    view.setShowsBorder(false);
    view.updateBorder();
    view.present(solid(1920, 1080));
    const QImage image = grabbed(view);
    // 400×225 centred: bars of 37.5 above and below.
    for (int y : {40, 150, 260})
        EXPECT_LE(colourDistance(image.pixelColor(200, y), kPictureColour), 2) << y;
    for (int x : {2, 200, 397})
        EXPECT_LE(colourDistance(image.pixelColor(x, 38), kPictureColour), 2) << x;
    for (int y : {5, 35, 264, 275})
        EXPECT_EQ(image.pixelColor(200, y), QColor(Qt::black)) << y;
    // The rounded corner shows what lies behind the view, not the picture or the black.
    EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::black));

    // A picture reaching the bottom is darkened by the strip (18 points at 0.55 black).
    view.present(solid(400, 300));
    const QColor shaded = test::blended(Qt::black, kPictureColour, 0.55);
    EXPECT_LE(colourDistance(at(200, 290), shaded), 2);
    EXPECT_LE(colourDistance(at(200, 283), shaded), 2);
    EXPECT_LE(colourDistance(at(200, 280), kPictureColour), 2);
}

TEST_F(PreviewViewTest, FormatIsMadeAtEachChangeAndAfterClear)
{
    view.present(solid(1920, 1080));
    EXPECT_EQ(view.formatsMade(), 1u);
    view.present(solid(1920, 1080));
    EXPECT_EQ(view.formatsMade(), 1u);
    view.present(solid(1280, 720));
    EXPECT_EQ(view.formatsMade(), 2u);
    view.present(solid(1280, 720));
    EXPECT_EQ(view.formatsMade(), 2u);
    ASSERT_TRUE(view.format());
    EXPECT_EQ(view.format()->width(), 1280u);
    EXPECT_EQ(view.format()->height(), 720u);

    view.clear();
    EXPECT_FALSE(view.format());
    EXPECT_EQ(at(200, 150), QColor(Qt::black));
    view.present(solid(1280, 720));
    EXPECT_EQ(view.formatsMade(), 3u);
    EXPECT_LE(colourDistance(at(200, 150), kPictureColour), 2);
}

// A capture card's 1080p picture ('2vuy', BT.601 video range as the cards deliver): `left` on the
// left half, `right` on the right.
PixelBufferRef captured(const QColor& left, const QColor& right)
{
    struct YCbCr {
        std::uint8_t y, cb, cr;
    };
    auto encoded = [](const QColor& c) {
        const double r = c.red(), g = c.green(), b = c.blue();
        return YCbCr {std::uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
                      std::uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112 * b) / 255)),
                      std::uint8_t(std::lround(128 + (112 * r - 93.786 * g - 18.214 * b) / 255))};
    };
    const YCbCr halves[2] = {encoded(left), encoded(right)};
    auto picture = PixelBuffer::make(1920, 1080, PixelBuffer::Format::UYVY);
    for (std::uint32_t y = 0; y < 1080; ++y) {
        auto* row = picture->row(y);
        for (std::uint32_t x = 0; x < 1920; x += 2) { // Cb Y'0 Cr Y'1
            const YCbCr& c = halves[x < 960 ? 0 : 1];
            row[2 * x] = c.cb;
            row[2 * x + 1] = row[2 * x + 3] = c.y;
            row[2 * x + 2] = c.cr;
        }
    }
    return picture;
}

const QColor kLeftColour(0x20, 0x90, 0xD0);
const QColor kRightColour(0xE0, 0xC0, 0x30);
// swscale's fixed-point 4:2:2 conversion against the exact formula.
constexpr int kConversionTolerance = 6;

// Holds every worker of the previews' shared conversion pool until released, so nothing posted to
// the pool can run meanwhile.
class HeldConversionPool {
public:
    HeldConversionPool()
    {
        for (std::size_t i = 0; i < PreviewConversion::kWorkers; ++i) {
            // Copies: a worker may still be returning from its wait when the holder is gone.
            PreviewConversion::workers().post([released = released_, holding = holding_] {
                ++*holding;
                released.wait();
            });
        }
        pumpUntil([&] { return holdsEveryWorker(); });
    }
    ~HeldConversionPool() { release(); }
    bool holdsEveryWorker() const { return holding_->load() == int(PreviewConversion::kWorkers); }
    void release()
    {
        if (!releasedOnce_.exchange(true))
            release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::shared_ptr<std::atomic<int>> holding_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> releasedOnce_ {false};
};

class CapturePictureTest : public PreviewViewTest {
protected:
    void showView()
    {
        view.setShowsBorder(false);
        view.updateBorder();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    bool shows(const QColor& left, const QColor& right)
    {
        const QImage image = grabbed(view);
        return colourDistance(image.pixelColor(100, 150), left) <= kConversionTolerance
            && colourDistance(image.pixelColor(300, 150), right) <= kConversionTolerance;
    }
};

// The picture is converted and shrunk in one step to the tile: 400×225 fitted in 400×300.
TEST_F(CapturePictureTest, ACapturePictureIsShownInItsColoursAtTheSizeItIsDrawnAt)
{
    showView();
    view.present(captured(kLeftColour, kRightColour));
    ASSERT_TRUE(pumpUntil([&] { return view.framesShown() == 1; }));
    const qreal ratio = view.devicePixelRatioF();
    EXPECT_EQ(view.image().size(), QSize(int(std::lround(400 * ratio)), int(std::lround(225 * ratio))));
    ASSERT_TRUE(view.format());
    EXPECT_EQ(view.format()->pixelFormat(), PixelBuffer::Format::UYVY);
    const QImage image = grabbed(view);
    for (int y : {40, 150, 255}) {
        EXPECT_LE(colourDistance(image.pixelColor(20, y), kLeftColour), kConversionTolerance) << y;
        EXPECT_LE(colourDistance(image.pixelColor(380, y), kRightColour), kConversionTolerance) << y;
    }
    EXPECT_EQ(image.pixelColor(200, 20), QColor(Qt::black)) << "the bars stay black";
    EXPECT_EQ(view.image().constBits()[3], 0xFF) << "the converted picture is copied, so it must be opaque";

    // A resized tile gets the picture again at its new size.
    view.resize(200, 150);
    ASSERT_TRUE(pumpUntil([&] { return view.framesShown() == 2; }));
    EXPECT_EQ(view.image().size(), QSize(int(std::lround(200 * ratio)), int(std::lround(112.5 * ratio))));
    EXPECT_EQ(view.formatsMade(), 1u);
}

// The pulls of a view come faster than the source's pictures: a picture pulled again is not
// converted again. And no conversion runs on the main thread: with every worker of the pool held,
// a presented picture stays unconverted however long the main thread runs.
TEST_F(CapturePictureTest, ConversionsRunOnThePoolOncePerNewPicture)
{
    showView();
    const auto first = captured(kLeftColour, kRightColour);
    const auto second = captured(kRightColour, kLeftColour);
    {
        HeldConversionPool held;
        ASSERT_TRUE(held.holdsEveryWorker());
        view.present(first);
        view.present(first);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.conversionsRequested(), 1u);
        EXPECT_EQ(view.framesShown(), 0u) << "converted on the main thread";
        EXPECT_TRUE(view.image().isNull());
        view.present(second);
        view.present(second);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.conversionsRequested(), 2u);
        EXPECT_EQ(view.framesShown(), 0u) << "converted on the main thread";
    }
    // The newest picture waiting is the one converted.
    ASSERT_TRUE(pumpUntil([&] { return shows(kRightColour, kLeftColour); }));
    view.present(second);
    EXPECT_EQ(view.conversionsRequested(), 2u);
}

TEST_F(CapturePictureTest, AHiddenViewConvertsNothingUntilShownAndThenOnlyTheNewest)
{
    view.present(captured(Qt::white, Qt::white));
    view.present(captured(kLeftColour, kRightColour));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.conversionsRequested(), 0u);
    EXPECT_EQ(view.framesShown(), 0u);

    showView();
    ASSERT_TRUE(pumpUntil([&] { return view.framesShown() == 1; }));
    EXPECT_EQ(view.conversionsRequested(), 1u);
    EXPECT_TRUE(shows(kLeftColour, kRightColour));

    view.hide();
    view.present(captured(kRightColour, kLeftColour));
    view.resize(200, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.conversionsRequested(), 1u);
}

// A programme picture larger than the view is shrunk on the pool while the view shows, and painted
// straight from its buffer while hidden.
TEST_F(CapturePictureTest, ALargeBGRAPictureIsShrunkOffTheMainThreadOnlyWhileShown)
{
    view.present(solid(1920, 1080));
    EXPECT_EQ(view.image().size(), QSize(1920, 1080)) << "hidden: shown at once, as it is";
    EXPECT_EQ(view.conversionsRequested(), 0u);

    showView();
    view.present(solid(1920, 1080, Qt::blue));
    EXPECT_EQ(view.framesShown(), 1u) << "resampled on the main thread";
    ASSERT_TRUE(pumpUntil([&] { return view.framesShown() == 2; }));
    EXPECT_EQ(view.conversionsRequested(), 1u);
    EXPECT_EQ(view.image().size(), QSize(400, 225));
    EXPECT_LE(colourDistance(grabbed(view).pixelColor(200, 150), Qt::blue), 2);

    view.present(solid(400, 225, kPictureColour));
    EXPECT_EQ(view.framesShown(), 3u) << "a picture no larger than drawn is shown at once";
    EXPECT_LE(colourDistance(grabbed(view).pixelColor(200, 150), kPictureColour), 2);

    // Half transparent, premultiplied: over the view's black it shows its colours as they are, and
    // the shrunk picture, copied rather than blended, is made opaque to show the same.
    auto translucent = solid(1920, 1080, QColor(0x60, 0x30, 0x18));
    for (std::uint32_t y = 0; y < translucent->height(); ++y)
        for (std::uint32_t x = 0; x < translucent->width(); ++x)
            translucent->row(y)[4 * x + 3] = 0x80;
    view.present(translucent);
    ASSERT_TRUE(pumpUntil([&] { return view.framesShown() == 4; }));
    EXPECT_EQ(view.image().constBits()[3], 0xFF);
    EXPECT_LE(colourDistance(grabbed(view).pixelColor(200, 150), QColor(0x60, 0x30, 0x18)), 2);
}

// The pictures asked for in one turn of the main thread, as a pull tick asks for every tile's, come
// back to it in one hand-back once all are converted, not one per picture; a picture that replaces
// one still waiting, or a view flushed meanwhile, holds no hand-back up.
TEST(PreviewConversionHandBack, ThePicturesOfOneTurnComeBackTogether)
{
    constexpr int kViews = 6;
    QWidget parent;
    parent.resize(3 * 200, 2 * 113);
    std::vector<PreviewView*> views;
    for (int i = 0; i < kViews; ++i) {
        views.push_back(new PreviewView(&parent));
        views.back()->setGeometry(200 * (i % 3), 113 * (i / 3), 200, 113);
    }
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const std::array<PixelBufferRef, 2> pictures {captured(kLeftColour, kRightColour),
                                                  captured(kRightColour, kLeftColour)};
    auto allShow = [&](std::uint64_t frames) {
        return std::all_of(views.begin(), views.end(),
                           [frames](PreviewView* view) { return view->framesShown() == frames; });
    };
    for (std::uint64_t tick = 1; tick <= 3; ++tick) {
        const auto before = PreviewConversion::handBacks();
        for (PreviewView* view : views)
            view->present(pictures[tick % 2]);
        ASSERT_TRUE(pumpUntil([&] { return allShow(tick); })) << tick;
        QTest::qWait(20);
        EXPECT_EQ(PreviewConversion::handBacks() - before, 1u) << tick;
    }

    // Held on the pool: a second picture replaces the first still waiting, and a flushed view drops
    // its own; the rest still come back, together.
    const auto before = PreviewConversion::handBacks();
    {
        HeldConversionPool held;
        ASSERT_TRUE(held.holdsEveryWorker());
        for (PreviewView* view : views)
            view->present(pictures[0]);
        QCoreApplication::processEvents();
        for (PreviewView* view : views)
            view->present(pictures[1]);
        views.front()->clear();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(views.begin() + 1, views.end(), [](PreviewView* view) { return view->framesShown() == 4; });
    }));
    QTest::qWait(20);
    EXPECT_EQ(PreviewConversion::handBacks() - before, 1u);
    EXPECT_EQ(views.front()->framesShown(), 3u);
}

// A parent that notes the regions it is asked to paint.
class PaintedBehind : public QWidget {
public:
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        QPainter(this).fillRect(rect(), Qt::darkGray);
    }
};

// Counts the paints of a widget it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Pictures arriving together are painted in one pass at the next refresh, and each pass paints
// nothing behind the view but its four corner squares.
TEST(PreviewViewRefresh, PicturesArrivingTogetherArePaintedOnceAndNothingBehindButTheCorners)
{
    PaintedBehind parent;
    auto* view = new PreviewView(&parent);
    view->setShowsBorder(false);
    view->updateBorder();
    parent.resize(400, 225);
    view->setGeometry(parent.rect());
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* body = view->findChild<QWidget*>();
    ASSERT_TRUE(body);
    PaintCounter counter;
    body->installEventFilter(&counter);

    view->present(solid(400, 225));
    // The refresh runs on a timer.
    ASSERT_TRUE(test::runEventsUntil([&] { return counter.paints > 0; }));
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        parent.painted = {};
        const int before = counter.paints;
        view->present(solid(400, 225, colour));
        QCoreApplication::sendPostedEvents(); // a paint asked for at once would be done here
        view->present(solid(400, 225, colour));
        ASSERT_TRUE(test::runEventsUntil([&] { return counter.paints > before; })) << "a new picture is painted";
        QTest::qWait(3 * int(PreviewRefresh::kInterval.count()));
        EXPECT_EQ(counter.paints, before + 1) << "two pictures before the refresh, one paint";
        const QRegion corners =
            QRegion(0, 0, 400, 225).subtracted(QRegion(4, 0, 392, 225)).subtracted(QRegion(0, 4, 400, 217));
        EXPECT_TRUE(parent.painted.subtracted(corners).isEmpty()) << "painted behind the picture";
        EXPECT_FALSE(parent.painted.isEmpty()) << "the corners show what lies behind";
    }
}

// A view told the colour it lies on paints its corners itself: a new picture repaints nothing
// behind it and nothing of the view but its body, and the view looks as it does without.
TEST(PreviewViewRefresh, AViewOnABackdropRepaintsNothingBehindItAndLooksTheSame)
{
    for (const bool bordered : {false, true}) {
        PaintedBehind parent;
        auto* plain = new PreviewView(&parent);
        auto* backed = new PreviewView(&parent);
        for (PreviewView* view : {plain, backed}) {
            view->setShowsBorder(bordered);
            view->updateBorder();
        }
        backed->setBackdrop(Qt::darkGray);
        parent.resize(400, 450);
        plain->setGeometry(0, 0, 400, 225);
        backed->setGeometry(0, 225, 400, 225);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        PaintCounter counter;
        backed->installEventFilter(&counter);

        for (const QColor& colour : {QColor(Qt::red), QColor(Qt::blue)}) {
            parent.painted = {};
            const int before = counter.paints;
            plain->present(solid(400, 225, colour));
            backed->present(solid(400, 225, colour));
            ASSERT_TRUE(test::runEventsUntil([&] { return backed->image().pixelColor(200, 100) == colour; }));
            QTest::qWait(3 * int(PreviewRefresh::kInterval.count()));
            EXPECT_TRUE(parent.painted.intersected(QRect(0, 225, 400, 225)).isEmpty()) << "painted behind" << bordered;
            EXPECT_EQ(counter.paints, before) << "the view itself repainted" << bordered;
        }
        const QImage shot = grabbed(parent);
        int worst = 0;
        for (int y = 0; y < 225; ++y)
            for (int x = 0; x < 400; ++x)
                worst = std::max(worst, colourDistance(shot.pixelColor(x, y), shot.pixelColor(x, y + 225)));
        EXPECT_EQ(worst, 0) << bordered;
    }
}

// Draws nothing and counts the clips along a path a painter sets (not the clearing a restore
// sends).
class PathClipCounter : public QPaintEngine {
public:
    int pathClips = 0;
    PathClipCounter() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        if ((state.state() & DirtyClipPath) && state.clipOperation() != Qt::NoClip && !state.clipPath().isEmpty())
            ++pathClips;
    }
    void drawPath(const QPainterPath&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return User; }
};

// A view on a backdrop paints its rounded corners in its body: a repaint that leaves the corners
// copies the picture and cuts nothing along the curve; one that reaches corners cuts along the
// curve of each of those alone.
TEST(PreviewViewRefresh, ARepaintClipsToTheCurveOfEachCornerItReachesAlone)
{
    PreviewView view;
    view.setBackdrop(Qt::darkGray);
    view.resize(400, 225);
    view.present(solid(400, 225));
    auto* body = view.findChild<QWidget*>();
    ASSERT_TRUE(body);
    struct Case {
        QRect repainted;
        int curves;
    };
    for (const Case& c : {Case {QRect(20, 20, 360, 185), 0}, Case {QRect(0, 30, 400, 160), 0},
                          Case {QRect(0, 0, 40, 40), 1}, Case {QRect(0, 200, 400, 25), 2},
                          Case {QRect(0, 0, 400, 225), 4}}) {
        PathClipCounter counter;
        test::EngineDevice device(counter, view.size());
        body->render(&device, c.repainted.topLeft(), QRegion(c.repainted), QWidget::RenderFlags());
        EXPECT_EQ(counter.pathClips, c.curves) << c.repainted.x() << "," << c.repainted.y();
    }
}

// Pulls at one interval run from one timer, which runs only while one of them is started; a pull
// stopped by another in the middle of a tick is not run in it.
TEST(PreviewPullTest, PullsAtOneIntervalShareATimerThatRunsOnlyWhileOneIsStarted)
{
    std::vector<int> runs(3, 0);
    std::vector<std::unique_ptr<PreviewPull>> pulls;
    for (std::size_t i = 0; i < runs.size(); ++i)
        pulls.push_back(std::make_unique<PreviewPull>(10ms, [&runs, i] { ++runs[i]; }));
    PreviewPull other(20ms, [] {});
    EXPECT_EQ(PreviewPull::runningTimers(), 0);
    for (auto& pull : pulls)
        pull->start();
    EXPECT_EQ(PreviewPull::runningTimers(), 1);
    other.start();
    EXPECT_EQ(PreviewPull::runningTimers(), 2) << "one timer per interval";
    other.stop();
    ASSERT_TRUE(test::runEventsUntil([&] { return runs[0] >= 3; }));
    EXPECT_EQ(runs[1], runs[0]) << "run on the same ticks";
    EXPECT_EQ(runs[2], runs[0]);

    pulls[0]->stop();
    pulls[1].reset(); // a pull destroyed while started stops
    EXPECT_EQ(PreviewPull::runningTimers(), 1);
    pulls[2]->stop();
    EXPECT_EQ(PreviewPull::runningTimers(), 0);
    const std::vector<int> before = runs;
    QTest::qWait(50);
    EXPECT_EQ(runs, before) << "stopped pulls are not run";

    // The first pull stops the second as it runs.
    int second = 0;
    PreviewPull stopped(10ms, [&second] { ++second; });
    PreviewPull stopping(10ms, [&stopped] { stopped.stop(); });
    stopping.start();
    stopped.start();
    ASSERT_TRUE(test::runEventsUntil([&] { return !stopped.isActive(); }));
    QTest::qWait(30);
    EXPECT_EQ(second, 0);
}

// A kept drawing is drawn once and copied, only within the region asked, the same as drawn at
// once; it is drawn again once forgotten or resized.
TEST(PaintCacheTest, DrawsOnceAndCopiesWithinTheRegionAsDrawnDirectly)
{
    // Paints a picture-like fill, then the cached outline within its left half.
    class Covered : public QWidget {
    public:
        PaintCache cache;
        int draws = 0;
        static void outline(QPainter& painter, const QRect& bounds)
        {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x30, 0xD1, 0x58), 2));
            painter.drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), 9, 9);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(rect(), kPictureColour);
            cache.paint(*this, QRegion(0, 0, width() / 2, height()), [this](QPainter& painter) {
                ++draws;
                outline(painter, rect());
            });
        }
    };
    Covered covered;
    covered.resize(200, 100);
    const QImage first = grabbed(covered);
    const QImage second = grabbed(covered);
    EXPECT_EQ(covered.draws, 1) << "copied at the second paint";
    EXPECT_EQ(first, second);

    QImage direct(first.size(), QImage::Format_ARGB32_Premultiplied);
    direct.setDevicePixelRatio(first.devicePixelRatio());
    direct.fill(kPictureColour);
    {
        QPainter painter(&direct);
        Covered::outline(painter, covered.rect());
    }
    int worst = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor expected = x < first.width() / 2 ? direct.pixelColor(x, y) : kPictureColour;
            worst = std::max(worst, colourDistance(first.pixelColor(x, y), expected));
        }
    EXPECT_LE(worst, 2) << "as drawn at once, and nothing outside the region";

    covered.cache.forget();
    grabbed(covered);
    EXPECT_EQ(covered.draws, 2);
    covered.resize(220, 100);
    grabbed(covered);
    EXPECT_EQ(covered.draws, 3);
}

TEST_F(PreviewViewTest, BorderFollowsRecordingAndShowsBorder)
{
    struct Case {
        bool showsBorder;
        bool recording;
        qreal width;
        QColor colour;
    };
    EXPECT_EQ(view.borderWidth(), 1); // shown by default
    for (const auto& c : {Case {false, false, 0, Qt::black}, Case {false, true, 2, Palette::live()},
                          Case {true, true, 2, Palette::live()}, Case {true, false, 1, Palette::line()},
                          Case {false, false, 0, Qt::black}}) {
        view.setShowsBorder(c.showsBorder);
        view.setRecording(c.recording);
        view.updateBorder();
        EXPECT_EQ(view.borderWidth(), c.width) << c.showsBorder << c.recording;
        const QImage image = grabbed(view);
        // Left edge half-way down, and just inside a 1-point border.
        EXPECT_LE(colourDistance(image.pixelColor(0, 100), c.colour), 2) << c.showsBorder << c.recording;
        EXPECT_LE(colourDistance(image.pixelColor(1, 100), c.width == 2 ? c.colour : QColor(Qt::black)), 2)
            << c.showsBorder << c.recording;
    }
}

EncodedVideoSample undecodable()
{
    EncodedVideoSample sample;
    auto format = std::make_shared<VideoFormat>();
    format->codec = VideoFormat::Codec::h264;
    sample.format = format; // no parameter sets: no decoder opens
    sample.data = {0, 0, 0, 1, 0x65};
    return sample;
}

TEST_F(PreviewViewTest, NextPresentRecoversAfterAFailedDecode)
{
    view.present(solid(320, 180));
    view.enqueue(undecodable());
    ASSERT_TRUE(pumpUntil([&] { return view.hasFailed(); }));
    EXPECT_EQ(at(200, 150), QColor(Qt::black));
    view.present(solid(320, 180, Qt::green));
    EXPECT_FALSE(view.hasFailed());
    EXPECT_LE(colourDistance(at(200, 150), Qt::green), 2);
}

QByteArray digest(const QImage& image)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return hash.result();
}

QByteArray digest(const PixelBuffer& picture)
{
    QImage wrapped(picture.data(), int(picture.width()), int(picture.height()), qsizetype(picture.bytesPerRow()),
                   QImage::Format_ARGB32_Premultiplied);
    return digest(wrapped);
}

// The pictures a decoder of its own makes of the samples, in order.
std::vector<QByteArray> decodedDigests(const std::vector<EncodedVideoSample>& samples)
{
    std::vector<QByteArray> digests;
    VideoSampleDecoder reference(1);
    for (const auto& sample : samples)
        if (auto picture = reference.decode(sample))
            digests.push_back(digest(*picture));
    return digests;
}

// The RTSP camera view's path: the client's samples, handed to the view on the main thread.
TEST_F(PreviewViewTest, RTSPSamplesAreDecodedOffTheMainThreadAndShownInOrder)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    std::vector<EncodedVideoSample> delivered;
    std::vector<QByteArray> shown;
    bool insideEnqueue = false;
    QObject::connect(&view, &PreviewView::presented, [&] {
        EXPECT_FALSE(insideEnqueue) << "decoded on the caller's thread";
        shown.push_back(digest(view.image()));
    });
    RTSPClient client(camera.openURL("/h264aac"), std::nullopt);
    QPointer<QObject> context(&view);
    client.start(
        [&, context](const EncodedVideoSample& sample) {
            BackgroundWork::postToMainThread(context, [&, sample] { delivered.push_back(sample); });
        },
        {}, {});
    ASSERT_TRUE(pumpUntil([&] { return delivered.size() >= 40; }));
    client.stop();
    pumpUntil([] { return false; }, 200ms); // samples already posted arrive

    // Fed as by a main thread that keeps up: each sample once the pictures before it are on show
    // (a main thread that falls behind finds only the newest picture waiting).
    std::vector<QByteArray> expected;
    VideoSampleDecoder reference(1);
    for (const auto& sample : delivered) {
        if (auto picture = reference.decode(sample))
            expected.push_back(digest(*picture));
        insideEnqueue = true;
        view.enqueue(sample);
        insideEnqueue = false;
        ASSERT_TRUE(pumpUntil([&] { return shown.size() >= expected.size(); }));
    }
    ASSERT_GE(expected.size(), 30u);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view.framesShown(), shown.size());
    EXPECT_FALSE(view.hasFailed());
    EXPECT_EQ(view.formatsMade(), 1u);
}

// A held-up main thread finds one picture waiting, the newest, not every picture decoded meanwhile.
TEST_F(PreviewViewTest, HeldUpMainThreadFindsOnlyTheNewestPictureWaiting)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    std::mutex mutex;
    std::vector<EncodedVideoSample> delivered;
    RTSPClient client(camera.openURL("/h264aac"), std::nullopt);
    client.start(
        [&](const EncodedVideoSample& sample) {
            std::lock_guard lock(mutex);
            delivered.push_back(sample);
        },
        {}, {});
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return delivered.size() >= 40;
    }));
    client.stop();

    const auto expected = decodedDigests(delivered);
    ASSERT_GE(expected.size(), 30u);

    const auto before = view.framesShown();
    for (const auto& sample : delivered)
        view.enqueue(sample);
    std::this_thread::sleep_for(1s); // the main thread held up while the decoder works
    QCoreApplication::processEvents();
    EXPECT_EQ(view.framesShown() - before, 1u);
    ASSERT_TRUE(pumpUntil([&] { return digest(view.image()) == expected.back(); }));
    EXPECT_LT(view.framesShown() - before, expected.size());
    EXPECT_FALSE(view.hasFailed());
}

} // namespace
} // namespace palomir
