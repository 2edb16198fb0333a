/*
 * Checks the rules behind the settings cards as plain functions, with values in and texts or lists
 * out, so no window or event loop is needed. The router rules decide which outputs count as ticked
 * and what a tick stores; the summaries turn a listener's status into one line; the format
 * functions turn numbers into slider texts. The panel statuses share a common base, which the
 * helpers here fill in before a test adds what is special to one kind. Many cases set two
 * conditions at once, to fix which of them wins.
 */
#include "UI/Settings/ControllerFeelFormat.h"
#include "UI/Settings/RouterCardRules.h"
#include "UI/Settings/ServiceSummaries.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

// Builds a router state with only the fields the summary depends on; the rest keep their defaults.
VideohubState router(bool connected, std::string friendlyName, std::string model,
                     std::optional<std::string> error = std::nullopt)
{
    VideohubState state;
    state.connected = connected;
    state.friendlyName = std::move(friendlyName);
    state.model = std::move(model);
    state.error = std::move(error);
    return state;
}

TEST(RouterCardRulesTest, TheSummaryTakesTheFirstRuleThatMatches)
{
    struct Case {
        std::string address;
        VideohubState router;
        std::string summary;
    };
    // The order of the rules shows in the rows. An empty address wins even over a connected
    // router, but two spaces are not empty and count as an address. A connected router goes by its
    // friendly name, then its model, then nothing, which leaves the line starting with the space
    // before the dash. Without a connection, the router's own error comes before the general text.
    const Case cases[] = {
        {"", router(true, "Studio", "Smart Videohub"), "No router set. The Routing page stays empty."},
        {"  ", router(false, "", ""), "Not connected. Palomir keeps trying."},
        {"10.0.0.5", router(true, "Studio", "Smart Videohub"), "Studio — 3 recording destination(s)."},
        {"10.0.0.5", router(true, "", "Smart Videohub"), "Smart Videohub — 3 recording destination(s)."},
        {"10.0.0.5", router(true, "", ""), " — 3 recording destination(s)."},
        {"10.0.0.5", router(false, "Studio", "", "The router refused the connection."),
         "The router refused the connection."},
        {"10.0.0.5", router(false, "Studio", ""), "Not connected. Palomir keeps trying."},
    };
    // The count is always 3 here, so the rows differ only in the address and the router's state.
    for (const auto& c : cases)
        EXPECT_EQ(RouterCardRules::summary(c.address, c.router, 3), c.summary) << c.address;
}

TEST(RouterCardRulesTest, ATickWhileDetectingPicksByHandAndUntickingTheLastGoesBackToDetecting)
{
    // The first list is what was chosen by hand, and an empty one means that detection decides. So
    // 5 is ticked while the choice is empty, but no longer once {3} has been chosen.
    const std::vector<int> detected {2, 5};
    EXPECT_TRUE(RouterCardRules::ticked({}, detected, 5));
    EXPECT_FALSE(RouterCardRules::ticked({}, detected, 3));
    EXPECT_TRUE(RouterCardRules::ticked({3}, detected, 3));
    EXPECT_FALSE(RouterCardRules::ticked({3}, detected, 5)) << "a hand-picked list replaces detection";

    // A tick while detecting starts from the detected outputs, so ticking 0 stores {0, 2, 5}.
    // Storing {0} alone would clear the two ticks the user can see.
    EXPECT_EQ(RouterCardRules::afterTick({}, detected, 0, true), (std::vector<int> {0, 2, 5}));
    EXPECT_EQ(RouterCardRules::afterTick({}, detected, 5, false), (std::vector<int> {2}));
    // Unticking the only detected output leaves an empty list, which is the same value as never
    // having chosen. The next look therefore detects it again.
    EXPECT_EQ(RouterCardRules::afterTick({}, {5}, 5, false), std::vector<int> {}) << "back to detecting";
    // The given list may be out of order; the result is sorted, as {7, 1} with 4 added gives {1,
    // 4, 7}.
    EXPECT_EQ(RouterCardRules::afterTick({7, 1}, detected, 4, true), (std::vector<int> {1, 4, 7}));
    EXPECT_EQ(RouterCardRules::afterTick({1, 4}, detected, 4, true), (std::vector<int> {1, 4})) << "no repeats";
}

TEST(RouterCardRulesTest, TheOverflowWarningNamesTheOutputsInUseOnlyBeyondTheChannelCount)
{
    // Four ticks for four channels just fit, so there is no warning; it takes one more. The last
    // argument holds the outputs in use as indexes from 0, and the text adds one to each.
    EXPECT_EQ(RouterCardRules::overflowWarning({0, 1, 2, 3}, 4, {0, 1, 2, 3}), std::nullopt);
    EXPECT_EQ(RouterCardRules::overflowWarning({0, 2, 4, 6, 7}, 4, {0, 2, 4, 6}),
              "5 outputs are ticked, but there are only 4 channels. Routing uses outputs 1, 3, 5, 7; untick the "
              "rest to choose different ones.");
    EXPECT_EQ(RouterCardRules::outputRow(0, ""), "1 · ");
    EXPECT_EQ(RouterCardRules::outputRow(11, "REC 12"), "12 · REC 12");
}

// Builds the part that the panel statuses have in common, listening and without an error. The
// parameters put the count before the address, since more tests need it, while the status itself
// holds the address first.
PanelListenerStatus listening(std::uint16_t port, std::uint64_t commands = 0,
                              std::optional<std::string> address = std::nullopt,
                              std::optional<std::string> last = std::nullopt)
{
    return {true, port, std::move(address), commands, std::move(last), std::nullopt};
}

TEST(ServiceSummariesTest, TheAWPanelLine)
{
    // The status still says listening, so this shows that an error is looked at before anything
    // else.
    PanelListener::Status failed = listening(8080);
    failed.error = "Port 8080 is in use by another program.";
    EXPECT_EQ(ServiceSummaries::panel(failed), "Port 8080 is in use by another program.");
    EXPECT_EQ(ServiceSummaries::panel({}), "Not listening.");
    EXPECT_EQ(ServiceSummaries::panel(listening(8080)), "Listening on port 8080. No panel has sent anything yet.");
    // One command is enough to leave the waiting line. The address and the last command are
    // optional, and each part is dropped with its joining words when it has no value.
    EXPECT_EQ(ServiceSummaries::panel(listening(8080, 1)), "1 commands.");
    EXPECT_EQ(ServiceSummaries::panel(listening(8080, 4, "10.0.0.9", "pan left")),
              "4 commands from 10.0.0.9, last was pan left.");
}

TEST(ServiceSummariesTest, TheVISCAAndPelcoLineCountsOnlyTheVISCAError)
{
    // The Pelco error is set from the start and stays set through the whole test, yet it appears
    // in none of the expected lines. Only its port is used.
    PelcoPanelListener::Status pelco;
    pelco.port = 6000;
    pelco.error = "The Pelco port is in use.";
    ViscaPanelListener::Status visca;
    EXPECT_EQ(ServiceSummaries::visca(visca, pelco), "VISCA listener off.");
    // The cast assigns the shared base alone and leaves the VISCA status's own field, the selected
    // camera, as it was.
    static_cast<PanelListenerStatus&>(visca) = listening(52381);
    EXPECT_EQ(ServiceSummaries::visca(visca, pelco),
              "Listening for VISCA panels on UDP 52381 and Pelco panels on 6000.");
    static_cast<PanelListenerStatus&>(visca) = listening(52381, 12, "10.0.0.7");
    // The camera number is shown as it is stored, with nothing added: 2 reads "CAM 2".
    visca.selectedCamera = 2;
    EXPECT_EQ(ServiceSummaries::visca(visca, pelco), "VISCA panel from 10.0.0.7: 12 commands, CAM 2.");
    visca.panelAddress.reset();
    visca.selectedCamera.reset();
    EXPECT_EQ(ServiceSummaries::visca(visca, pelco), "VISCA panel: 12 commands.");
    // The count of 12 is still there, but the error replaces the whole line.
    visca.error = "UDP 52381 is in use.";
    EXPECT_EQ(ServiceSummaries::visca(visca, pelco), "UDP 52381 is in use.");
}

TEST(ServiceSummariesTest, TheATEMPanelLine)
{
    // Fills the shared base through the cast and then adds the number of panels, which only this
    // status has.
    auto status = [](bool on, int panels, std::uint64_t commands, std::optional<std::string> address,
                     std::optional<std::string> last, std::optional<std::string> error) {
        ATEMSwitcherEmulator::Status s;
        static_cast<PanelListenerStatus&>(s) = {on, 9910, std::move(address), commands, std::move(last),
                                                std::move(error)};
        s.connectedPanels = panels;
        return s;
    };
    struct Case {
        ATEMSwitcherEmulator::Status status;
        std::string summary;
    };
    // Here it is the number of panels, not of commands, that ends the waiting line: one panel with
    // 0 commands already counts as connected. "Panel" is singular for exactly one, and the address
    // in brackets is left out when there is none. The last row has a panel connected and an error,
    // and the error wins.
    const Case cases[] = {
        {status(false, 0, 0, {}, {}, {}), "Not answering."},
        {status(true, 0, 0, {}, {}, {}), "Answering on UDP 9910. No panel has connected yet."},
        {status(true, 1, 0, "127.0.0.1", {}, {}), "1 panel connected (127.0.0.1). 0 commands."},
        {status(true, 1, 1, "127.0.0.1", "CUT", {}), "1 panel connected (127.0.0.1). 1 commands, last: CUT."},
        {status(true, 2, 7, {}, {}, {}), "2 panels connected. 7 commands."},
        {status(true, 1, 0, {}, {}, "UDP 9910 is in use."), "UDP 9910 is in use."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceSummaries::atemPanel(c.status), c.summary);
}

TEST(ServiceSummariesTest, TheStreamDeckLine)
{
    // The values are: listening, port, paired controllers and error.
    EXPECT_EQ(ServiceSummaries::streamDeck({false, 46321, 0, std::nullopt}), "Stream Deck control is off.");
    EXPECT_EQ(ServiceSummaries::streamDeck({true, 46321, 0, std::nullopt}),
              "Listening locally on port 46321. 0 paired controllers.");
    EXPECT_EQ(ServiceSummaries::streamDeck({true, 46321, 1, std::nullopt}),
              "Listening locally on port 46321. 1 paired controller.");
    EXPECT_EQ(ServiceSummaries::streamDeck({true, 46321, 2, std::nullopt}),
              "Listening locally on port 46321. 2 paired controllers.");
    // Not listening and failed at once: the error is shown rather than the "off" line, so a
    // listener that could not start does not look switched off.
    EXPECT_EQ(ServiceSummaries::streamDeck({false, 46321, 0, "Port 46321 is in use."}), "Port 46321 is in use.");
}

TEST(ControllerFeelFormatTest, PercentagesTruncateAndADamagedValueReadsADash)
{
    // Percentages are cut, not rounded: 0.29 times 100 is just under 29 in binary floating point
    // and reads 28%, and 0.005 gives half a percent and reads 0%. Values such as 1e300, infinity
    // and NaN have no matching integer, and converting them to one is undefined in C++, so they
    // have to be caught first and read as a dash. Negative values that fit are kept.
    const std::pair<double, const char*> cases[] = {
        {0.29, "28%"}, {0.005, "0%"}, {0.4, "40%"}, {0.1, "10%"}, {0.08, "8%"}, {1.0, "100%"}, {0.5, "50%"},
        {-0.25, "-25%"}, {1e300, "—"}, {-1e300, "—"}, {std::numeric_limits<double>::quiet_NaN(), "—"},
        {std::numeric_limits<double>::infinity(), "—"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ControllerFeelFormat::percentage(value), QString::fromUtf8(text)) << value;
}

TEST(ControllerFeelFormatTest, RampIsOffUpToAHundredthAndTheCurveHasOneDecimal)
{
    EXPECT_EQ(ControllerFeelFormat::ramp(0), "Off");
    // The limit itself still counts as off. Just above it, 0.011 is on and reads "0.01 s" because
    // only two decimals are shown.
    EXPECT_EQ(ControllerFeelFormat::ramp(0.01), "Off");
    EXPECT_EQ(ControllerFeelFormat::ramp(0.011), "0.01 s");
    EXPECT_EQ(ControllerFeelFormat::ramp(0.35), "0.35 s");
    EXPECT_EQ(ControllerFeelFormat::ramp(1.5), "1.50 s");
    EXPECT_EQ(ControllerFeelFormat::responseCurve(2), "2.0");
    EXPECT_EQ(ControllerFeelFormat::responseCurve(1.04), "1.0");
}

} // namespace
} // namespace palomir
