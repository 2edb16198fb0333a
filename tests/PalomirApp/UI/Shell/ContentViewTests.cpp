// The main window's content and the Control window on the UI fixture: page switching, the page
// steps and viewport height, the keyboard-driving sources and the window's notices.
#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/KeyboardDriver.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Fixture/UIFixture.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/UI/LayoutTestSupport.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Recording/TransportCard.h"
#include "UI/Control/ControlRailWidths.h"
#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shared/Page.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/ControlWindowView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/NavButton.h"
#include "UI/Shell/NetworkAddressNotice.h"
#include "UI/Shell/PageHost.h"
#include "UI/Shell/ShutDownNotice.h"
#include "UI/Shell/TopBar.h"
#include "UI/Shell/UncleanEndNotice.h"
#include "UI/Shell/UnreadableSettingsNotice.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Tab = ContentView::Tab;

// An upper limit for a wait, not a delay: runEventsUntil comes back as soon as its condition
// holds, so a passing test spends only the time the event loop needs.
constexpr auto kPatience = 10s;

// Runs the main thread until the content shows `tab`'s page.
bool showsTab(ContentView& content, Tab tab, QPointer<Page> before)
{
    // `before` is a QPointer, so it turns null when the old page is destroyed; a plain pointer
    // could not show that. Callers must take it before they switch, or it would point at the new
    // page and the wait would run out. The bar's button is read once, after the wait.
    return test::runEventsUntil([&] { return !before && content.pageHost().page() != nullptr; }, kPatience) &&
           content.topBar().navButton(tab).isActive();
}

TEST(ContentViewNavigation, EveryButtonAndCtrlDigitShowsANewPageScrollingExceptControl)
{
    test::UIFixture fixture;
    ContentView& content = fixture.content();
    AppState& state = fixture.state();
    // No tab follows itself, and home at the end differs from control at the start, so the second
    // round also begins with a real change. A step onto the page already shown would leave
    // `before` alive and time out.
    const std::vector<Tab> order = {Tab::control, Tab::recording, Tab::routing, Tab::streaming,
                                    Tab::settings, Tab::about, Tab::home};
    for (bool byKey : {false, true}) {
        for (Tab tab : order) {
            SCOPED_TRACE(std::string(ContentTabs::title(tab)) + (byKey ? " by Ctrl+digit" : " by button"));
            // Taken ahead of the click or key, while the old page is still the current one.
            QPointer<Page> before = content.pageHost().page();
            // The digit is the tab's enumerator value plus one: recording has the value 2, so
            // Key_1 + 2 gives Key_3, the key that the Control window test below presses for the
            // same page.
            if (byKey)
                QTest::keyClick(&fixture.mainWindow(), Qt::Key(Qt::Key_1 + static_cast<int>(tab)), Qt::ControlModifier);
            else
                QTest::mouseClick(&content.topBar().navButton(tab), Qt::LeftButton);
            // Read without running events in between: the setting changes inside the click or key
            // handler, while the page swap is left to the event loop and needs the wait below.
            EXPECT_EQ(state.settings().tab.get(), tab) << "set at once";
            ASSERT_TRUE(showsTab(content, tab, before)) << "the old page is gone, a new one in place";
            // Compares two truths, so it checks both directions: Control must have no scroll area,
            // and each other tab must have one.
            EXPECT_EQ(content.pageHost().scrollArea() == nullptr, tab == Tab::control);
        }
    }
}

TEST(ContentViewNavigation, ALongPageScrolledDownStartsAtTheTopAfterASwitchAwayAndBack)
{
    test::UIFixture fixture;
    ContentView& content = fixture.content();
    AppState& state = fixture.state();
    state.settings().tab.set(Tab::settings);
    ASSERT_TRUE(test::runEventsUntil([&] { return content.topBar().navButton(Tab::settings).isActive(); }, kPatience));
    // Forces the page to be taller than the window whatever it holds, so that there is something
    // to scroll.
    content.pageHost().page()->setMinimumHeight(4000);
    QScrollBar* bar = content.pageHost().scrollArea()->verticalScrollBar();
    // The bar's range grows only once the layout has run. Until then the maximum is 0 and setValue
    // would be clamped to 0, leaving the page unscrolled.
    ASSERT_TRUE(test::runEventsUntil([&] { return bar->maximum() > 0; }, kPatience));
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);

    // Going to About destroys the scrolled Settings page, so coming back builds another one; the
    // position must not be carried over from the first.
    for (Tab tab : {Tab::about, Tab::settings}) {
        QPointer<Page> before = content.pageHost().page();
        state.settings().tab.set(tab);
        ASSERT_TRUE(showsTab(content, tab, before));
    }
    EXPECT_EQ(content.pageHost().scrollArea()->verticalScrollBar()->value(), 0);
}

// The Recording page's transport stays put above the scrolled page: scrolled to its end in the
// smallest window, Record all / Stop all and the clock lie wholly inside the window, where they were.
TEST(ContentViewNavigation, TheRecordingTransportStaysInViewWhileThePageScrolls)
{
    test::UIFixture fixture;
    fixture.state().settings().tab.set(Tab::recording);
    ContentView& content = fixture.content();
    // The cast gives null for a missing page as well as for a page of another type, so this one
    // wait covers both and makes the dereference below sound.
    ASSERT_TRUE(
        test::runEventsUntil([&] { return qobject_cast<RecordingView*>(content.pageHost().page()); }, kPatience));
    const TransportCard& transport = *qobject_cast<RecordingView*>(content.pageHost().page())->transport();
    const QWidget& window = fixture.mainWindow();
    QScrollBar* bar = content.pageHost().scrollArea()->verticalScrollBar();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar->maximum() > 0; }, kPatience)) << "the page outgrows the window";
    // The clock and the button are tracked in window coordinates. A position relative to the
    // parent would stay the same even if the parent scrolled away.
    const std::vector<const QWidget*> controls {transport.recordButton(), transport.clock()};
    std::vector<QRect> before;
    for (const QWidget* control : controls)
        before.emplace_back(control->mapTo(&window, QPoint(0, 0)), control->size());

    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    // Lets any layout or move posted by the scroll take effect before the positions are read
    // again.
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(test::liesInView(*controls[i], window));
        EXPECT_EQ(QRect(controls[i]->mapTo(&window, QPoint(0, 0)), controls[i]->size()), before[i]) << "not moved";
    }
}

// A page that writes down its steps, numbered in the order the pages were made.
class RecordingPage : public Page {
public:
    // The log is kept by reference and is written to by the destructor too, so it has to outlive
    // every page that is given it.
    RecordingPage(int number, std::vector<std::string>& log) : number_(number), log_(log) {}
    ~RecordingPage() override { note("gone"); }
    void appear() override { note("appear"); }
    void leave() override { note("leave"); }
    // Every call is recorded, repeats included, which lets a test count how often the host reports
    // and not just see the last height.
    void setViewportHeight(int height) override { heights.push_back(height); }

    // Belongs to one page, so a page made by a switch starts with an empty list.
    std::vector<int> heights;

private:
    // Joins step and page number with a space, as in "leave 2", so one list of strings shows both
    // the order of the steps and the page each belongs to.
    void note(const std::string& step) { log_.push_back(step + " " + std::to_string(number_)); }

    int number_;
    std::vector<std::string>& log_;
};

// Puts RecordingPages into a real ContentView through its page-making function, so the tests can
// read from `log` what the host does to its pages. The view is left hidden, because some tests
// check what happens before it is first shown.
class PageStepsTest : public ::testing::Test {
protected:
    PageStepsTest()
    {
        // The tab is ignored: whichever page is asked for, a RecordingPage is made and numbered by
        // its turn, so page 2 is the second one built and not a certain tab. The lambda reaches
        // `made` and `log` through `this`.
        content = std::make_unique<ContentView>(fixture.state(), [this](Tab) {
            return new RecordingPage(++made, log);
        });
        content->resize(1280, 700);
    }
    // Destroying the view destroys its page, which then writes "gone" to `log`; both the log and
    // the fixture's state must still be alive at that point.
    ~PageStepsTest() override { content.reset(); }

    // The wait ends only if the old page is really replaced, so ask for a tab other than the one
    // shown. A failed ASSERT here returns from this helper only; the calling test carries on.
    void switchTo(Tab tab)
    {
        QPointer<Page> before = content->pageHost().page();
        fixture.state().settings().tab.set(tab);
        ASSERT_TRUE(showsTab(*content, tab, before));
    }
    // The cast is unchecked and relies on the constructor's lambda making nothing but
    // RecordingPages. The reference is good until the next switch, which deletes the page, so call
    // this again after each one.
    RecordingPage& page() { return *static_cast<RecordingPage*>(content->pageHost().page()); }

    // Members are destroyed in reverse order, so the fixture and the log stand before the view
    // that uses them and must stay there.
    test::UIFixture fixture;
    std::vector<std::string> log;
    // Raised before use, so the first page is number 1.
    int made = 0;
    std::unique_ptr<ContentView> content;
};

TEST_F(PageStepsTest, EachSwitchLeavesAndDeletesTheOldPageThenShowsTheNewOneOnceAndClosingLeaves)
{
    EXPECT_TRUE(log.empty()) << "nothing appears before the window shows";
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    switchTo(Tab::control);
    switchTo(Tab::recording);
    content->close();
    // The first show gives "appear 1". Each switch then adds leave and gone for the old page
    // before appear for the next. Closing adds only "leave 3": there is no "gone 3", since closing
    // hides the view and keeps its page.
    EXPECT_EQ(log, (std::vector<std::string> {"appear 1", "leave 1", "gone 1", "appear 2", "leave 2", "gone 2",
                                              "appear 3", "leave 3"}));
    // The page kept through the close is used again: the number is still 3, so no fourth page was
    // made.
    content->show();
    EXPECT_EQ(log.back(), "appear 3") << "shown again";
}

TEST_F(PageStepsTest, TheScrollingPageIsToldTheViewportHeightOnlyWhenItChangesAndTheControlPageNever)
{
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    QWidget* viewport = content->pageHost().scrollArea()->viewport();
    // The first report comes through the event loop after the window shows, so it is waited for
    // before the list is compared as a whole. That comparison then proves there was exactly one
    // report.
    ASSERT_TRUE(test::runEventsUntil([&] { return !page().heights.empty(); }, kPatience));
    EXPECT_EQ(page().heights, std::vector<int> {viewport->height()});
    EXPECT_GT(viewport->height(), 500);

    // Only the width changes. The wait lets the new size reach the viewport, so that a needless
    // second report would have had its chance to arrive before the count.
    content->resize(1400, 700);
    test::runEventsUntil([&] { return viewport->width() > 1300; }, kPatience);
    EXPECT_EQ(page().heights.size(), 1u) << "a wider window measures the same height";
    // Taking 100 off the height must bring exactly one more report, making two in the page's list.
    content->resize(1400, 600);
    ASSERT_TRUE(test::runEventsUntil([&] { return page().heights.size() == 2; }, kPatience));
    EXPECT_EQ(page().heights.back(), viewport->height());

    switchTo(Tab::control);
    // The condition is never true, so this runs events for the full 100 ms. Showing that nothing
    // is reported needs a stretch of time rather than a condition to wait for.
    test::runEventsUntil([] { return false; }, 100ms);
    // page() is now the Control page with a list of its own; the two heights above went to the
    // Home page.
    EXPECT_TRUE(page().heights.empty());
}

TEST_F(PageStepsTest, PagesKeepTheirInsetsAndAtMost1800PointsCentred)
{
    // Wide enough for the limit to apply: 2400 less the side insets of 22 + 22 leaves 2356, well
    // over the 1800 a page may take.
    content->resize(2400, 900);
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    // QMargins takes left, top, right, bottom, so {22, 26, 22, 60} means 22 at each side, 26 above
    // and 60 below.
    struct Case {
        Tab tab;
        QMargins insets;
    };
    for (const Case& row : {Case {Tab::home, {22, 26, 22, 60}}, Case {Tab::control, {22, 26, 22, 20}}}) {
        SCOPED_TRACE(std::string(ContentTabs::title(row.tab)));
        // Switches only when another tab is showing, because switchTo waits for the old page to be
        // destroyed and that would not happen for a page that stays.
        if (content->pageHost().page() && fixture.state().settings().tab.get() != row.tab)
            switchTo(row.tab);
        // Fetched after the switch, as a reference taken earlier would be left pointing at a
        // deleted page.
        Page& shown = page();
        ASSERT_TRUE(test::runEventsUntil([&] { return shown.width() == ContentView::kMaximumPageWidth; }, kPatience))
            << shown.width();
        // The page is narrower than the space inside the insets, so it is the centre that must
        // agree across and the top edge that must sit at the inset.
        const QRect area = shown.parentWidget()->rect().marginsRemoved(row.insets);
        EXPECT_EQ(shown.geometry().center().x(), area.center().x());
        EXPECT_EQ(shown.y(), row.insets.top());
    }
    content->resize(1280, 900);
    // Now the limit no longer applies: 1280 less 2 × 22 is 1236, so the page takes the full width
    // between its insets and starts at x = 22. The Control page is the one shown here, so no
    // scroll bar takes part of that width.
    ASSERT_TRUE(test::runEventsUntil([&] { return page().width() == 1280 - 44; }, kPatience)) << page().width();
    EXPECT_EQ(page().x(), 22);
}

TEST(ControlWindow, ThePageFillsTheWindowWithNoBarNoticeOrScrollArea)
{
    test::UIFixture fixture;
    fixture.seedCameras(1);
    // An address change is pending, which would raise the notice in the main window; without it,
    // finding no notice here would prove nothing.
    fixture.state().settings().networkAddressChange.set(SettingsFacet::NetworkAddressChange {"10.0.0.1", "10.0.0.2"});
    QWidget& window = fixture.controlWindow();
    auto* view = window.findChild<ControlWindowView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window.findChild<TopBar*>(), nullptr);
    EXPECT_EQ(window.findChild<NetworkAddressNotice*>(), nullptr);
    // The page is placed without a scroll area of the host's (the page's rails scroll their own).
    EXPECT_EQ(view->pageHost().scrollArea(), nullptr);
    Page* page = view->pageHost().page();
    ASSERT_NE(page, nullptr);
    // 44 is the two side insets of 22. The top inset in this window is 20, where the main window
    // gives the same page 26 below its bar.
    ASSERT_TRUE(test::runEventsUntil([&] { return page->width() == window.width() - 44; }, kPatience));
    EXPECT_EQ(page->geometry(), window.rect().marginsRemoved({22, 20, 22, 20}));
}

TEST(ControlWindow, CtrlDigitInTheControlWindowChangesTheMainWindowsPage)
{
    test::UIFixture fixture;
    ContentView& content = fixture.content();
    QWidget& control = fixture.controlWindow();
    // The key is meant for the Control window, so that window has to be active first; the page
    // watched below is the main window's.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    QPointer<Page> before = content.pageHost().page();
    QTest::keyClick(&control, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(fixture.state().settings().tab.get(), Tab::recording);
    EXPECT_TRUE(showsTab(content, Tab::recording, before));
}

// One walk through the edge cases of the two keyboard-driving sources, read at the driver.
TEST(KeyboardSources, TheDriverRunsWhileACameraIsSelectedAndHomeControlOrTheControlWindowIsShown)
{
    test::UIFixture fixture;
    fixture.seedCameras(2);
    // With no ramp an axis goes straight to its value, so the speed can be read right after the
    // key instead of after a build-up.
    fixture.seedSettings({{"keyboardRamp", 0}});
    AppState& state = fixture.state();
    KeyboardDriver& driver = state.keyboard();
    std::vector<std::pair<PTZAxis, double>> sent;
    // Takes the place of any handler the driver had, so axis values land in `sent` in the order
    // they were given.
    driver.onAxis = [&](PTZAxis axis, double value) { sent.emplace_back(axis, value); };
    state.settings().tab.set(Tab::settings);
    ContentView& content = fixture.content();
    // Runs events for a fixed 50 ms. Some steps expect the driver to stay as it was, which leaves
    // no change to wait for.
    auto settled = [] { test::runEventsUntil([] { return false; }, 50ms); };
    // The QPointer turns null when the window is destroyed, so this waits for the window to be
    // gone and not merely hidden.
    auto closeControlWindow = [&] {
        QPointer<QWidget> window = fixture.shell().openedWindow("control");
        window->close();
        ASSERT_TRUE(test::runEventsUntil([&] { return !window; }, kPatience));
    };

    // One action and whether the driver should be enabled after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool enabled;
    };
    // The steps build on one another and cannot be reordered: closing the Control window turns the
    // driver off only because the tab is still Settings. No step before the clearing selects a
    // camera, so the earlier `true` results rest on seedCameras leaving one selected.
    const std::vector<Step> steps = {
        {"opening on Settings", [] {}, false},
        {"Settings with the Control window open", [&] { fixture.controlWindow(); }, true},
        {"closing the Control window", closeControlWindow, false},
        {"Home", [&] { state.settings().tab.set(Tab::home); }, true},
        {"Home to Control keeps main", [&] { state.settings().tab.set(Tab::control); }, true},
        {"clearing the selection", [&] { fixture.selectCamera(0); }, false},
        {"selecting a camera without a tab change", [&] { fixture.selectCamera(2); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settled();
        EXPECT_EQ(driver.isEnabled(), step.enabled);
    }

    // A held key is let go, and the camera told to stop, when the page changes to Recording.
    auto lastTilt = [&]() -> std::optional<double> {
        // Searches from the newest value back. An axis that was never sent gives nullopt, which
        // does not compare equal to 0.0, so a missing stop cannot pass for a stop.
        for (auto each = sent.rbegin(); each != sent.rend(); ++each)
            if (each->first == PTZAxis::tilt)
                return each->second;
        return std::nullopt;
    };
    // Given to the driver directly, without a key event or the application's filter, so this part
    // tests the driver and its sources alone.
    ASSERT_TRUE(driver.handleKey({.key = KeyboardDriver::Key::w}));
    EXPECT_EQ(lastTilt(), driver.panTiltSpeed());
    state.settings().tab.set(Tab::recording);
    settled();
    EXPECT_FALSE(driver.isEnabled());
    EXPECT_TRUE(driver.held().empty());
    EXPECT_EQ(lastTilt(), 0.0);
    EXPECT_TRUE(content.topBar().navButton(Tab::recording).isActive());
}

// With a camera selected on Home the keyboard drives it, yet a drive key with Ctrl held is still a
// menu command's: Ctrl+D discovers cameras, and a Cut key set to S cuts on Ctrl+S.
TEST(KeyboardSources, CtrlWithADriveKeyRunsItsMenuCommandAndMovesNoCamera)
{
    test::UIFixture fixture;
    fixture.seedCameras(1);
    fixture.seedSettings({{"keyboardRamp", 0}});
    AppState& state = fixture.state();
    state.settings().tab.set(Tab::home);
    // The application's key filter, as main() makes it.
    KeyboardEventFilter keys(state.keyboard());
    KeyboardDriver& driver = state.keyboard();
    std::vector<std::pair<PTZAxis, double>> sent;
    driver.onAxis = [&](PTZAxis axis, double value) { sent.emplace_back(axis, value); };
    MainWindow& window = fixture.mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The driver must be running before any key is pressed; a disabled one would send nothing and
    // the final check would pass for the wrong reason.
    ASSERT_TRUE(test::runEventsUntil([&] { return driver.isEnabled(); }, kPatience));
    QTest::keyClick(&window, Qt::Key_D);
    ASSERT_FALSE(sent.empty()) << "a plain D drives";
    // Drops what the plain D sent, so the check at the end speaks only of the keys pressed with
    // Ctrl.
    sent.clear();

    // Finds a menu action by its exact text among all the window's descendants, and gives null
    // when there is none, which each caller asserts against.
    auto command = [&](const QString& title) {
        const auto actions = window.findChildren<QAction*>();
        const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == title; });
        return found == actions.end() ? nullptr : *found;
    };
    QAction* discover = command("Discover Cameras");
    ASSERT_NE(discover, nullptr);
    QSignalSpy discovering(discover, &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(discovering.count(), 1);
    EXPECT_TRUE(state.cameras().isDiscovering.get());
    // Ends the discovery that Ctrl+D began, so it does not run on through the rest of the test.
    state.cameraAdoption().stopDiscovery();

    state.switcherKeys().setCutKey("s");
    QAction* cut = command("Cut");
    ASSERT_NE(cut, nullptr);
    // The action takes up the new key through the event loop, so pressing Ctrl+S straight after
    // setCutKey could come too early. The lower-case "s" has to become Ctrl+S.
    ASSERT_TRUE(test::runEventsUntil([&] { return cut->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_S); }, kPatience));
    // Gives the cut something to bring in: channel 1 waits in preview, and finding it on program
    // shows that the command ran.
    state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(state.compositor().program, ProgramCompositor::Source::channel(1));

    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(driver.held().empty());
}

TEST(NetworkAddressNotice, ShowsTheLatestPairUntilOneClickOnDismissRemovesIt)
{
    test::UIFixture fixture;
    ContentView& content = fixture.content();
    AppState& state = fixture.state();
    NetworkAddressNotice& notice = content.notice();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(content.settingsNotice().isVisible()) << "the fixture's settings read well";
    state.settings().networkAddressChange.set(SettingsFacet::NetworkAddressChange {"192.168.1.20", "192.168.1.21"});
    state.settings().networkAddressChange.set(SettingsFacet::NetworkAddressChange {"192.168.1.21", "10.0.0.7"});
    ASSERT_TRUE(test::runEventsUntil([&] { return notice.isVisible(); }, kPatience));
    EXPECT_EQ(notice.caption().text(), "This computer's network address changed from 192.168.1.21 to 10.0.0.7. Any "
                                       "hardware panel pointed at the old address needs re-pointing or re-scanning.");
    // A QLabel left to itself may take text for markup; plain text shows the addresses just as
    // they were given.
    EXPECT_EQ(notice.caption().textFormat(), Qt::PlainText);
    SymbolButton& dismiss = notice.dismissButton();
    EXPECT_EQ(dismiss.toolTip(), "Dismiss this notice");
    EXPECT_EQ(dismiss.accessibleName(), "Dismiss the network address notice");
    EXPECT_LT(notice.geometry().top(), content.pageHost().geometry().top()) << "between the bar and the page";

    QTest::mouseClick(&dismiss, Qt::LeftButton);
    // The click clears the setting at once, while the notice follows it through the event loop and
    // so is waited for.
    EXPECT_EQ(state.settings().networkAddressChange.get(), std::nullopt);
    EXPECT_TRUE(test::runEventsUntil([&] { return !notice.isVisible(); }, kPatience));
}

TEST(NetworkAddressNotice, TheWholeTextShowsAt1280AndWrapsOntoMoreLinesWhenNarrower)
{
    test::UIFixture fixture;
    // Both addresses are 15 characters, the longest a dotted address can be, so this is the widest
    // text the notice has to fit.
    fixture.state().settings().networkAddressChange.set(
        SettingsFacet::NetworkAddressChange {"255.255.255.255", "255.255.255.254"});
    ContentView& inWindow = fixture.content();
    // Declared before the view that is given it, so it is destroyed after that view.
    ControlRailWidths railWidths(fixture.environment().settings());
    // A second view on the same state: one change of address shows in both, and the two differ in
    // width.
    ContentView alone(fixture.state(), railWidths);
    alone.resize(640, 600);
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    for (ContentView* content : {&inWindow, &alone}) {
        SCOPED_TRACE(content->width());
        QLabel& caption = content->notice().caption();
        ASSERT_TRUE(test::runEventsUntil([&] { return caption.isVisible() && !caption.text().isEmpty(); }, kPatience));
        // The text may be set before the layout has given the label its final size, so the heights
        // are read a little later.
        test::runEventsUntil([] { return false; }, 50ms);
        // heightForWidth is the height the wrapped text needs at the label's present width; a
        // smaller label would cut off its last line.
        EXPECT_GE(caption.height(), caption.heightForWidth(caption.width())) << "nothing cut";
        // Whole-number division drops spare pixels: a label 35 high with lines of 16 counts as 2.
        // The count holds while the spare height is less than one line.
        const int lines = caption.height() / caption.fontMetrics().lineSpacing();
        EXPECT_EQ(lines > 1, content == &alone) << lines << " lines";
    }
}

// A settings file that could not be read is said once: a notice naming where the damaged file was
// kept, selectable so the path can be copied, and one diagnostics line; dismissing ends the notice.
TEST(UnreadableSettingsNotice, NamesTheFileKeptAsideUntilDismissed)
{
    test::TestAppEnvironment environment;
    const auto file = environment.settings().file();
    // An ofstream does not make missing folders; without this the write would fail silently and
    // there would be no damaged file to find.
    std::filesystem::create_directories(file.parent_path());
    // Ends after a comma with the brace still open, so it cannot be parsed. The stream is a
    // temporary, closed at the end of the statement, so the text is on disk before the state is
    // asked for below.
    std::ofstream(file) << "{ \"panelPort\": 8080,";
    ControlRailWidths railWidths(environment.settings());
    ContentView content(environment.state(), railWidths);
    content.resize(test::UIFixture::kMainWindowSize);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));

    auto kept = file;
    // On a path, += adds to the file name without a separator, so the copy lies beside the
    // original under the same name with this ending.
    kept += ".unreadable";
    UnreadableSettingsNotice& notice = content.settingsNotice();
    ASSERT_TRUE(test::runEventsUntil([&] { return notice.isVisible(); }, kPatience));
    EXPECT_EQ(notice.caption().text().toStdString(),
              "Palomir could not read its settings file, so every setting is back to its default. The damaged file "
              "is kept as "
                  + kept.string() + ".");
    EXPECT_EQ(notice.caption().textFormat(), Qt::PlainText);
    EXPECT_TRUE(notice.caption().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(content.notice().isVisible());
    EXPECT_LT(notice.geometry().top(), content.pageHost().geometry().top()) << "between the bar and the page";
    // Brings the lines logged so far to the file before it is opened for reading.
    PalomirDiagnostics::flush();
    std::ifstream log(PalomirDiagnostics::logFile());
    // The empty braces are the end-of-stream iterator, so the whole log is read, and can be
    // printed if the line is not found.
    const std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logText.find("settings-file-unreadable file=" + file.string() + " kept=" + kept.string()),
              std::string::npos)
        << logText;

    SymbolButton& dismiss = notice.dismissButton();
    EXPECT_EQ(dismiss.accessibleName(), "Dismiss the settings notice");
    QTest::mouseClick(&dismiss, Qt::LeftButton);
    EXPECT_EQ(environment.state().settings().unreadableSettingsCopy.get(), std::nullopt);
    EXPECT_TRUE(test::runEventsUntil([&] { return !notice.isVisible(); }, kPatience));
}

// Files planted where the application reads at launch: settings nested far too deep, a camera
// list that does not decode, and a schedule whose start and length are out of range. The first two
// are kept aside and named in the notice; the schedule is left out, said once, and records nothing.
TEST(UnreadableSettingsNotice, FilesDamagedOrOutOfRangeAreSaidAtLaunch)
{
    test::TestAppEnvironment environment;
    const auto settingsFile = environment.settings().file();
    const auto data = PlatformPaths::applicationSupport();
    std::filesystem::create_directories(settingsFile.parent_path());
    std::filesystem::create_directories(data);
    // The brackets balance, so the text is well-formed JSON, and its 20,000 levels of nesting are
    // the only thing wrong with it.
    std::ofstream(settingsFile) << "{ \"panelPort\": 8080, \"x\": " << std::string(20'000, '[')
                                << std::string(20'000, ']') << " }";
    // Valid JSON whose port is a word, so it parses and fails only when it is turned into cameras.
    // It is kept in a variable to compare with the copy later.
    const std::string damagedCameras = R"([{"name": "A", "host": "h", "port": "eighty"}])";
    std::ofstream(data / "cameras.json") << damagedCameras;
    // The hour and length are the largest 64-bit signed integer and the minute the smallest, so
    // they can be read as numbers, yet adding them up as minutes would overflow. The schedule is
    // enabled on all seven days, so its times alone must keep it from recording.
    std::ofstream(data / "schedules.json") << R"([{"id": "11111111-2222-3333-4444-555555555555", "name": "Always",
        "isEnabled": true, "weekdays": [1, 2, 3, 4, 5, 6, 7], "startHour": 9223372036854775807,
        "startMinute": -9223372036854775808, "durationMinutes": 9223372036854775807, "channelIDs": [0],
        "recordProgramme": true}])";

    ControlRailWidths railWidths(environment.settings());
    ContentView content(environment.state(), railWidths);
    // This view is never shown and no events are run before the caption is read, so the notice
    // must have its text as soon as the view is built.
    UnreadableSettingsNotice& notice = content.settingsNotice();
    auto settingsCopy = settingsFile;
    settingsCopy += ".unreadable";
    const auto cameraCopies = test::keptCopies(data, "cameras");
    ASSERT_EQ(cameraCopies.size(), 1u) << "kept at launch, before any save";
    // The copy must hold the damaged text unchanged, since it is what the user has left to recover
    // the cameras from.
    EXPECT_EQ(test::readText(cameraCopies[0]), damagedCameras);
    // Both losses share one caption: the settings sentence first, then a space and the camera
    // sentence, each with the path of its own copy.
    EXPECT_EQ(notice.caption().text().toStdString(),
              UnreadableSettingsNotice::message(settingsCopy).toStdString()
                  + " Palomir could not read its camera list, so it starts with no cameras. The damaged file is "
                    "kept as "
                  + cameraCopies[0].string() + ".");

    AppState& state = environment.state();
    EXPECT_TRUE(state.recordingScheduler().schedules().empty());
    EXPECT_FALSE(state.recordingScheduler().isProgrammeRecordingScheduled());
    EXPECT_FALSE(state.recordingScheduler().isChannelRecordingScheduled());
    // Compares the whole list, so a second alert about the same schedule, or one about anything
    // else, would fail as well.
    EXPECT_EQ(state.settings().errorAlerts.get(),
              std::vector<std::string> {"A recording schedule in " + (data / "schedules.json").string()
                                        + " starts at an impossible time or lasts longer than two days, so it is "
                                          "left out and will not record."});

    QTest::mouseClick(&notice.dismissButton(), Qt::LeftButton);
    // The notice has one Dismiss button, and it must clear the camera list's part too.
    EXPECT_EQ(state.settings().unreadableCameraList.get(), std::nullopt);
}

} // namespace

// A launch after a run that ended without its clean mark says so in the window, not only in the
// log, until dismissed; a launch after a clean end says nothing.
TEST(UncleanEndNotice, ALaunchAfterAnUncleanEndSaysSoUntilDismissed)
{
    // Each pass builds its own environment, so nothing the first run leaves behind decides the
    // second.
    for (const bool markerLeftSet : {true, false}) {
        SCOPED_TRACE(markerLeftSet);
        test::TestAppEnvironment environment;
        // Stands for what the previous run left: still set means it never reached its clean end.
        // It is written ahead of install(), so that this launch finds it there.
        SettingsStore::shared().setBool(PalomirDiagnostics::kRunActiveKey, markerLeftSet);
        PalomirDiagnostics::install();
        ControlRailWidths railWidths(environment.settings());
        ContentView content(environment.state(), railWidths);
        content.resize(test::UIFixture::kMainWindowSize);
        content.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
        UncleanEndNotice& notice = content.uncleanEndNotice();
        // A fixed wait serves both passes, as the clean one expects no notice and so has nothing
        // to wait for.
        test::runEventsUntil([] { return false; }, 50ms);
        ASSERT_EQ(notice.isVisible(), markerLeftSet);
        EXPECT_FALSE(content.shutDownNotice().isVisible());
        // After a clean end there is no notice to read or dismiss, so the rest applies only to the
        // first pass.
        if (!markerLeftSet)
            continue;
        EXPECT_EQ(notice.caption().text().toStdString(),
                  "Palomir did not shut down cleanly last time \u2014 it may have crashed or been forced to quit. "
                  "Check that the last recordings are complete.");
        EXPECT_LT(notice.geometry().top(), content.pageHost().geometry().top()) << "between the bar and the page";
        QTest::mouseClick(&notice.dismissButton(), Qt::LeftButton);
        EXPECT_TRUE(test::runEventsUntil([&] { return !notice.isVisible(); }, kPatience));
    }
}

} // namespace palomir
