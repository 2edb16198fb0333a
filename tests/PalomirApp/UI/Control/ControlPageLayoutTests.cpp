#include "UI/Control/CameraControlView.h"

#include "Core/AppState.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/LayoutTestSupport.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/DriveBar.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/PresetButton.h"
#include "UI/Control/PresetRail.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Shared/KeyboardHintStrip.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace palomir {
namespace {

// The Control page in the main window at `size`, or alone in the Control window at `size`.
struct PageSize {
    const char* name;
    QSize size;
    bool inControlWindow;
};

const PageSize kMainSmall {"main window 1280x760", {1280, 760}, false};
const PageSize kMainLarge {"main window 1600x1000", {1600, 1000}, false};
const PageSize kControlWindowMinimum {"Control window 980x620", {980, 620}, true};

CameraControlView& showPage(test::UIFixture& fixture, const PageSize& at)
{
    fixture.seedCameras(3);
    if (!at.inControlWindow)
        return test::mainControlPage(fixture, at.size);
    CameraControlView& page = test::controlWindowPage(fixture);
    // As the screenshot tool sizes its windows.
    page.window()->setFixedSize(at.size);
    EXPECT_TRUE(test::runEventsUntil([&] { return page.window()->size() == at.size; }));
    return page;
}

QRect placeOn(const QWidget& widget, const QWidget& ancestor)
{
    return {widget.mapTo(&ancestor, QPoint(0, 0)), widget.size()};
}

// The page's widgets once its layout has settled at the window's size.
void settle(CameraControlView& page)
{
    QWidget* window = page.window();
    ASSERT_TRUE(test::runEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return page.width() > 0 && page.stage() && page.stage()->picture().width() > 0 && window->isVisible();
    }));
    // Layout requests ripple through nested layouts over a few turns of the loop.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The picture an operator drives by is the page's largest thing: half the window's width at
// 1280 x 760, the stage's whole width at 1600 x 1000, and well clear of its badge at the Control
// window's minimum; level with the rails' tops, the hint strip and drive bar straight under it.
TEST(ControlPageLayout, TheStagePictureTakesTheRoomTheRailsAndDriveBarLeave)
{
    struct Case {
        PageSize at;
        int pictureWidth;
    };
    for (const Case& c : {Case {kMainSmall, 640}, Case {kMainLarge, 822}, Case {kControlWindowMinimum, 280}}) {
        SCOPED_TRACE(c.at.name);
        test::UIFixture fixture;
        CameraControlView& page = showPage(fixture, c.at);
        settle(page);
        const QRect picture = placeOn(page.stage()->picture(), page);
        EXPECT_GE(picture.width(), c.pictureWidth) << "picture " << picture.width() << "x" << picture.height();
        // All of it on screen, above the hint strip and the drive bar.
        EXPECT_TRUE(page.rect().contains(picture));
        EXPECT_EQ(picture.top(), 0);
        const QRect caption = placeOn(page.stage()->captionLabel(), page);
        EXPECT_EQ(placeOn(*page.hintStrip(), page).top(), caption.bottom() + 1 + CameraControlView::kStageSpacing);
        const QRect bar = placeOn(*page.driveBar(), page);
        EXPECT_LE(bar.bottom(), page.rect().bottom());
        // The bar has the height its form needs: nothing in it squeezed or overlapping.
        EXPECT_GE(bar.height(), page.driveBar()->fittedHeight());
        EXPECT_LE(bar.right(), page.rect().right());
    }
}

// Switching focus or iris to manual shows its slider in room the bar keeps for it: nothing on the
// page moves or changes its size (the picture, the drive bar, the preset tiles and their paging),
// so a second click on the pill, or a click on a preset, lands where the operator aimed.
TEST(ControlPageLayout, ALensGoingManualMovesNothingOnThePage)
{
    for (const PageSize& at : {kMainLarge, kMainSmall, kControlWindowMinimum}) {
        SCOPED_TRACE(at.name);
        test::UIFixture fixture;
        CameraControlView& page = showPage(fixture, at);
        settle(page);
        const auto automatic = test::placesUnder(page);
        ASSERT_TRUE(automatic.count(&page.driveBar()->focusToggle()));
        ASSERT_TRUE(automatic.count(&page.presetRail()->nextButton()));
        // The sliders come; everything that was there stays put.
        const auto unmoved = [&](const char* when) {
            EXPECT_TRUE(test::nothingMoved(automatic, test::placesUnder(page))) << when;
        };
        fixture.state().cameras().autoFocus.set(false);
        ASSERT_TRUE(test::runEventsUntil([&] { return page.driveBar()->focusSlider() != nullptr; }));
        settle(page);
        unmoved("with focus manual");
        fixture.state().cameras().autoIris.set(false);
        ASSERT_TRUE(test::runEventsUntil([&] { return page.driveBar()->irisSlider() != nullptr; }));
        settle(page);
        unmoved("with both manual");
        // The sliders are whole inside the bar.
        DriveBar& bar = *page.driveBar();
        for (const QWidget* slider : {static_cast<QWidget*>(bar.focusSlider()), static_cast<QWidget*>(bar.irisSlider())})
            EXPECT_TRUE(bar.rect().contains(placeOn(*slider, bar)));
    }
}

// The busiest rail (store mode on, its warning and a note shown) still shows all eight tiles of a
// page and both page buttons without scrolling.
TEST(ControlPageLayout, EveryPresetOfAPageAndThePagingAreInView)
{
    for (const PageSize& at : {kMainSmall, kMainLarge, kControlWindowMinimum}) {
        SCOPED_TRACE(at.name);
        test::UIFixture fixture;
        CameraControlView& page = showPage(fixture, at);
        PresetRail& rail = *page.presetRail();
        rail.storeButton().click();
        fixture.state().cameras().presetNote.set(std::string("Preset 2 stored on Camera 1."));
        ASSERT_TRUE(test::runEventsUntil([&] { return rail.noteLabel().isVisibleTo(&rail); }));
        settle(page);
        const QScrollArea& scrollArea = *rail.findChild<QScrollArea*>();
        EXPECT_FALSE(scrollArea.verticalScrollBar()->isVisible());
        const QWidget& viewport = *scrollArea.viewport();
        const auto inView = [&viewport](const QWidget& widget) {
            return viewport.rect().contains(placeOn(widget, viewport));
        };
        ASSERT_EQ(rail.tiles().size(), 8U);
        for (const PresetButton* tile : rail.tiles())
            EXPECT_TRUE(inView(*tile)) << "preset " << tile->number() << " at " << placeOn(*tile, viewport).bottom()
                                       << " of " << viewport.height();
        EXPECT_TRUE(inView(rail.previousButton()));
        EXPECT_TRUE(inView(rail.nextButton())) << "next page at " << placeOn(rail.nextButton(), viewport).bottom()
                                               << " of " << viewport.height();
    }
}

} // namespace
} // namespace palomir
