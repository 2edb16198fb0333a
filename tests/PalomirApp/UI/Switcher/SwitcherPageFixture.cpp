/*
 * Brings up the Switcher page on coloured channels and gives tests the means to drive and watch
 * it. Waiting is done by running the event loop until a condition holds or a limit passes, so
 * frames and notices keep flowing meanwhile. Colours are read from the centre of the latest
 * programme frame, and keys go to the focused widget, which is why a window has to be active
 * before one is pressed.
 */
#include "SwitcherPageFixture.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"

#include <QApplication>
#include <QTest>

namespace palomir::test {

namespace {
// The compositor's scaling and colour conversion leave a flat colour this close.
constexpr int kColourTolerance = 24;
} // namespace

void SwitcherPageTest::showWithChannels(std::optional<std::uint32_t> soundChannels)
{
    ASSERT_TRUE(SwitcherSetups::colouredChannels(ui_, {SwitcherSetups::kRed, SwitcherSetups::kGreen, SwitcherSetups::kBlue},
                                                 soundChannels));
    SwitcherSetups::show(ui_);
    ASSERT_NE(page().switcher(), nullptr);
}

SwitcherView& SwitcherPageTest::switcher()
{
    return *page().switcher();
}

bool SwitcherPageTest::settle(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runEventsUntil(done, limit);
}

QColor SwitcherPageTest::programmeColour()
{
    const PixelBufferRef& frame = state().canvasProgram().latest();
    if (!frame)
        return {};
    // Four bytes make a pixel, blue first, so red is at offset 2. In a frame 1920 wide the middle
    // column is 960, at byte 3840.
    const std::uint8_t* pixel = frame->row(frame->height() / 2) + 4 * std::size_t(frame->width() / 2);
    return QColor(pixel[2], pixel[1], pixel[0]);
}

bool SwitcherPageTest::programmeShows(const QColor& colour)
{
    return settle([&] {
        const QColor shown = programmeColour();
        return shown.isValid() && colourDistance(shown, colour) <= kColourTolerance;
    });
}

void SwitcherPageTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* window = QApplication::activeWindow();
    ASSERT_NE(window, nullptr);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

void SwitcherPageTest::activate(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

void SwitcherPageTest::showTab(ContentTabs::Tab tab)
{
    state().settings().tab.set(tab);
    // Waits until the page shown is a StreamingView exactly when the streaming tab was asked for.
    // Between two other tabs this holds at once.
    settle([&] { return !qobject_cast<StreamingView*>(ui_.content().pageHost().page()) == (tab != ContentTabs::Tab::streaming); });
}

} // namespace palomir::test
