// Every sheet the application opens, over the real main window at its smallest size: one frame,
// one placement and one button height.
#include "Core/AppState.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Fixture/ScheduleSetups.h"
#include "Fixture/UIFixture.h"
#include "Report/ProblemReport.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/About/ProblemReportSheet.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Recording/ScheduleSheet.h"
#include "UI/Routing/ThumbnailScanSheet.h"
#include "UI/Shared/DiscoverySheet.h"
#include "UI/Shared/SavePresetDialog.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/CredentialPromptSheet.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/DestinationSheet.h"

#include <QDialog>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace palomir {
namespace {

// Puts a table of sheets through one set of checks. Each entry pairs a trace name with a function
// that builds its sheet over the main window. The loop shows the sheet, compares its place with
// the top bar's lower edge, reads its mask and a grabbed image, gathers its buttons' heights, then
// rejects and deletes it. Window and state are shared by the cases, so each sheet must be gone
// before the next one opens.
struct SheetCase {
    const char* name;
    std::function<QDialog*(AppState& state, QWidget& window)> open;
};

// Each sheet opens over the page, below the top bar and its page navigation, centred across the
// window; it is drawn on the window's background inside a `lineStrong` outline whose corners are
// rounded off the screen; and every button it shows has one height, Cancel beside the main action.
TEST(Sheets, EverySheetHasOneFrameOnePlacementAndOneButtonHeight)
{
    test::UIFixture fixture;
    // The sign-in case takes the camera at index 1, so the list needs at least two.
    fixture.seedCameras(2);
    MainWindow& window = fixture.mainWindow();
    AppState& state = fixture.state();
    const SheetCase cases[] = {
        {"schedule",
         [](AppState& s, QWidget& w) {
             return new ScheduleSheet(s, s.recordingScheduler(), std::nullopt, test::ScheduleSetups::sceneNow(), &w);
         }},
        {"router scan", [](AppState& s, QWidget& w) { return new ThumbnailScanSheet(s, &w); }},
        {"destination", [](AppState& s, QWidget& w) { return new DestinationSheet(s, std::nullopt, &w); }},
        {"discovery", [](AppState& s, QWidget& w) { return new DiscoverySheet(s, &w); }},
        {"save preset", [](AppState&, QWidget& w) { return new SavePresetDialog([](const QString&) {}, &w); }},
        {"camera sign-in",
         [](AppState& s, QWidget& w) { return new CredentialPromptSheet(s, s.cameras().cameras.get()[1], &w); }},
        {"problem report", [](AppState& s, QWidget& w) { return new ProblemReportSheet(s, ProblemReport(), &w); }},
        {"removal",
         [](AppState&, QWidget& w) -> QDialog* {
             return DestructiveConfirmation::ask(&w, QStringLiteral("Remove Camera 2?"),
                                                 QStringLiteral("Gone for good."), QStringLiteral("Remove Camera"),
                                                 [] {});
         }},
    };
    // The cast is unchecked and relies on the central widget being a ContentView. The bar's lower
    // edge is read once, so no case may move or resize the bar.
    const TopBar& bar = static_cast<ContentView*>(window.centralWidget())->topBar();
    const int barBottom = bar.mapTo(&window, QPoint(0, bar.height())).y();
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* sheet = c.open(state, window);
        // A sheet that its function has already shown is not opened a second time.
        if (!sheet->isVisible())
            sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();

        // Going through global coordinates gives the place in the window even when the sheet is a
        // window of its own.
        const QRect place(window.mapFromGlobal(sheet->mapToGlobal(QPoint(0, 0))), sheet->size());
        EXPECT_GE(place.top(), barBottom) << "below the top bar and its page navigation";
        EXPECT_LE(place.bottom(), window.height()) << "wholly in the window";
        // Whole pixels cannot always centre exactly: a 501 wide sheet in a 1280 wide window starts
        // at 389 or 390, so its centre is 639 or 640 against the window's 639.
        EXPECT_LE(std::abs(place.center().x() - window.rect().center().x()), 1) << "centred across the window";

        // A widget without a mask returns an empty region, which would pass this check; the next
        // one, on the top edge, fails then.
        EXPECT_FALSE(sheet->mask().contains(QPoint(1, 1))) << "a rounded corner";
        EXPECT_TRUE(sheet->mask().contains(QPoint(sheet->width() / 2, 0)));
        const QImage shot = test::grabbed(*sheet);
        EXPECT_EQ(shot.pixelColor(sheet->width() / 2, 0), Palette::lineStrong()) << "its outline";
        EXPECT_EQ(shot.pixelColor(0, sheet->height() / 2), Palette::lineStrong()) << "its outline";
        EXPECT_EQ(shot.pixelColor(4, sheet->height() / 2), Palette::background()) << "its body";

        // Equal heights collapse in the set: 32 and 32 count as one, 32 and 28 as two. A sheet
        // showing no button counts zero and fails too.
        std::set<int> heights;
        for (const PalomirButton* button : sheet->findChildren<PalomirButton*>())
            if (button->isVisible())
                heights.insert(button->height());
        EXPECT_EQ(heights.size(), 1u) << "one button height; heights seen: " << heights.size();
        sheet->reject();
        delete sheet;
    }
}

} // namespace
} // namespace palomir
