/*
 * Drives the camera control page through real widgets and checks what it shows and what it stores.
 * Seeded cameras and settings go into a fixture, the page is opened by itself, in the main window
 * or in the separate Control window, and the expectations read the page or the shared application
 * state. Both windows work on the same state and settings, so a change made in one must appear in
 * the other. Selections made by digit keys are checked at once, while a change of page content is
 * awaited through the event loop.
 */
#include "UI/Control/CameraControlView.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "System/SettingsStore.h"
#include "TestSupport/MainLoop.h"
#include "UI/Control/CameraRail.h"
#include "UI/Control/CameraRailTile.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/ControlRailWidths.h"
#include "UI/Control/PresetNameField.h"
#include "UI/Control/PresetPicture.h"
#include "UI/Control/PresetRail.h"
#include "UI/Control/PresetButton.h"
#include "UI/Control/ResizeHandle.h"
#include "UI/Control/StageBadge.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <optional>

namespace palomir {
namespace {

// Gives a width only when the rail is pinned, with equal minimum and maximum, and otherwise -1,
// which matches no expected width. It reads the constraints rather than width(), so it also works
// on a page that was never shown.
int shownWidth(const QWidget* rail)
{
    return rail->minimumWidth() == rail->maximumWidth() ? rail->minimumWidth() : -1;
}

TEST(CameraControlView, RailWidthsFollowTheMeasuredRowAndTheStoredValuesClampedNotRewritten)
{
    struct Case {
        const char* name;
        std::optional<int> pageWidth; // none: never measured
        double storedRail;
        double storedPreset;
        int rail;
        int presets;
    };
    // The expected values agree with a limit for each rail of page width minus the other rail's
    // stored width minus 780 and 64, with floors of 160 and 200. At 1236 the camera rail gets 1236
    // - 250 - 844 = 142, raised to 160. With 5000 stored it stops at 626, and the presets fall to
    // 200 because their limit counts the stored 5000; counting 626 would have left them 250.
    const Case cases[] {
        {"1720 with the defaults", 1720, 420, 250, 420, 250},
        {"1236 with the defaults: the stage first", 1236, 420, 250, 160, 200},
        {"before the first measurement", std::nullopt, 420, 250, 160, 200},
        {"a row under 884", 800, 420, 250, 160, 200},
        {"stored 50", 1720, 50, 250, 160, 250},
        {"stored 5000", 1720, 5000, 250, 1720 - 250 - 780 - 64, 200},
    };
    for (const auto& c : cases) {
        // A new fixture per case keeps stored widths from leaking into the next one, and the
        // settings must be seeded before the page is built.
        test::UIFixture fixture;
        fixture.seedCameras(2);
        fixture.seedSettings({{ControlRailWidths::kRailWidthKey, c.storedRail},
            {ControlRailWidths::kPresetWidthKey, c.storedPreset}});
        ControlRailWidths widths(fixture.environment().settings());
        CameraControlView page(fixture.state(), widths);
        // Without a width the page is never shown, which covers the layout before any measurement:
        // 900 is assumed, and 900 - 250 - 844 is negative, so the floors apply.
        if (c.pageWidth) {
            page.resize(*c.pageWidth, 700);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page)) << c.name;
        }
        EXPECT_EQ(page.availableWidth(), c.pageWidth.value_or(900)) << c.name;
        EXPECT_EQ(shownWidth(page.cameraRail()), c.rail) << c.name;
        EXPECT_EQ(shownWidth(page.presetRail()), c.presets) << c.name;
        if (c.pageWidth) {
            // Rails and stage keep their minimums: a narrow row runs past the page's edge.
            EXPECT_EQ(page.cameraRail()->parentWidget()->width(), std::max(*c.pageWidth, c.rail + c.presets + 460 + 64))
                << c.name;
        }
        EXPECT_EQ(fixture.environment().settings().number(ControlRailWidths::kRailWidthKey), c.storedRail) << c.name;
    }
}

TEST(CameraControlView, EachHandleReportIsStoredAndTheControlWindowFollows)
{
    test::UIFixture fixture;
    fixture.seedCameras(3);
    CameraControlView& main = test::mainControlPage(fixture, {1600, 1000});
    CameraControlView& window = test::controlWindowPage(fixture);
    window.window()->resize(1600, 900);
    ASSERT_TRUE(test::runEventsUntil([&] { return window.availableWidth() > 1500; }));

    const auto stored = [&fixture](const char* key) { return fixture.environment().settings().number(key); };
    emit main.railHandle()->dragged(30);
    EXPECT_EQ(stored(ControlRailWidths::kRailWidthKey), 450);
    // No widths are seeded, so the drags start from 420 and 250. The preset handle counts the
    // other way: a report of 30 narrows the presets to 220, and -40 then widens them to 260.
    emit main.presetHandle()->dragged(30);
    EXPECT_EQ(stored(ControlRailWidths::kPresetWidthKey), 220);
    emit window.presetHandle()->dragged(-40);
    EXPECT_EQ(stored(ControlRailWidths::kPresetWidthKey), 260);
    // The rail was dragged in the main window and the presets last in the Control window, so equal
    // widths on both pages show that reports travel in both directions.
    for (CameraControlView* page : {&main, &window}) {
        EXPECT_EQ(shownWidth(page->cameraRail()), 450);
        EXPECT_EQ(shownWidth(page->presetRail()), 260);
    }
}

TEST(CameraControlView, WithoutASelectionOnlyTheCardShowsAndDigitsSelectNothing)
{
    test::UIFixture fixture;
    fixture.seedCameras(3);
    fixture.selectCamera(0);
    CameraControlView& page = test::mainControlPage(fixture);
    fixture.mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.mainWindow()));
    ASSERT_NE(page.emptyCard(), nullptr);
    EXPECT_EQ(page.cameraRail(), nullptr);
    EXPECT_EQ(page.presetRail(), nullptr);
    const auto* empty = page.emptyCard()->findChild<EmptyStateView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), "No camera selected");
    EXPECT_EQ(empty->messageLabel()->text(), "Choose a camera on the Home view to drive it.");

    QTest::keyClick(&fixture.mainWindow(), Qt::Key_2);
    EXPECT_EQ(fixture.state().cameras().selectedCameraID.get(), std::nullopt);

    // A selection brings the rails; clearing it takes them and their digit keys away again.
    fixture.selectCamera(1);
    ASSERT_TRUE(test::runEventsUntil([&] { return page.cameraRail() != nullptr; }));
    EXPECT_TRUE(page.cameraRail()->hotkeys().isStarted());
    fixture.selectCamera(0);
    ASSERT_TRUE(test::runEventsUntil([&] { return page.emptyCard() != nullptr; }));
    // The card has replaced the rail by now, so a key monitor that outlived the rail would show up
    // here as a selected camera 2.
    QTest::keyClick(&fixture.mainWindow(), Qt::Key_2);
    EXPECT_EQ(fixture.state().cameras().selectedCameraID.get(), std::nullopt);
}

TEST(CameraControlView, TheStageNamesTheCameraByNumberAndItsAddressByPortAndProtocol)
{
    test::UIFixture fixture;
    Camera visca = test::loopbackCamera("Studio right", 0, CameraProtocol::viscaIP, CameraVideo::none());
    // An unset port must still appear in the caption as the protocol's own, 52381 below.
    visca.port.reset();
    const Camera cameras[] {
        test::loopbackCamera("Wide", 80, CameraProtocol::panasonicAW, CameraVideo::none()),
        test::loopbackCamera("Studio left", 8080, CameraProtocol::sonyCGI, CameraVideo::none()),
        visca,
    };
    // Given once the state runs: start-up clears ports that are not the protocol's own.
    fixture.state().setCameras({cameras[0], cameras[1], cameras[2]});
    fixture.selectCamera(2);
    CameraControlView& page = test::mainControlPage(fixture);
    ASSERT_NE(page.stage(), nullptr);
    EXPECT_EQ(page.stage()->badge().text(), QString::fromUtf8("2 \u00B7 Studio left"));
    EXPECT_EQ(page.stage()->captionLabel().text(), QString::fromUtf8("127.0.0.1:8080 \u00B7 Sony (HTTP CGI)"));

    fixture.selectCamera(3);
    ASSERT_TRUE(test::runEventsUntil([&] { return page.stage()->badge().text().startsWith("3"); }));
    EXPECT_EQ(page.stage()->captionLabel().text(), QString::fromUtf8("127.0.0.1:52381 \u00B7 VISCA over IP"));
    EXPECT_EQ(CameraStage::badgeText(cameras[0], std::nullopt), "Wide");

    // The picture is 16:9 within the stage and the caption lies under it.
    const QRect picture = page.stage()->picture().geometry();
    // Whole pixels cannot always hold 16:9, hence the tolerance of 1: a width of 500 asks for
    // 281.25. QRect::bottom() is the last row inside the picture, so a caption right beneath it
    // passes the strict comparison.
    EXPECT_NEAR(picture.width() * 9.0 / 16.0, picture.height(), 1.0);
    EXPECT_GT(page.stage()->captionLabel().geometry().top(), picture.bottom());
}

TEST(CameraControlView, DigitsSelectOnThePageUnlessATextFieldHasTheFocusAndLeavingStopsThem)
{
    test::UIFixture fixture;
    fixture.seedCameras(3);
    AppState& state = fixture.state();
    const auto cameraID = [&state](int number) { return state.cameras().cameras.get().at(std::size_t(number - 1)).id; };
    CameraControlView& page = test::mainControlPage(fixture);
    MainWindow& window = fixture.mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_2);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), cameraID(2));
    // Ctrl+1 is also the page command for the Home tab: the camera wins.
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), cameraID(1));
    EXPECT_EQ(state.settings().tab.get(), ContentTabs::Tab::control);
    QTest::keyClick(&window, Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), cameraID(2));

    // The field already holds "1", so a typed 3 that reaches it gives "13" while the selection
    // stays on camera 2. Focus is cleared afterwards so that the later checks do not pass merely
    // because a text field takes the digits.
    PresetNameField& name = page.presetRail()->tiles().front()->nameField();
    name.setFocus();
    QTest::keyClicks(&name, "3");
    EXPECT_EQ(state.cameras().selectedCameraID.get(), cameraID(2));
    EXPECT_EQ(name.text(), "13");
    name.clearFocus();

    // The Control window's rail has a monitor of its own, which closing the window removes.
    CameraControlView& second = test::controlWindowPage(fixture);
    ASSERT_NE(second.cameraRail(), nullptr);
    EXPECT_TRUE(second.cameraRail()->hotkeys().isStarted());
    // Closing may destroy the rail or just stop its monitor. The QPointer turns null in the first
    // case, and the check accepts either.
    const QPointer<CameraRail> secondRail = second.cameraRail();
    second.window()->close();
    EXPECT_TRUE(!secondRail || !secondRail->hotkeys().isStarted());

    state.settings().tab.set(ContentTabs::Tab::home);
    ASSERT_TRUE(test::runEventsUntil([&] { return !qobject_cast<CameraControlView*>(fixture.content().pageHost().page()); }));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_3);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), cameraID(2));
}

TEST(CameraControlView, TabGoesThroughTheCameraTilesBeforeThePresets)
{
    test::UIFixture fixture;
    fixture.seedCameras(3);
    CameraControlView& page = test::mainControlPage(fixture);
    std::vector<char> kinds; // 'c' a camera tile, 'p' a preset control
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // page and skips widgets outside it.
    for (QWidget* widget = page.nextInFocusChain(); widget != &page; widget = widget->nextInFocusChain()) {
        if (!page.isAncestorOf(widget) || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&page))
            continue;
        if (qobject_cast<CameraRailTile*>(widget))
            kinds.push_back('c');
        else if (qobject_cast<PresetPicture*>(widget) || qobject_cast<PresetNameField*>(widget))
            kinds.push_back('p');
    }
    // The counts guard the partition check, which would also hold for an empty list. Pictures and
    // name fields share the letter 'p', so eight pairs make the 16.
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), 'c'), 3);
    EXPECT_TRUE(std::is_partitioned(kinds.begin(), kinds.end(), [](char kind) { return kind == 'c'; }));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'p'), 16);
}

} // namespace
} // namespace palomir
