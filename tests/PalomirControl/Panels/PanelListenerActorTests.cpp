/*
 * Drives followServer with one server state at a time and compares the whole resulting status with
 * the one expected. Every row starts from the same earlier status, so a field that should have
 * been left alone shows up as a difference. The log is counted once at the end, after all three
 * rows have run.
 */
#include "Net/PalomirServerState.h"
#include "Panels/PanelListenerActor.h"
#include "Panels/PanelListenerStatus.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using palomir::PalomirServerState;
using palomir::PanelListenerActor;
using palomir::PanelListenerStatus;

namespace {

// A listener that was listening on 4100 with an earlier error still shown, and counts to keep.
PanelListenerStatus earlier()
{
    PanelListenerStatus status;
    status.listening = true;
    status.port = 4100;
    status.panelAddress = "10.0.0.9";
    status.commandsReceived = 7;
    status.lastCommand = "Stop";
    status.error = "earlier failure";
    return status;
}

TEST(PanelListenerActor, ServerReportsMoveOnlyListeningPortAndErrorAndLogFailures)
{
    palomir::test::TempHome home;
    struct Case {
        PalomirServerState state;
        bool listening;
        std::uint16_t port;
        std::optional<std::string> error;
    };
    // Listening takes the new port and clears the error, failure keeps 4100 and replaces the
    // error, and idle changes nothing but the listening flag.
    const Case cases[] = {
        {PalomirServerState::listening(4200), true, 4200, std::nullopt},
        {PalomirServerState::failed("Socket closed."), false, 4100, "Socket closed."},
        {PalomirServerState::idle(), false, 4100, "earlier failure"},
    };
    for (const auto& c : cases) {
        PanelListenerStatus status = earlier();
        // 4300 matches neither the earlier 4100 nor the new 4200, so a row fails if this argument
        // reaches the port field instead of the log line.
        PanelListenerActor::followServer(status, c.state, "test-panel-listener", 4300);
        PanelListenerStatus expected = earlier();
        expected.listening = c.listening;
        expected.port = c.port;
        expected.error = c.error;
        EXPECT_EQ(status, expected) << static_cast<int>(c.state.kind);
    }
    // Only the failure writes a line, naming the port it was given.
    EXPECT_EQ(palomir::test::logLinesContaining("test-panel-listener-failed"), 1u);
    EXPECT_EQ(palomir::test::logLinesContaining("test-panel-listener-failed port=4300 error=Socket closed."), 1u);
}

} // namespace
