// The shell's windows and menu commands on a real application state, offscreen.
#include "Camera/CameraStore.h"
#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraDriving.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherKeys.h"
#include "Core/SwitcherOperations.h"
#include "Core/TerminationSignals.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/MediaSlotStore.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/WaitFor.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/WindowConfigurator.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// Runs the shell against a test environment and checks what reaches the operator: windows, menu
// commands, alerts and quitting. The fixture builds the shell from its environment, so the
// environment must be declared first, which also makes it outlive the shell. The application state
// exists only once the main window has been shown, so tests show it before they use the state.
// Input then goes in as key clicks, triggered actions or direct calls on the state, and results
// that arrive on a later turn are awaited by running the event loop under a time limit.
class ShellTest : public ::testing::Test {
protected:
    test::TestAppEnvironment environment;
    ApplicationShell shell {environment.environment()};

    // Waits for the window to become active, because Qt gives a window shortcut only to the active
    // window. A failure here is recorded but does not stop the test.
    MainWindow& showMain()
    {
        auto& window = shell.showMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return window;
    }

    QAction* command(MainWindow& window, MainWindow::Menu menu, const QString& title)
    {
        return test::menuCommand(*window.menu(menu), title);
    }
};

TEST_F(ShellTest, TheStateIsBuiltWithTheMainWindowsContentAndKeptByTheShell)
{
    EXPECT_EQ(shell.state(), nullptr);
    // Even a valid identifier opens nothing while there is no state.
    EXPECT_EQ(shell.openWindow("control"), nullptr);
    auto& window = showMain();
    ASSERT_NE(shell.state(), nullptr);
    AppState* state = shell.state();
    // A second show must bring the same window forward and not build a new state, which would drop
    // everything the operator had set.
    shell.showMainWindow();
    EXPECT_EQ(shell.state(), state);
    EXPECT_EQ(window.windowTitle(), "Palomir");
    EXPECT_EQ(window.minimumSize(), QSize(1280, 760));
}

TEST_F(ShellTest, SingleWindowsOpenByIdentifierOnceEachWithTheirTitlesAndSizes)
{
    showMain();
    struct Expected {
        const char* identifier;
        QString title;
        QSize minimum;
        QSize initial;
    };
    const Expected windows[] = {
        {"control", QString::fromUtf8("Palomir \u2014 Control"), {980, 620}, {1020, 760}},
        {"multiview", QString::fromUtf8("Palomir \u2014 Multiview"), {640, 400}, {1280, 760}},
    };
    for (const auto& each : windows) {
        SCOPED_TRACE(each.identifier);
        QWidget* first = shell.openWindow(each.identifier);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->windowTitle(), each.title);
        EXPECT_EQ(first->minimumSize(), each.minimum);
        EXPECT_EQ(first->size(), each.initial);
        shell.showMainWindow(); // the main window comes forward
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.showMainWindow()));
        EXPECT_EQ(shell.openWindow(each.identifier), first);
        EXPECT_TRUE(QTest::qWaitForWindowActive(first)) << "raised";
        // Counting visible windows by title finds a duplicate that comparing the returned pointers
        // would miss. Each match adds one.
        int titled = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            titled += top->isVisible() && top->windowTitle() == each.title;
        EXPECT_EQ(titled, 1);
    }
    // Identifiers match exactly, case included, and the main window cannot be opened by this road.
    EXPECT_EQ(shell.openWindow("Control"), nullptr);
    EXPECT_EQ(shell.openWindow("palomir"), nullptr);
    // A closed window opens afresh.
    shell.openedWindow("control")->close();
    // The shell may forget a closed window only on a later turn, so the reopening waits until it
    // has.
    ASSERT_TRUE(test::pumpUntil([&] { return shell.openedWindow("control") == nullptr; }, 5s));
    EXPECT_NE(shell.openWindow("control"), nullptr);
}

TEST_F(ShellTest, PageShortcutsSetThePageAndCtrlFullStopStopsEveryCamera)
{
    auto& window = showMain();
    AppState& state = *shell.state();
    std::vector<QString> pages;
    // Joining title and shortcut lets one comparison cover the wording, the keys and the order of
    // the pages.
    for (auto* action : window.menu(MainWindow::Menu::view)->actions())
        pages.push_back(action->text() + " " + action->shortcut().toString());
    EXPECT_EQ(pages,
              (std::vector<QString> {"Home Ctrl+1", "Control Ctrl+2", "Recording Ctrl+3", "Routing Ctrl+4",
                                     "Switcher Ctrl+5", "Settings Ctrl+6", "About Ctrl+7"}));
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(state.settings().tab.get(), ContentTabs::Tab::recording);
    QTest::keyClick(&window, Qt::Key_7, Qt::ControlModifier);
    EXPECT_EQ(state.settings().tab.get(), ContentTabs::Tab::about);

    test::FakeAWCamera camera;
    state.setCameras({camera.record()});
    // The drive call names only an axis and a speed, so the camera has to be selected first.
    state.cameraDriving().select(state.cameras().cameras.get().front().id);
    state.cameraDriving().drive(PTZAxis::zoom, 0.6);
    // The zoom must be seen moving before the stop is sent; otherwise the last word checked below
    // would not show that a movement was ended.
    ASSERT_TRUE(test::waitFor([&] { return camera.moved(PTZAxis::zoom); }, 5s));
    auto* stop = command(window, MainWindow::Menu::camera, "Stop All Movement");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->shortcut(), QKeySequence("Ctrl+."));
    QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_TRUE(test::waitFor([&] { return camera.lastWord(PTZAxis::zoom) == "stop"; }, 5s));
}

// Ctrl+Q takes the one quit road: with nothing live the delegate ends the run at once, marked clean.
TEST_F(ShellTest, QuitIsCtrlQAndAsksTheDelegate)
{
    auto& window = showMain();
    int quits = 0;
    int cleanMarks = 0;
    // The delegate takes its ways of ending the run as functions, so here a quit is only counted
    // and the test process goes on.
    AppDelegate delegate(environment.environment().scheduler,
                         {.quit = [&] { ++quits; }, .markCleanShutdown = [&] { ++cleanMarks; }});
    TerminationSignals terminationSignals;
    shell.attachDelegate(delegate, terminationSignals);
    auto* quit = command(window, MainWindow::Menu::file, "Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));

    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(cleanMarks, 1);
}

// Closing the last window while a USB channel records is a quit like any other: the file is
// finished before the run ends, and a Ctrl+Q meanwhile changes nothing.
TEST_F(ShellTest, ClosingTheLastWindowWhileRecordingFinishesTheFileFirst)
{
    auto& window = showMain();
    AppState& state = *shell.state();
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {"desk", "Desk Cam", "Acme", "UVC 1", false};
    environment.capture().connect(device);
    state.cameraInputs().refreshDevices();
    state.cameraInputs().use({"desk"});
    // Frames must be arriving before the recording starts, so that there is picture to write.
    ASSERT_TRUE(test::runEventsUntil([&] { return state.cameraInputs().framesDelivered("desk") > 0; }, 10s));
    const auto folder = environment.home() / "Takes";
    std::filesystem::create_directories(folder);
    // The second argument becomes part of the file name: device name, space, this text and the
    // extension, as checked at the end.
    state.cameraInputs().startRecording(folder, "2026-12-14 03-00-00");
    // The condition never holds, so this just runs the event loop for half a second while the
    // recording grows.
    test::runEventsUntil([] { return false; }, 500ms);
    int quits = 0;
    int cleanMarks = 0;
    AppDelegate delegate(environment.environment().scheduler, {.quit =
                                                                   [&] {
                                                                       // Counted before the loop is told to end, so a
                                                                       // second quit would show as 2.
                                                                       ++quits;
                                                                       QCoreApplication::quit();
                                                                   },
                                                               .markCleanShutdown = [&] { ++cleanMarks; }});
    TerminationSignals terminationSignals;
    shell.attachDelegate(delegate, terminationSignals);

    // The application tells of its last window closing from within its event loop.
    QTimer::singleShot(0, &window, [&] {
        window.close();
        // No event turn lies between the close and this line, so the shutdown must have begun
        // within the close itself.
        EXPECT_TRUE(delegate.isShuttingDown());
        command(window, MainWindow::Menu::file, "Quit")->trigger();
    });
    // If the delegate never quits, the loop below would run for ever. After 20 seconds this ends
    // it without touching the count, and the expectation of one quit fails.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
    limit.start(20s);
    QApplication::exec();
    // A few more turns give a late second quit the chance to be counted.
    test::runEventsUntil([] { return false; }, 200ms);

    EXPECT_EQ(quits, 1);
    EXPECT_EQ(cleanMarks, 1);
    // Decoding the file, rather than looking for its name, shows that it was finished and not just
    // begun.
    EXPECT_TRUE(test::Ffprobe::decodes(folder / "Desk Cam 2026-12-14 03-00-00.mov"));
}

// Record All waits for something to record: disabled with no input, enabled once a USB channel runs.
TEST_F(ShellTest, RecordAllIsCtrlRAndWaitsForAnInput)
{
    auto& window = showMain();
    AppState& state = *shell.state();
    auto* recordAll = command(window, MainWindow::Menu::switcher, "Record All");
    ASSERT_NE(recordAll, nullptr);
    EXPECT_EQ(recordAll->shortcut(), QKeySequence("Ctrl+R"));
    // Read before any device is connected, so the later change can only come from the channel set
    // below.
    EXPECT_FALSE(recordAll->isEnabled());

    SyntheticCaptureBackend::VideoDevice device;
    device.info = {"desk", "Desk Cam", "Acme", "UVC 1", false};
    environment.capture().connect(device);
    state.cameraInputs().refreshDevices();
    state.channelSourcesControl().setChannelSources({{0, VideoSource::camera("desk")}});
    // Waiting on the action itself covers both steps: the channel starting and the menu reading
    // the enabled state again.
    EXPECT_TRUE(test::runEventsUntil([&] { return recordAll->isEnabled(); }, 10s));
}

// Go Live reads the stream's state: while connecting it still says Go Live and asks again, which
// the engine ignores; once live it says Stop Stream and stops.
TEST(ShellGoLive, GoLiveIsTitledByTheStreamAndStopStreamEndsIt)
{
    // Built here and not by the fixture, because this test asks for the Qt clock.
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    ApplicationShell shell(environment.environment());
    auto& window = shell.showMainWindow();
    AppState& state = *shell.state();
    auto title = [&] { return state.streamingControl().liveCommandTitle(); };
    // The action is found by its title once and then held, since the title changes to Stop Stream
    // and a later search for Go Live would miss it.
    QAction* command = nullptr;
    for (auto* action : window.menu(MainWindow::Menu::switcher)->actions())
        if (action->text() == "Go Live")
            command = action;
    ASSERT_NE(command, nullptr);
    test::addDestination(state, "Main", "rtmp://127.0.0.1:1/live", "menu_key");

    // With no connect delay set, the fake connection hangs until it is released, which holds the
    // engine in the connecting state for the checks that follow.
    environment.liveKit().expect({.connectDelay = std::nullopt});
    command->trigger();
    ASSERT_TRUE(test::runEventsUntil([&] { return !environment.liveKit().connections().empty(); }, 5s));
    EXPECT_EQ(state.streamEngine().state().kind, StreamEngine::State::Kind::connecting);
    EXPECT_EQ(command->text(), "Go Live");
    command->trigger();
    // A second connection would have this long to appear; the count must still be one.
    test::runEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(environment.liveKit().connections().size(), 1u);
    // Stopped through the control, because the command still reads Go Live and would only ask to
    // start again.
    state.streamingControl().stopLive();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return state.streamEngine().state().kind == StreamEngine::State::Kind::idle; }, 5s));
    // Released once the engine is idle, so the late answer meets a stream already stopped, and
    // before the next connection is set up.
    environment.liveKit().releaseHungCalls();

    environment.liveKit().expect({});
    command->trigger();
    // Waits for the title and not the engine's state, since the menu follows the state on a later
    // turn.
    ASSERT_TRUE(test::runEventsUntil([&] { return command->text() == "Stop Stream"; }, 10s)) << title();
    command->trigger();
    EXPECT_TRUE(test::runEventsUntil([&] { return command->text() == "Go Live"; }, 10s)) << title();
    // Only live is ruled out: the title may change back before the engine has come to rest.
    EXPECT_NE(state.streamEngine().state().kind, StreamEngine::State::Kind::live);
}

// The Camera menu: the two camera-list commands above the divider, then Stop All Movement.
TEST_F(ShellTest, CtrlNAddsACameraAndCtrlDStartsDiscovery)
{
    auto& window = showMain();
    AppState& state = *shell.state();
    std::vector<QString> commands;
    // The separator is written as a bar so that its place in the menu is compared along with the
    // commands.
    for (auto* action : window.menu(MainWindow::Menu::camera)->actions())
        commands.push_back(action->isSeparator() ? "|" : action->text() + " " + action->shortcut().toString());
    EXPECT_EQ(commands, (std::vector<QString> {"Add Camera Ctrl+N", "Discover Cameras Ctrl+D", "|",
                                               "Stop All Movement Ctrl+."}));

    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    // The list starts empty, so one key press must give exactly one camera, and that one must be
    // selected.
    ASSERT_EQ(state.cameras().cameras.get().size(), 1u);
    EXPECT_EQ(state.cameras().selectedCameraID.get(), state.cameras().cameras.get().front().id);

    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(state.cameras().isDiscovering.get());
    // Ends the search the key began, so that it does not run on into the teardown.
    state.cameraAdoption().stopDiscovery();
}

// On a full disk several saves fail at once: each store's sentence is shown in turn, as plain text
// (markup in it never rendered), the next once the operator dismisses the one before.
TEST_F(ShellTest, ErrorAlertsFollowOneAnotherAsPlainTextUntilEachIsDismissed)
{
    auto& window = showMain();
    AppState& state = *shell.state();
    // A folder in each list file's place: neither store can replace it.
    for (const auto& list :
         {state.slideStore().listURL(), state.store().configurationDirectory() / CameraStore::kFileName}) {
        // A plain file has to go first, as a folder cannot be created over it. The inner folder
        // keeps the outer one from being empty, and so from being removed by a simple delete.
        std::filesystem::remove(list);
        std::filesystem::create_directories(list / "in the way");
    }
    // The lists are written off the main thread: each alert comes once its write has failed. (A
    // sentence raised twice is shown once: ErrorAlertQueue below.)
    state.switcherOperations().addMediaSlot();
    // Waiting for the first alert before causing the second fixes their order; two writes under
    // way together could fail either way round.
    ASSERT_TRUE(test::runEventsUntil([&] { return state.settings().errorAlerts.get().size() == 1; }));
    state.cameraListUpkeep().addCamera();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.settings().errorAlerts.get().size() == 2; }));
    state.settings().raiseErrorAlert("Could not save <b>presets.json</b>.");

    // A copy, because the queue itself shrinks as the boxes are dismissed during the loop.
    const auto sentences = state.settings().errorAlerts.get();
    ASSERT_EQ(sentences.size(), 3u);
    EXPECT_NE(sentences[0].find("cannot write the slot list"), std::string::npos) << sentences[0];
    EXPECT_EQ(sentences[1],
              "The camera list could not be saved in \u201C" + state.store().configurationDirectory().string()
                  + "\u201D.");
    for (const auto& sentence : sentences) {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::runEventsUntil(
            [&] {
                // A dismissed box may remain a child of the window for a while, so only a visible
                // one counts as the next alert.
                for (auto* open : window.findChildren<QMessageBox*>())
                    if (open->isVisible())
                        box = open;
                return box != nullptr;
            },
            5s))
            << sentence;
        // The third sentence holds bold tags, and they must come back as typed characters.
        EXPECT_EQ(box->text().toStdString(), sentence);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // Accepting takes the sentence off the queue, which lets the next box appear. The check
        // after the loop does not wait, so the last removal must happen within this call.
        box->accept();
    }
    EXPECT_TRUE(state.settings().errorAlerts.get().empty());
}

// The queue is bounded; a sentence already waiting is not queued again.
TEST(ErrorAlertQueue, HoldsEachSentenceOnceUpToItsBound)
{
    test::TestAppEnvironment environment;
    SettingsFacet& settings = environment.state().settings();
    // Offers two sentences more than fit and repeats "Failure 0" after each. The repeats add
    // nothing, and the two extra ones are turned away instead of pushing out the oldest.
    for (std::size_t i = 0; i < SettingsFacet::kMaximumErrorAlerts + 2; ++i) {
        settings.raiseErrorAlert("Failure " + std::to_string(i));
        settings.raiseErrorAlert("Failure 0");
    }
    const auto& waiting = settings.errorAlerts.get();
    ASSERT_EQ(waiting.size(), SettingsFacet::kMaximumErrorAlerts);
    EXPECT_EQ(waiting.front(), "Failure 0");
    EXPECT_EQ(waiting.back(), "Failure " + std::to_string(SettingsFacet::kMaximumErrorAlerts - 1));
    settings.dismissErrorAlert();
    EXPECT_EQ(settings.errorAlerts.get().front(), "Failure 1");
    // Once dismissed the sentence is no longer waiting, so it may be queued again, and it goes to
    // the end rather than back to its old place.
    settings.raiseErrorAlert("Failure 0");
    EXPECT_EQ(settings.errorAlerts.get().back(), "Failure 0") << "room again once one is dismissed";
}

// The actions are looked up once and held, so the test shows that an existing action changes its
// own shortcut and enabled state, not that a new one is built.
TEST_F(ShellTest, CommandsReadTheirTitleShortcutAndStateAgainWhenTheStateChanges)
{
    using Source = ProgramCompositor::Source;
    auto& window = showMain();
    AppState& state = *shell.state();
    // Cut and Auto: Ctrl with their key settings.
    auto* cut = command(window, MainWindow::Menu::switcher, "Cut");
    auto* autoTake = command(window, MainWindow::Menu::switcher, "Auto");
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(autoTake, nullptr);
    EXPECT_TRUE(window.menu(MainWindow::Menu::switcher)->menuAction()->isVisible());
    EXPECT_EQ(cut->shortcut(), QKeySequence("Ctrl+K"));
    EXPECT_EQ(autoTake->shortcut(), QKeySequence("Ctrl+J"));
    auto& compositor = state.compositor();
    // Two different sources, so that a cut shows: slot 1 goes to programme and black comes back to
    // preview.
    compositor.program = Source::black();
    compositor.preview = Source::slot(1);
    // The setting is trimmed and lower-cased to x. The action takes the new shortcut on a later
    // turn, so the key is pressed only after the wait.
    state.switcherKeys().setCutKey("  X ");
    ASSERT_TRUE(test::pumpUntil([&] { return cut->shortcut() == QKeySequence("Ctrl+X"); }, 5s));
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(compositor.program, Source::slot(1));
    EXPECT_EQ(compositor.preview, Source::black());
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    // The compositor and the frame loop each keep their own record of the transition, and both
    // must have it as soon as the key has been handled.
    EXPECT_TRUE(compositor.isTransitioning());
    EXPECT_TRUE(state.programmeFrameLoop().wasTransitioning());

    // A command's enabled state is read again too.
    int runs = 0;
    // A command of the test's own, enabled on any page but About, whose counter tells whether the
    // key reached its action.
    auto* standIn = window.addCommand(
        MainWindow::Menu::switcher,
        {.title = [] { return QString("Stand-in"); },
         .shortcut = [] { return QKeySequence("Ctrl+Shift+F12"); },
         .enabled = [&state] { return state.settings().tab.get() != ContentTabs::Tab::about; },
         .action = [&runs] { ++runs; }});
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(runs, 1);
    state.settings().tab.set(ContentTabs::Tab::about);
    ASSERT_TRUE(test::pumpUntil([&] { return !standIn->isEnabled(); }, 5s));
    // The same key again, now on a disabled action: the count must stay at one.
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(runs, 1);
}

// The first environment lives in an inner block, so it is gone before the second one starts with
// settings of its own.
TEST(ShellSwitcherKeys, StoredKeysAreRestoredAndWrittenBackAndASetKeyIsWritten)
{
    {
        test::TestAppEnvironment environment;
        environment.settings().setString(SwitcherKeys::kCutSettingsKey, "Space");
        // An integer where text is expected: it must be restored as "4" and written back as text.
        // Both settings are stored before the state is first asked for, since building it is what
        // restores them.
        environment.settings().setInteger(SwitcherKeys::kAutoSettingsKey, 4);
        AppState& state = environment.state();
        EXPECT_EQ(state.switcher().switcherCutKey.get(), "Space");
        // The setting keeps the whole word, and only the equivalent is cut down to its first
        // letter.
        EXPECT_EQ(state.switcherKeys().cutKeyEquivalent(), U's');
        EXPECT_EQ(state.switcher().switcherAutoKey.get(), "4");
        EXPECT_EQ(environment.settings().string(SwitcherKeys::kAutoSettingsKey), "4");
        // The empty text is stored as it is; the fallback j comes in only when the equivalent is
        // read.
        state.switcherKeys().setAutoKey("");
        EXPECT_EQ(environment.settings().string(SwitcherKeys::kAutoSettingsKey), "");
        EXPECT_EQ(state.switcherKeys().autoKeyEquivalent(), U'j');
    }
    test::TestAppEnvironment fresh;
    EXPECT_EQ(fresh.state().switcherKeys().cutKeyEquivalent(), U'k');
    // Reading a default must not store it.
    EXPECT_FALSE(fresh.settings().contains(SwitcherKeys::kCutSettingsKey));
}

TEST(ShellFirstShow, OnlyTheFirstWindowShownInTheProcessIsSized)
{
    // The flag belongs to the process and not to a window, so an earlier test that showed the main
    // window may have used up the one sizing.
    if (WindowConfigurator::didSize())
        GTEST_SKIP() << "a window was sized earlier in this process";
    QWidget first;
    first.resize(300, 200);
    first.show();
    WindowConfigurator::scheduleFirstShowSizing(&first);
    EXPECT_EQ(first.size(), QSize(300, 200)) << "sized on a later turn, not inside the show";
    ASSERT_TRUE(test::pumpUntil([] { return WindowConfigurator::didSize(); }, 5s));
    const QRect available = first.screen()->availableGeometry();
    // The origin passed here need not be the window's real one, as a new frame is placed by the
    // available area. At 300 by 200 the window is smaller than the target, so a frame is due.
    auto expected = WindowConfigurator::firstShowFrame(available, QRectF(0, 0, 300, 200));
    ASSERT_TRUE(expected);
    // The frame, decorations included, takes the size.
    EXPECT_EQ(first.frameGeometry(), expected->toRect());

    QWidget second;
    second.resize(300, 200);
    second.show();
    WindowConfigurator::scheduleFirstShowSizing(&second);
    // Gives a wrongly scheduled second sizing time to happen before the size is read.
    test::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(second.size(), QSize(300, 200));
}

} // namespace
} // namespace palomir
