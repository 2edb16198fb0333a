#pragma once

#include "Core/AppState.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"

#include <gtest/gtest.h>

#include <QColor>

#include <chrono>
#include <functional>
#include <vector>

namespace palomir {
class StreamingView;
class SwitcherView;
} // namespace palomir

namespace palomir::test {

// The Switcher page in the real main window over channels 1 to 3 painting red, green and blue
// through the real frame loop (Qt clock).
class SwitcherPageTest : public ::testing::Test {
protected:
    using Source = ProgramCompositor::Source;
    static constexpr std::chrono::seconds kSettleLimit = SwitcherSetups::kSettleLimit;

    AppState& state() { return ui_.state(); }
    ProgramCompositor& compositor() { return state().compositor(); }
    // The three coloured channels, then the page shown.
    void showWithChannels(std::optional<std::uint32_t> soundChannels = std::nullopt);
    StreamingView& page() { return SwitcherSetups::page(ui_); }
    SwitcherView& switcher();
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit);
    // The centre of the latest programme render; invalid before the first.
    QColor programmeColour();
    // Waits for a render of the programme near `colour`.
    bool programmeShows(const QColor& colour);
    // A key press and release as the window system's keyboard would send it to the active window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void activate(QWidget& window);
    // Switches the main window to another tab, which makes the page leave.
    void showTab(ContentTabs::Tab tab);

    static QColor red() { return SwitcherSetups::colour(SwitcherSetups::kRed); }
    static QColor green() { return SwitcherSetups::colour(SwitcherSetups::kGreen); }
    static QColor blue() { return SwitcherSetups::colour(SwitcherSetups::kBlue); }

    UIFixture ui_;
};

} // namespace palomir::test
