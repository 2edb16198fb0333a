// The Routing page on the fixture's main window, its state published by hand (the page reads only
// published values) or by the scripted router on loopback.
#include "Core/AppState.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Fixture/RoutingSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Routing/ArmButton.h"
#include "UI/Routing/ChannelWiringRow.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Routing/SourceGrid.h"
#include "UI/Routing/SourceTile.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::RoutingSetups;
using test::UIFixture;

// Checks how the Routing page turns the channel sources and the router's state into wiring rows,
// an armed output, source tiles or an explanation in their place. Tests either publish a
// VideohubState directly, often one built here, or connect to a ScriptedRouter whose port is given
// to the fixture before connecting. The page hears of changes through queued notices, so settle()
// or a wait comes between a change and its checks. Channels, outputs and inputs count from 0,
// while labels such as "CAM 8" count from 1.
VideohubState connectedRouter(std::string friendlyName, std::vector<std::string> outputs, std::map<std::int64_t, std::int64_t> routing = {})
{
    VideohubState router;
    router.connected = true;
    router.model = "Smart Videohub 12x12";
    router.friendlyName = std::move(friendlyName);
    router.inputs = RoutingSetups::cameraInputs(12);
    router.outputs = std::move(outputs);
    router.routing = std::move(routing);
    return router;
}

// Lets the coalesced facet notices reach the page.
void settle(UIFixture& fixture)
{
    // The second pass delivers what handlers in the first one may have queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    (void)fixture;
}

TEST(ChannelWiring, OutputsFollowTheCaptureChannelIndexAndOnlyCaptureCardSources)
{
    // The channel's index picks its place in this list: channel 0 gets output 4, channel 1 would
    // get 5 and channel 2 would get 6.
    const std::vector<int> destinations {4, 5, 6};
    const std::map<int, VideoSource> cards {{0, VideoSource::deckLink(0)}, {3, VideoSource::deckLink(1)}};
    EXPECT_EQ(ChannelWiringRow::output(cards, destinations, 0), 4);
    // Channel 3 has a capture card, but the list ends at index 2, so it has no output.
    EXPECT_EQ(ChannelWiringRow::output(cards, destinations, 3), std::nullopt);
    // Here the list does have an entry, 5, but the channel has no source.
    EXPECT_EQ(ChannelWiringRow::output(cards, destinations, 1), std::nullopt);
    // Each of these sources sits on channel 1, where output 5 is available, so an empty result
    // comes from the kind of source and not from the length of the list.
    for (const VideoSource& source : {VideoSource::camera("usb-1"), VideoSource::ndi("STUDIO (Cam)"),
                                      VideoSource::rtsp("rtsp://10.0.0.5/main"), VideoSource::httpCamera("cam-id")}) {
        SCOPED_TRACE(int(source.kind));
        EXPECT_EQ(ChannelWiringRow::output({{1, source}}, destinations, 1), std::nullopt);
    }
    VideohubState router;
    // Output 5 takes input 2. Output 4 has no entry, which reads as nothing patched rather than as
    // input 0.
    router.routing = {{5, 2}};
    EXPECT_EQ(ChannelWiringRow::patchedInput(router, 5), 2);
    EXPECT_EQ(ChannelWiringRow::patchedInput(router, 4), std::nullopt);
    EXPECT_EQ(ChannelWiringRow::patchedInput(router, std::nullopt), std::nullopt);
    EXPECT_TRUE(ChannelWiringRow::isArmed(4, 4));
    EXPECT_FALSE(ChannelWiringRow::isArmed(4, 5));
    // Two empty values must not count as a match, or a channel without an output would show as
    // armed whenever nothing is armed.
    EXPECT_FALSE(ChannelWiringRow::isArmed(std::nullopt, std::nullopt));
}

TEST(RoutingView, RowsShowThePatchArmTogetherAndExplainAChannelWithoutRouter)
{
    UIFixture fixture;
    RoutingView& page = RoutingSetups::page(fixture);
    AppState& state = fixture.state();
    state.capture().channelSources.set({{0, VideoSource::deckLink(0)},
                                        {1, VideoSource::deckLink(1)},
                                        {2, VideoSource::camera("usb-1")}});
    state.routerConnection().setRouterAddress(RoutingSetups::kHost);
    // Channels 0 and 1 both recorded from output 4, channel 2 (a USB device) listed at output 6.
    state.routerConnection().setRouterRecordOutputs({4, 4, 6});
    // The only patch is output 6 to input 3. Output 4 has none, hence "Nothing patched" on the
    // first two rows; output 6 belongs to the USB channel, which shows no patch at all.
    state.routing().routerState.set(connectedRouter("Studio", RoutingSetups::recorderOutputs(8), {{6, 3}}));
    settle(fixture);

    ASSERT_EQ(page.rows().size(), 3u);
    // These pointers are used across several router reports below, so the page has to update its
    // rows in place and not rebuild them for each report.
    ChannelWiringRow* first = page.rows().at(0);
    ChannelWiringRow* second = page.rows().at(1);
    ChannelWiringRow* usb = page.rows().at(2);
    ASSERT_TRUE(first->armButton()->isVisible());
    EXPECT_TRUE(first->armButton()->nothingPatched());
    EXPECT_EQ(first->armButton()->inputText(), "Nothing patched");
    EXPECT_EQ(first->armButton()->viaText(), "via MON 5");
    EXPECT_EQ(first->armButton()->stateText(), "Repatch");
    EXPECT_FALSE(usb->armButton()->isVisible());
    EXPECT_TRUE(usb->noRouterNote()->isVisible());
    EXPECT_EQ(usb->noRouterNote()->text(), QString::fromUtf8("No router in this channel's path \u2014 patched directly above"));
    EXPECT_EQ(page.hintLabel()->text(), "Choose a destination above first");

    QTest::mouseClick(first->armButton(), Qt::LeftButton);
    // What is armed is an output, not a row. Channels 0 and 1 share output 4, so one click shows
    // "Armed" on both.
    EXPECT_EQ(page.armed(), 4);
    EXPECT_EQ(first->armButton()->stateText(), "Armed");
    EXPECT_EQ(second->armButton()->stateText(), "Armed");
    EXPECT_EQ(page.hintLabel()->text(), "Click a source to feed MON 5");
    EXPECT_EQ(page.hintLabel()->palette().color(QPalette::WindowText), Palette::accent());

    // A routing report and a disconnect leave the armed output alone.
    state.routing().routerState.set(connectedRouter("Studio", RoutingSetups::recorderOutputs(8), {{4, 7}}));
    settle(fixture);
    EXPECT_EQ(page.armed(), 4);
    // The new report patches output 4 to input 7, whose label is "CAM 8".
    EXPECT_EQ(first->armButton()->inputText(), "CAM 8");
    // A default state is a disconnected router with no inputs or outputs.
    state.routing().routerState.set({});
    settle(fixture);
    EXPECT_EQ(page.armed(), 4);

    // The first row armed the output and the second disarms it, because both buttons toggle the
    // same output 4. It works with the router disconnected, too.
    QTest::mouseClick(second->armButton(), Qt::LeftButton);
    EXPECT_EQ(page.armed(), std::nullopt);
}

TEST(RoutingView, ATileClickRoutesTheArmedOutputAndTheReportMovesTheBorder)
{
    UIFixture fixture;
    test::ScriptedRouter router;
    // Six inputs, with output 0 on input 1 at the start, so tile 1 has the border before any
    // click.
    router.serve(RoutingSetups::studio(6, {{0, 1}}));
    RoutingSetups::useRouterPort(fixture, router.port());
    RoutingView& page = RoutingSetups::page(fixture);
    fixture.state().capture().channelSources.set({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(RoutingSetups::connect(fixture, 6));
    settle(fixture);
    const auto& tiles = page.grid()->tiles();
    ArmButton* arm = page.rows().at(0)->armButton();
    QTest::mouseClick(arm, Qt::LeftButton);
    ASSERT_TRUE(tiles[1]->isCurrent());

    // The second click comes without waiting for an answer to the first.
    QTest::mouseClick(tiles[4], Qt::LeftButton);
    QTest::mouseClick(tiles[2], Qt::LeftButton);
    // Each click is its own request; the page waits for none of them.
    ASSERT_TRUE(router.waitForRoutes([](const auto& routes) { return routes.size() == 2; }));
    // Both requests go to output 0 and must arrive in click order, since the later one decides the
    // final patch: input 2, "CAM 3".
    EXPECT_EQ(router.routes(), (std::vector<test::ScriptedRouter::Route> {{0, 4}, {0, 2}}));
    // The border follows the router's report and not the click, so it has to be waited for.
    ASSERT_TRUE(test::runEventsUntil([&] { return tiles[2]->isCurrent() && arm->inputText() == "CAM 3"; }));
    EXPECT_FALSE(tiles[1]->isCurrent());
    EXPECT_FALSE(tiles[4]->isCurrent());
    // A route does not disarm the output; the next tile click would feed it again.
    EXPECT_EQ(page.armed(), 0);
    EXPECT_EQ(arm->stateText(), "Armed");
}

TEST(SourceTile, FadesToFiftyFivePerCentWhileDisabledAndMarksTheCurrentInputInAccent)
{
    // On a plain background, so what shows through the faded tile is known.
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette fill = backdrop.palette();
    fill.setColor(QPalette::Window, Palette::background());
    backdrop.setPalette(fill);
    backdrop.resize(SourceGrid::kMinimumCellWidth, SourceTile::tileHeight());
    // The backdrop is the tile's parent and deletes it. A new tile starts disabled, which is the
    // state the first picture captures.
    SourceTile& tile = *new SourceTile(0, &backdrop);
    tile.resize(backdrop.size());
    const QPoint inPicture(tile.width() / 2 - 30, SourceTile::kPictureHeight / 2);
    // Grabs the backdrop and not the tile, because the faded colour is a mix with what lies
    // behind.
    const QImage faded = test::grabbed(backdrop);
    // The expected colour is 55 per cent raised background over 45 per cent page background, with
    // a distance of 2 allowed for rounding.
    EXPECT_LE(test::colourDistance(faded.pixelColor(inPicture),
                                   test::blended(Palette::backgroundRaised(), Palette::background(), 0.55)),
              2);
    tile.setEnabled(true);
    const QImage shown = test::grabbed(tile);
    EXPECT_LE(test::colourDistance(shown.pixelColor(inPicture), Palette::backgroundRaised()), 1);
    // The middle of the topmost pixel row, which lies on the tile's border.
    const QPoint onEdge(tile.width() / 2, 0);
    // The border must first be clearly different from the accent; otherwise the last check could
    // pass without setCurrent() changing anything.
    EXPECT_GT(test::colourDistance(shown.pixelColor(onEdge), Palette::accent()), 40);
    tile.setCurrent(true);
    EXPECT_LE(test::colourDistance(test::grabbed(tile).pixelColor(onEdge), Palette::accent()), 2);
}

// One row of the table below: first what is published, then what the page should show. Without a
// router value the state stays at the fixture's default. With an empty title the message is not
// compared, because no explanation is on the page.
struct StateAreaCase {
    const char* name;
    std::string address;
    std::optional<VideohubState> router;
    std::vector<int> chosenOutputs;
    QString subtitle;
    QString pill;
    bool populate;
    // Empty: the sources show.
    QString title;
    QString message;
};

TEST(RoutingView, StateAreaFollowsTheRouterInOrderOfPrecedence)
{
    VideohubState refused;
    // The state stays disconnected, so the page still says it is connecting; the error only takes
    // the place of the general message.
    refused.error = "Could not reach the router: connection refused.";
    const auto monitors = std::vector<std::string> {"MON 1", "MON 2"};
    const QString connecting = QString::fromUtf8("Connecting to 10.0.0.40\u2026");
    // The rows follow the order in which the page decides: no address, no connection, no recording
    // output, and then the sources. Neither monitor label contains REC, so the last row reaches
    // the sources only through its chosen output 1. Its empty friendly name makes the subtitle
    // fall back to the model.
    const std::vector<StateAreaCase> cases {
        {"no address", "", std::nullopt, {}, "", "Offline", false, "No router",
         "Enter the address of the Blackmagic Videohub that feeds your recorders in Settings. Palomir reads the "
         "patch and can change it; it never needs the router's own software running."},
        {"connecting", "10.0.0.40", std::nullopt, {}, "10.0.0.40", "Offline", false, connecting,
         QString::fromUtf8("Palomir keeps trying. A router is rack equipment \u2014 a reboot or a switch is normal, "
                           "and the patch will come back on its own.")},
        {"connecting after an error", "10.0.0.40", refused, {}, "10.0.0.40", "Offline", false, connecting,
         "Could not reach the router: connection refused."},
        {"no recording destinations", "10.0.0.40", connectedRouter("Studio", monitors), {},
         QString::fromUtf8("Studio \u00b7 12 in, 2 out"), "Router online", true, "No recording destinations",
         "Palomir looks for outputs labelled REC. This router has none, so choose which outputs feed your recorders "
         "in Settings."},
        {"friendly name empty", "10.0.0.40", connectedRouter("", monitors), {1},
         QString::fromUtf8("Smart Videohub 12x12 \u00b7 12 in, 2 out"), "Router online", true, "", ""},
    };
    for (const StateAreaCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new fixture for each row keeps one row's address, router state or chosen outputs from
        // reaching the next.
        UIFixture fixture;
        RoutingView& page = RoutingSetups::page(fixture);
        AppState& state = fixture.state();
        state.capture().channelSources.set({{0, VideoSource::deckLink(0)}, {2, VideoSource::camera("usb-1")}});
        state.routing().routerAddress.set(entry.address);
        state.routing().routerRecordOutputs.set(entry.chosenOutputs);
        if (entry.router)
            state.routing().routerState.set(*entry.router);
        settle(fixture);

        EXPECT_EQ(page.subtitleLabel()->text(), entry.subtitle);
        EXPECT_EQ(page.pill()->label(), entry.pill);
        EXPECT_EQ(page.populateButton()->isVisible(), entry.populate);
        EXPECT_TRUE(page.wiringSection()->isVisible());
        // One row for each channel with a source, here 0 and 2; the gap at channel 1 gives no row.
        EXPECT_EQ(page.rows().size(), 2u);
        if (entry.title.isEmpty()) {
            EXPECT_EQ(page.emptyState(), nullptr);
            EXPECT_TRUE(page.sourcesSection()->isVisible());
            // There is no explanation in this case, and the checks below would dereference a null
            // pointer.
            continue;
        }
        ASSERT_NE(page.emptyState(), nullptr);
        EXPECT_FALSE(page.sourcesSection()->isVisible());
        EXPECT_EQ(page.emptyState()->titleLabel()->text(), entry.title);
        EXPECT_EQ(page.emptyState()->messageLabel()->text(), entry.message);
        // With a router but no recording output, even the capture-card channel has nothing to arm,
        // so it shows the same note as the USB channel.
        if (entry.router && entry.router->connected) {
            for (const auto& [channel, row] : page.rows()) {
                EXPECT_FALSE(row->armButton()->isVisible());
                EXPECT_TRUE(row->noRouterNote()->isVisible());
            }
        }
    }
}

TEST(RoutingView, RouterTextsShowAsPlainTextEverywhere)
{
    UIFixture fixture;
    test::ScriptedRouter router;
    auto script = RoutingSetups::studio(3, {{0, 1}});
    // A QLabel in its default format detects tags like these and renders them, so the label would
    // lose its brackets and turn bold.
    script.inputs = {"CAM 1", "<b>CAM</b>", "Wide & Tight"};
    // The label still begins with REC, and output 0 remains the recording output of channel 0.
    script.outputs[0] = "REC <i>1</i> & more";
    router.serve(script);
    RoutingSetups::useRouterPort(fixture, router.port());
    RoutingView& page = RoutingSetups::page(fixture);
    fixture.state().capture().channelSources.set({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(RoutingSetups::connect(fixture, 3));
    settle(fixture);

    ASSERT_EQ(page.grid()->tiles().size(), 3u);
    EXPECT_EQ(page.grid()->tiles()[1]->label(), "<b>CAM</b>");
    EXPECT_EQ(page.grid()->tiles()[2]->label(), "Wide & Tight");
    ArmButton* arm = page.rows().at(0)->armButton();
    // Output 0 is on input 1, the one whose label holds the tags.
    EXPECT_EQ(arm->inputText(), "<b>CAM</b>");
    EXPECT_EQ(arm->viaText(), "via REC <i>1</i> & more");
    QTest::mouseClick(arm, Qt::LeftButton);
    EXPECT_EQ(page.hintLabel()->text(), "Click a source to feed REC <i>1</i> & more");
    // text() returns the raw string whatever the format, so the format has to be checked
    // separately to know that the tags are not rendered.
    EXPECT_EQ(page.hintLabel()->textFormat(), Qt::PlainText);

    // Changes a copy of the published state, so the inputs and outputs stay as the router reported
    // them: 3 in, 8 out.
    VideohubState named = fixture.state().routing().routerState.get();
    named.friendlyName = "<img src=\"x\">Hub";
    fixture.state().routing().routerState.set(named);
    settle(fixture);
    EXPECT_EQ(page.subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.subtitleLabel()->text(), QString::fromUtf8("<img src=\"x\">Hub \u00b7 3 in, 8 out"));
    // Disconnecting with an error brings up the explanation, which is a further place where text
    // from outside is shown.
    named.connected = false;
    named.error = "<b>lost</b> & gone";
    fixture.state().routing().routerState.set(named);
    settle(fixture);
    ASSERT_NE(page.emptyState(), nullptr);
    EXPECT_EQ(page.emptyState()->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.emptyState()->messageLabel()->text(), "<b>lost</b> & gone");
}

TEST(RoutingView, StillsAreThoseOfTheCurrentAddressAndAnEmptyRouterGivesAnEmptyGrid)
{
    UIFixture fixture;
    test::ScriptedRouter router;
    router.serve(RoutingSetups::studio(4, {}));
    // The two stills differ in both address and input, so it shows at once if the page ignores the
    // address: tile 1 would have a picture.
    RoutingSetups::storeStill("10.0.0.9", 1, 0xFF0000FF);
    RoutingSetups::storeStill(RoutingSetups::kHost, 2, 0xFF00FF00);
    RoutingSetups::useRouterPort(fixture, router.port());
    RoutingView& page = RoutingSetups::page(fixture);
    ASSERT_TRUE(RoutingSetups::connect(fixture, 4));
    settle(fixture);
    ASSERT_EQ(page.grid()->tiles().size(), 4u);
    EXPECT_FALSE(page.grid()->tiles()[1]->hasThumbnail());
    EXPECT_TRUE(page.grid()->tiles()[2]->hasThumbnail());
    // Connecting and settling must take the still only once, not again with every update.
    EXPECT_EQ(page.grid()->tiles()[2]->stillsTaken(), 1);

    // A router with no inputs: the sources show, with no tile.
    VideohubState empty = fixture.state().routing().routerState.get();
    // The router stays connected, so having no inputs is not treated like having no router.
    empty.inputs.clear();
    fixture.state().routing().routerState.set(empty);
    settle(fixture);
    EXPECT_TRUE(page.sourcesSection()->isVisible());
    EXPECT_TRUE(page.grid()->tiles().empty());
    // The stills are kept under the address and input and not in the fixture, so they are removed
    // here before another test can find them.
    PresetThumbnails::forget(RouterThumbnailScan::thumbnailKey("10.0.0.9", 1));
    PresetThumbnails::forget(RouterThumbnailScan::thumbnailKey(RoutingSetups::kHost, 2));
}

} // namespace
} // namespace palomir
