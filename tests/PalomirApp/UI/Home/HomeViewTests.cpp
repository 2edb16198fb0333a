/*
 * Checks how the home page divides cameras between its grid and its hidden feeds, and what the
 * figures, buttons and hints around them show. The state is normally seeded before the page is
 * made, and events run until the page agrees with it. A camera without signal loses its tile but
 * keeps a feed of zero size, and a picture arriving there brings the tile back. The last test
 * plays that whole path against a local RTSP server.
 */
#include "UI/Home/HomeView.h"

#include "Core/AppState.h"
#include "Fixture/HomeSetups.h"
#include "Fixture/StreamCameras.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/StatTile.h"
#include "UI/Home/CameraTile.h"
#include "UI/Home/HomeCameraGrid.h"
#include "UI/Shared/KeyboardHintStrip.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <set>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// A tile without a number is reported as 0. Expected numbers start at 1, so a missing one fails
// the comparison instead of going unnoticed.
std::vector<int> tileNumbers(const HomeView& page)
{
    std::vector<int> numbers;
    for (const auto* tile : page.grid().tiles())
        numbers.push_back(tile->number().value_or(0));
    return numbers;
}

// How many tiles share each row of the grid, top to bottom.
std::vector<int> rowSizes(const HomeView& page)
{
    // Tiles with the same top edge form a row, and the map's ordering by that edge puts the rows
    // from top to bottom. Seven tiles in three columns give 3, 3 and 1. The page must have been
    // laid out first.
    std::map<int, int> rows;
    for (const auto* tile : page.grid().tiles())
        ++rows[tile->geometry().top()];
    std::vector<int> sizes;
    for (const auto& [top, count] : rows)
        sizes.push_back(count);
    return sizes;
}

TEST(HomeViewTest, WhatThePageShowsFollowsTheCamerasTheirSignalAndTheControllers)
{
    // Tile numbers follow the full camera list, not the grid: with camera 2 of 3 hidden, the tiles
    // read 1 and 3 and share one row.
    struct Case {
        const char* name;
        int cameras;
        std::set<int> hidden; // 1-based
        std::vector<std::string> controllers;
        bool card;
        const char* controller;
        std::vector<int> numbers;
        std::vector<int> rows;
        const char* hiddenLine; // "" when absent
    };
    const std::vector<Case> cases {
        {"no cameras", 0, {}, {}, true, "—", {}, {}, ""},
        {"every camera hidden", 2, {1, 2}, {}, false, "—", {}, {},
         "2 cameras not shown — no signal: Camera 1, Camera 2"},
        {"one hidden, its number skipped", 3, {2}, {"Pad A", "Pad B"}, false, "Pad A", {1, 3}, {2},
         "1 camera not shown — no signal: Camera 2"},
        {"seven cameras", 7, {}, {"Pad A"}, false, "Pad A", {1, 2, 3, 4, 5, 6, 7}, {3, 3, 1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that controllers and hidden cameras do not carry over to
        // the next.
        test::UIFixture fixture;
        const auto seeded = fixture.seedCameras(c.cameras);
        auto& state = fixture.state();
        std::set<UUID> hidden;
        for (int number : c.hidden)
            hidden.insert(seeded[std::size_t(number - 1)].id);
        state.cameras().camerasWithoutSignal.set(hidden);
        // Raised before use, so the first controller is plugged in at slot 1. With two connected,
        // the page is expected to name the first.
        int slot = 0;
        for (const auto& controller : c.controllers)
            fixture.environment().gamepads()->plug(++slot, controller);
        auto& page = test::homePage(fixture);
        ASSERT_TRUE(test::runEventsUntil([&] {
            return page.hiddenFeeds().size() == c.hidden.size() && page.controllerStat().value().toStdString() == c.controller;
        }));

        EXPECT_EQ(page.emptyCard().isVisibleTo(&page), c.card);
        EXPECT_EQ(page.camerasStat().value(), QString::number(c.cameras)) << "hidden cameras count";
        EXPECT_EQ(page.controllerStat().value().toStdString(), c.controller);
        EXPECT_EQ(tileNumbers(page), c.numbers);
        EXPECT_EQ(rowSizes(page), c.rows);
        EXPECT_EQ(page.hiddenLine().isVisibleTo(&page), *c.hiddenLine != '\0');
        if (*c.hiddenLine) {
            EXPECT_EQ(page.hiddenLine().text().toStdString(), c.hiddenLine);
        }
        // The feeds exist although nothing of them is seen, and with no size they take no room on
        // the page.
        for (const auto& [id, feed] : page.hiddenFeeds()) {
            EXPECT_FALSE(feed->isVisibleTo(&page));
            EXPECT_EQ(feed->size(), QSize(0, 0));
        }
        // Having a camera is enough, even when each one is hidden: the second case has no tiles,
        // yet Enter is enabled and the hints show.
        const bool selected = c.cameras > 0;
        EXPECT_EQ(page.enterButton().isEnabled(), selected);
        EXPECT_EQ(page.hintStrip().isVisibleTo(&page), selected);
        if (!selected) {
            EXPECT_DOUBLE_EQ(page.enterButton().disabledOpacity(), 0.45);
            EXPECT_EQ(page.enterButton().toolTip(), QStringLiteral("Choose a camera first."));
        }
    }
}

TEST(HomeViewTest, TheGridHasThreeEqualColumnsSixteenApart)
{
    test::UIFixture fixture;
    fixture.seedCameras(2);
    auto& page = test::homePage(fixture);
    const auto& tiles = page.grid().tiles();
    ASSERT_EQ(tiles.size(), 2u);
    const int column = tiles[0]->width();
    EXPECT_EQ(tiles[1]->x(), column + HomeCameraGrid::kSpacing);
    // Two tiles must still leave room for a third column. Whole-pixel widths lose up to 2 pixels:
    // a grid 1000 wide with gaps of 16 gives columns of 322, and 3 × 322 + 32 is 998.
    EXPECT_NEAR(3 * column + 2 * HomeCameraGrid::kSpacing, page.grid().width(), 2) << "an empty third column";
}

TEST(HomeViewTest, AddCameraAppendsASelectedCameraAndEnterGoesToControl)
{
    test::UIFixture fixture;
    auto& page = test::homePage(fixture);
    page.addCameraButton().click();
    ASSERT_TRUE(test::runEventsUntil([&] { return page.grid().tiles().size() == 1; }));
    EXPECT_FALSE(page.emptyCard().isVisibleTo(&page));
    EXPECT_TRUE(page.enterButton().isEnabled());
    // No tile was clicked, so adding the camera is what made it the active one.
    EXPECT_TRUE(page.grid().tiles().front()->isActive());
    page.enterButton().click();
    EXPECT_EQ(fixture.state().settings().tab.get(), ContentTabs::Tab::control);
}

TEST(HomeViewTest, AHiddenRTSPCameraReturnsToItsPlaceOnceItsHiddenPicturePlays)
{
    test::GStreamerCamera server;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    test::UIFixture fixture;
    auto seeded = fixture.seedCameras(2);
    const Camera rtsp = test::rtspCamera("Lectern", server.openURL("/h264aac"));
    // Placed between the two seeded cameras, so that coming back at its own place differs from
    // being appended at the end.
    seeded.insert(seeded.begin() + 1, rtsp);
    fixture.seedCameras(seeded);
    // Set before the page is made, so that the page starts without this camera's tile.
    fixture.state().cameras().camerasWithoutSignal.set({rtsp.id});
    auto& page = test::homePage(fixture);
    ASSERT_EQ(page.tile(rtsp.id), nullptr);
    ASSERT_EQ(page.hiddenFeeds().count(rtsp.id), 1u) << "its picture path is open while hidden";

    // The test does not clear the missing-signal mark itself. The stream playing in the hidden
    // feed has to do it, hence the long limit.
    ASSERT_TRUE(test::runEventsUntil([&] { return page.tile(rtsp.id) != nullptr; }, 30s));
    EXPECT_EQ(tileNumbers(page), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(page.grid().tiles()[1]->camera().id, rtsp.id) << "back at its place in the list";
    EXPECT_FALSE(page.hiddenLine().isVisibleTo(&page));
    EXPECT_TRUE(page.hiddenFeeds().empty());
}

} // namespace
} // namespace palomir
