/*
 * Exercises the drive bar from its widgets down to what is sent to a camera. Most tests build the
 * bar on a recording axis drive, operate a control and compare the list of moves; two others send
 * to a fake camera and read back the words it received. State flows both ways: a control writes
 * the shared state at once, while the bar's own texts and sliders follow with a later notice, so
 * tests run the event loop before looking at them. The last tests go through the main window and
 * the Control window.
 */
#include "UI/Control/DriveBar.h"

#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/UIFixture.h"
#include "PointerEvents.h"
#include "RecordingAxisDrive.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/MainLoop.h"
#include "UI/Control/AxisInversionControls.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/HoldButton.h"
#include "UI/Control/JoystickPad.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/ModePill.h"
#include "UI/Control/ModeToggle.h"
#include "UI/Design/SliderRow.h"
#include "UI/Shared/KeyCap.h"
#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shared/KeyboardHintStrip.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Sent = test::RecordingAxisDrive::Sent;

class DriveBarTest : public testing::Test {
protected:
    DriveBar& show()
    {
        bar = std::make_unique<DriveBar>(fixture.state(), drive);
        bar->resize(1000, 320);
        bar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        return *bar;
    }

    // Changes of the state reach the bar with the facets' coalesced notice.
    static bool settles(const std::function<bool()>& done) { return test::runEventsUntil(done, 5s); }

    // Members are destroyed in reverse order, so the bar goes before the drive and the state it
    // was built on. Keep the bar last.
    test::UIFixture fixture;
    test::RecordingAxisDrive drive;
    std::unique_ptr<DriveBar> bar;
};

TEST_F(DriveBarTest, AtStartTheRowsShowTheSharedSpeedsAndBothLensModesAreAutomatic)
{
    auto& b = show();
    EXPECT_EQ(b.panTiltSpeedRow().valueText(), "50%");
    EXPECT_EQ(b.zoomSpeedRow().valueText(), "35%");
    EXPECT_EQ(b.rampRow().valueText(), "0.35 s");
    for (ModeToggle* toggle : {&b.focusToggle(), &b.irisToggle()}) {
        EXPECT_EQ(toggle->pill().text(), "AUTO");
        EXPECT_TRUE(toggle->pill().isAutomatic());
    }
    // A manual slider exists only while its lens is manual; in automatic mode the accessor returns
    // null, so callers must check before using it.
    EXPECT_EQ(b.focusSlider(), nullptr);
    EXPECT_EQ(b.irisSlider(), nullptr);
}

// However the card is fitted, every control is whole inside it: wide, the five columns stand side
// by side; at the narrowest the card allows, the lens sections go under the joystick and the zoom;
// compact, the joystick is smaller and each manual slider stands beside its pill, so the card is
// shorter than the full one.
TEST_F(DriveBarTest, EveryFormOfTheCardHoldsEveryControlInside)
{
    // Both lenses are made manual before the bar is built, so that the two sliders are part of
    // each form that is measured.
    fixture.state().cameras().autoFocus.set(false);
    fixture.state().cameras().autoIris.set(false);
    // Laid out in a column, as the page holds it: the column gives the width.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column is the bar's parent and deletes it, which is why no smart pointer holds it here.
    auto& b = *new DriveBar(fixture.state(), drive, &column);
    layout->addWidget(&b);
    column.resize(1000, 420);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    ASSERT_TRUE(settles([&] { return b.focusSlider() && b.irisSlider(); }));
    const auto place = [&b](const QWidget& control) { return QRect(control.mapTo(&b, QPoint(0, 0)), control.size()); };
    // Taken before the first call to fit, with both sliders shown, as the height the compact
    // one-row form has to beat.
    const int fullHeight = b.fittedHeight();
    struct Case {
        const char* name;
        int width;
        bool compact;
        bool oneRow;
    };
    // The narrowest width comes from the bar's own size hint, so the case follows the controls if
    // their sizes change.
    const int narrowest = b.minimumSizeHint().width();
    for (const Case& c : {Case {"wide", 1000, false, true}, Case {"narrowest", narrowest, false, false},
             Case {"compact", 820, true, true}, Case {"compact and narrowest", narrowest, true, false}}) {
        SCOPED_TRACE(c.name);
        // The form is chosen by fit, but the width comes from the column, so both have to be given
        // the same number.
        b.fit(c.width, c.compact);
        column.resize(c.width, 420);
        ASSERT_TRUE(settles([&] { return b.inOneRow() == c.oneRow && b.width() == c.width; }));
        // The form and the width can be right while a layout pass is still pending; activating the
        // layout brings the positions up to date before they are compared.
        b.layout()->activate();
        for (const QWidget* control : std::initializer_list<const QWidget*> {&b.joystick(), &b.stopAll(),
                 &b.panTiltSpeedRow(), &b.rampRow(), b.focusSlider(), b.irisSlider(), &b.inversion()})
            EXPECT_TRUE(b.rect().contains(place(*control))) << control->metaObject()->className();
        // Both sides are booleans: the focus section lies below the joystick exactly when the
        // columns do not fit in one row.
        EXPECT_EQ(place(b.focusToggle()).top() > place(b.joystick()).bottom(), !c.oneRow);
        EXPECT_EQ(b.joystick().diameter(), c.compact ? DriveBar::kCompactJoystickDiameter : DriveBar::kJoystickDiameter);
        // Being compact is not enough for a slider to stand beside its pill; the bar must also be
        // in one row, so the compact and narrowest case expects false.
        EXPECT_EQ(place(*b.focusSlider()).left() > place(b.focusToggle()).right(), c.compact && c.oneRow);
        if (c.compact && c.oneRow) {
            EXPECT_LT(b.fittedHeight(), fullHeight);
        }
    }
}

TEST_F(DriveBarTest, ValueTextsTruncatePercentagesAndTurnShortRampsOff)
{
    // 0.579 tells truncating from rounding, which would give 58%.
    const std::pair<double, const char*> percents[] {{0.579, "57%"}, {0.05, "5%"}, {1.0, "100%"}, {0.5, "50%"}};
    for (const auto& [value, text] : percents)
        EXPECT_EQ(DriveBar::percentText(value), text) << value;
    // The threshold for Off includes 0.01 itself; 0.011 is the first value here to count as a
    // ramp, and it shows as 0.01 s.
    const std::pair<double, const char*> ramps[] {{0, "Off"}, {0.01, "Off"}, {0.011, "0.01 s"}, {1.5, "1.50 s"}};
    for (const auto& [value, text] : ramps)
        EXPECT_EQ(DriveBar::rampText(value), text) << value;
}

TEST_F(DriveBarTest, TheSpeedRowsSetTheSharedSpeedsWithinFiveToAHundredPercent)
{
    auto& b = show();
    auto& surfaces = fixture.state().surfaces();
    // Each slider goes to its top and then its bottom, so the speed left in the state is the lower
    // limit of 0.05.
    for (SliderRow* row : {&b.panTiltSpeedRow(), &b.zoomSpeedRow()}) {
        row->slider().setValue(row->slider().maximum());
        row->slider().setValue(row->slider().minimum());
    }
    EXPECT_DOUBLE_EQ(surfaces.keyboardPanTiltSpeed.get(), 0.05);
    EXPECT_DOUBLE_EQ(surfaces.keyboardZoomSpeed.get(), 0.05);
    b.rampRow().slider().setValue(0);
    EXPECT_DOUBLE_EQ(surfaces.keyboardRamp.get(), 0);
    // The state already holds 0 here, but the row's text changes only with the notice, so it has
    // to be waited for.
    ASSERT_TRUE(settles([&] { return b.rampRow().valueText() == "Off"; }));
    EXPECT_EQ(b.zoomSpeedRow().valueText(), "5%");

    b.zoomSpeedRow().slider().setValue(b.zoomSpeedRow().slider().maximum());
    // The bar takes the new speed with the state's notice, a posted call.
    QCoreApplication::sendPostedEvents();
    QTest::mouseClick(&b.zoomIn(), Qt::LeftButton);
    // A click is a press and a release: a move at the full 1.0, then the stop sent as 0.
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::zoom, 1.0}, {PTZAxis::zoom, 0}}))
        << "the next press takes the new zoom speed";
}

TEST_F(DriveBarTest, TheZoomButtonsDriveAtTheZoomSpeedAndStopOnRelease)
{
    auto& b = show();
    QTest::mousePress(&b.zoomIn(), Qt::LeftButton);
    // Nothing has touched the speeds, so the press sends the starting zoom speed of 35%. Zooming
    // out sends the same speed with a minus sign.
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::zoom, 0.35}}));
    QTest::mouseRelease(&b.zoomIn(), Qt::LeftButton);
    QTest::mouseClick(&b.zoomOut(), Qt::LeftButton);
    EXPECT_EQ(drive.sent,
        (std::vector<Sent> {{PTZAxis::zoom, 0.35}, {PTZAxis::zoom, 0}, {PTZAxis::zoom, -0.35}, {PTZAxis::zoom, 0}}));
    EXPECT_EQ(b.zoomIn().toolTip(), "Zoom in");
    EXPECT_EQ(b.zoomOut().accessibleName(), "Zoom out");
}

TEST_F(DriveBarTest, TheFocusPillShowsTheManualSliderAndSwitchingBackMidDragStopsFocus)
{
    auto& b = show();
    QTest::mouseClick(&b.focusToggle().pill(), Qt::LeftButton);
    EXPECT_FALSE(fixture.state().cameras().autoFocus.get());
    // The click changes the state at once, while the slider is created when the bar hears of it.
    ASSERT_TRUE(settles([&] { return b.focusSlider() != nullptr; }));
    EXPECT_EQ(b.focusToggle().pill().text(), "MANUAL");
    EXPECT_FALSE(b.focusToggle().pill().isAutomatic());
    EXPECT_EQ(b.focusToggle().pill().accessibleName(), "Focus");
    EXPECT_EQ(b.focusToggle().pill().accessibleDescription(), "Manual") << "the mode as a screen reader hears it";
    EXPECT_EQ(b.irisSlider(), nullptr);
    ManualAxisSlider& slider = *b.focusSlider();
    EXPECT_EQ(slider.travel(), 65);
    EXPECT_EQ(slider.accessibleName(), "Manual focus");
    EXPECT_EQ(slider.accessibleDescription(), "Adjusting moves the lens briefly towards NEAR or FAR.");

    const QPointF centre = QRectF(slider.trackArea()).center();
    // The drag is never released: the pill is clicked while the slider is still held, so the stop
    // has to come from the slider's removal.
    test::press(slider, centre);
    test::move(slider, centre + QPointF(13, 0));
    // Clearing drops the moves of the drag itself, so the list checked below holds only what the
    // switch back sends.
    drive.sent.clear();
    QTest::mouseClick(&b.focusToggle().pill(), Qt::LeftButton);
    ASSERT_TRUE(settles([&] { return b.focusSlider() == nullptr; }));
    EXPECT_EQ(drive.sent, (std::vector<Sent> {{PTZAxis::focus, 0}}));
    EXPECT_EQ(b.focusToggle().pill().text(), "AUTO");
    EXPECT_EQ(b.focusToggle().pill().accessibleDescription(), "Auto");
    const auto stops = drive.sent.size();
    // A repeat still running would add further moves during these 200 ms.
    QTest::qWait(200);
    EXPECT_EQ(drive.sent.size(), stops) << "the repeat ended with the slider";
}

TEST_F(DriveBarTest, InvertTicksEditTheSelectedCameraAndAreAbsentWithoutOne)
{
    fixture.seedCameras(2);
    // The number counts from one, so this is the second camera, which the stored list holds at
    // index 1; 0 further down selects none.
    fixture.selectCamera(2);
    auto& b = show();
    ASSERT_TRUE(b.inversion().isVisible());
    QCheckBox& pan = b.inversion().checkbox(PTZAxis::pan);
    EXPECT_EQ(pan.text(), "Pan");
    EXPECT_EQ(b.inversion().checkbox(PTZAxis::zoom).text(), "Zoom");
    auto selected = [&] { return *fixture.state().cameraDriving().selectedCamera(); };
    // Saves run apart from the caller, so this waits for them and then loads the list anew from
    // disk instead of trusting what is in memory.
    auto stored = [&] {
        fixture.state().cameraListUpkeep().waitForSaves();
        return CameraStore(fixture.environment().home() / "data/Palomir").load().at(1);
    };

    pan.click();
    EXPECT_EQ(selected().invertedAxes, std::set<PTZAxis> {PTZAxis::pan});
    fixture.state().cameraListUpkeep().persist();
    EXPECT_EQ(stored().invertedAxes, std::set<PTZAxis> {PTZAxis::pan});
    // Tilt goes on and pan goes off again, leaving tilt alone: each tick changes its own axis and
    // keeps the others.
    b.inversion().checkbox(PTZAxis::tilt).click();
    pan.click();
    EXPECT_EQ(selected().invertedAxes, std::set<PTZAxis> {PTZAxis::tilt});
    fixture.state().cameraListUpkeep().persist();
    EXPECT_EQ(stored().invertedAxes, std::set<PTZAxis> {PTZAxis::tilt});

    // The first camera has no inverted axis, so the tilt tick must clear when the selection moves
    // to it.
    fixture.selectCamera(1);
    ASSERT_TRUE(settles([&] { return !b.inversion().checkbox(PTZAxis::tilt).isChecked(); }));
    // Without a selected camera there is nothing to edit, and the whole group is hidden.
    fixture.selectCamera(0);
    ASSERT_TRUE(settles([&] { return !b.inversion().isVisible(); }));
}

TEST_F(DriveBarTest, AJoystickDragAndReleaseEndsWithAPanTiltStopAtTheCamera)
{
    test::FakeAWCamera camera;
    // Put in place after start-up, whose port repair would move a stored camera to port 80.
    auto& state = fixture.state();
    state.setCameras({camera.record()});
    state.cameraDriving().select(state.cameras().cameras.get().front().id);
    // No recording drive is passed here, so the moves go through the application's own driving to
    // the fake camera.
    bar = std::make_unique<DriveBar>(state);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    JoystickPad& pad = bar->joystick();
    test::press(pad, pad.centre());
    // The offset runs along both axes, so pan and tilt both have to move. The test waits for both
    // before it lets go; otherwise the stops might have nothing to end.
    test::move(pad, pad.centre() + QPointF(40, -20));
    ASSERT_TRUE(test::runEventsUntil([&] { return camera.moved(PTZAxis::pan) && camera.moved(PTZAxis::tilt); }, 5s));
    test::release(pad, pad.centre() + QPointF(40, -20));
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return camera.lastWord(PTZAxis::pan) == "stop" && camera.lastWord(PTZAxis::tilt) == "stop"; }, 5s));
    // The wait leaves time for a late move to arrive after the stop, which would change the last
    // word on its axis.
    QTest::qWait(300);
    EXPECT_EQ(camera.lastWord(PTZAxis::pan), "stop");
    EXPECT_EQ(camera.lastWord(PTZAxis::tilt), "stop");
}

// Ctrl+. is the shell's one application-wide action: from the main window and from the Control
// window one press is one stop of every movement, and the moving zoom ends stopped. The action is
// counted on the still pan axis, which nothing else stops: a zoom move still on its way when the
// stop went out is followed by a zoom stop of its own, so the zoom may see two.
TEST_F(DriveBarTest, CtrlFullStopStopsTheCamerasOnceFromEitherWindow)
{
    test::FakeAWCamera camera;
    fixture.seedCameras(1);
    auto& state = fixture.state();
    state.setCameras({camera.record()});
    state.cameraDriving().select(state.cameras().cameras.get().front().id);
    // Counts the stops the camera has received on one axis since it was made, so callers compare
    // with an earlier count.
    auto stops = [&camera](PTZAxis axis) {
        const auto words = camera.axisWords();
        return std::count_if(words.begin(), words.end(),
            [axis](const auto& word) { return word.axis == axis && word.word == "stop"; });
    };
    for (QWidget* window : {static_cast<QWidget*>(&fixture.mainWindow()), &fixture.controlWindow()}) {
        const auto name = window->metaObject()->className();
        state.cameraDriving().drive(PTZAxis::zoom, 0.6);
        // The zoom must be seen moving first: at the start no word has arrived, and in the second
        // round the last word is still the stop of the first.
        ASSERT_TRUE(test::runEventsUntil(
            [&] {
                const auto word = camera.lastWord(PTZAxis::zoom);
                return !word.empty() && word != "stop";
            },
            5s))
            << name;
        // Counted just before the key press, since the stops of the first window remain in the
        // record.
        const auto before = stops(PTZAxis::pan);
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return stops(PTZAxis::pan) > before && camera.lastWord(PTZAxis::zoom) == "stop"; }, 5s))
            << name;
        // One stop is enough to end the wait above, so a second one sent by mistake needs this
        // time to show up in the exact count.
        QTest::qWait(300);
        EXPECT_EQ(stops(PTZAxis::pan), before + 1) << name;
        EXPECT_EQ(camera.lastWord(PTZAxis::zoom), "stop") << name;
    }
}

// Both windows' pages put the hint strip and then the drive bar under the stage; a W held in the
// window lights its cap through the application's key filter, and letting go puts it out.
TEST_F(DriveBarTest, TheControlPagesShowTheHintStripAndTheDriveBarUnderTheStage)
{
    fixture.seedCameras(2);
    // The application's key filter, as main() makes it.
    KeyboardEventFilter keys(fixture.state().keyboard());
    CameraControlView* pages[] {&test::mainControlPage(fixture), &test::controlWindowPage(fixture)};
    for (CameraControlView* page : pages) {
        ASSERT_NE(page->stage(), nullptr);
        ASSERT_NE(page->hintStrip(), nullptr);
        ASSERT_NE(page->driveBar(), nullptr);
        const QRect stage = page->stage()->geometry();
        const QRect strip = page->hintStrip()->geometry();
        // This rectangle hides the fixture's recording drive of the same name inside the loop.
        const QRect drive = page->driveBar()->geometry();
        // The bottom of a QRect is its last row inside, so the gap between two of them needs the
        // extra - 1.
        EXPECT_EQ(strip.top() - stage.bottom() - 1, CameraControlView::kStageSpacing);
        EXPECT_EQ(drive.top() - strip.bottom() - 1, CameraControlView::kStageSpacing);
        EXPECT_TRUE(page->driveBar()->isVisible());

        QWidget* window = page->window();
        // Each window is activated in turn, because the keys have to be pressed in the window
        // whose strip is checked.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const KeyCap& w = page->hintStrip()->cap(KeyboardDriver::Key::w);
        QTest::keyPress(window, Qt::Key_W);
        EXPECT_TRUE(w.isHeld());
        QTest::keyRelease(window, Qt::Key_W);
        EXPECT_FALSE(w.isHeld());
    }
}

} // namespace
} // namespace palomir
