// Repatching against the npm video router server: 41 inputs, outputs labelled "REC 1" … "REC 4",
// every output on input 40 at the start.
#include "Core/AppState.h"
#include "Fixture/RoutingSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/VideohubServerPeer.h"
#include "UI/Routing/ArmButton.h"
#include "UI/Routing/ChannelWiringRow.h"
#include "UI/Routing/RoutingView.h"
#include "UI/Routing/SourceGrid.h"
#include "UI/Routing/SourceTile.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::RoutingSetups;
using test::UIFixture;
using namespace std::chrono_literals;

// Runs the Routing page against a router server that hands back each route request as a JSON line
// with a "press" entry. A test starts the server, gives its port to the fixture, builds the page
// and only then connects; the tiles exist once the grid has filled. The first test goes through
// arming, routing and disarming, the second through the scrolling of a long grid. Outputs and
// inputs count from 0, so the 41 inputs are 0 to 40.
constexpr int kPeerInputs = 41;
constexpr int kStartInput = 40;

TEST(RoutingPeer, RepatchArmsSendsOneRouteFollowsTheReportAndDisarms)
{
    test::VideohubServerPeer peer(PALOMIR_VIDEOHUB_SERVER_DIR, 0, nlohmann::json {"REC 1", "REC 2", "REC 3", "REC 4"});
    ASSERT_NE(peer.port, 0);
    UIFixture fixture;
    RoutingSetups::useRouterPort(fixture, peer.port);
    RoutingView& page = RoutingSetups::page(fixture);
    AppState& state = fixture.state();
    // Channel 0 takes the first recording output, which is output 0, "REC 1".
    state.capture().channelSources.set({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(RoutingSetups::connect(fixture, kPeerInputs));
    ASSERT_TRUE(test::runEventsUntil([&] { return page.grid()->tiles().size() == std::size_t(kPeerInputs); }));
    // Fetched after the wait, when all 41 tiles exist and index 40 is in range.
    const auto& tiles = page.grid()->tiles();
    ArmButton* arm = page.rows().at(0)->armButton();
    EXPECT_EQ(arm->viaText(), "via REC 1");
    EXPECT_EQ(arm->stateText(), "Repatch");
    EXPECT_FALSE(tiles[3]->isEnabled());

    // Nothing is armed: a click on a faded tile sends nothing.
    QTest::mouseClick(tiles[3], Qt::LeftButton);
    // To show that nothing is sent, the test has to sit out the full 300 ms.
    EXPECT_FALSE(peer.await([](const nlohmann::json& line) { return line.contains("press"); }, 300ms));

    QTest::mouseClick(arm, Qt::LeftButton);
    ASSERT_EQ(page.armed(), 0);
    EXPECT_EQ(arm->stateText(), "Armed");
    EXPECT_EQ(page.hintLabel()->text(), "Click a source to feed REC 1");
    EXPECT_TRUE(tiles[3]->isEnabled());
    EXPECT_TRUE(tiles[kStartInput]->isCurrent());
    EXPECT_FALSE(tiles[3]->isCurrent());

    QTest::mouseClick(tiles[3], Qt::LeftButton);
    const auto press = peer.await([](const nlohmann::json& line) { return line.contains("press"); });
    ASSERT_TRUE(press);
    // The pair is output, then input: output 0 is to take input 3.
    EXPECT_EQ((*press)["press"], nlohmann::json({0, 3}));
    // A second wait that finds nothing shows that one click makes one request.
    EXPECT_FALSE(peer.await([](const nlohmann::json& line) { return line.contains("press"); }, 300ms));
    // This server sends no routing report for a route it takes: the border and the row stay where
    // the router last said, and the output stays armed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tiles[kStartInput]->isCurrent());
    EXPECT_FALSE(tiles[3]->isCurrent());
    EXPECT_EQ(arm->inputText(), QString::fromStdString(state.routing().routerState.get().inputLabel(kStartInput)));
    EXPECT_EQ(page.armed(), 0);

    // Disarmed, the tiles fade and take no clicks.
    QTest::mouseClick(arm, Qt::LeftButton);
    EXPECT_EQ(page.armed(), std::nullopt);
    EXPECT_EQ(arm->stateText(), "Repatch");
    EXPECT_EQ(page.hintLabel()->text(), "Choose a destination above first");
    EXPECT_FALSE(tiles[5]->isEnabled());
}

TEST(RoutingPeer, ATallGridScrollsWithinFourHundredAndTwenty)
{
    test::VideohubServerPeer peer(PALOMIR_VIDEOHUB_SERVER_DIR, 0, nlohmann::json {"REC 1"});
    ASSERT_NE(peer.port, 0);
    UIFixture fixture;
    RoutingSetups::useRouterPort(fixture, peer.port);
    RoutingView& page = RoutingSetups::page(fixture);
    ASSERT_TRUE(RoutingSetups::connect(fixture, kPeerInputs));
    ASSERT_TRUE(test::runEventsUntil([&] {
        // The tile count alone is not enough, because the scroll area's height may settle only
        // after the tiles are in.
        return page.grid()->tiles().size() == std::size_t(kPeerInputs)
            && page.sourcesScroll()->height() == RoutingView::kSourcesMaximumHeight;
    }));
    // The grid keeps its full height inside the capped scroll area. If it were squeezed to fit,
    // the scroll bar's maximum would be 0 and the lower tiles could not be reached.
    EXPECT_GT(page.grid()->height(), RoutingView::kSourcesMaximumHeight);
    EXPECT_GT(page.sourcesScroll()->verticalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace palomir
