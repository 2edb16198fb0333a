/*
 * Drives the camera card of a shown settings page with clicks and keys, and checks the camera
 * list, the grid's tiles and the connects that result. The list changes at once on a click, while
 * tiles are built later, so the tests poll with settle before they look a tile up by its camera's
 * id. Layout is checked twice, as arithmetic on a width and as the geometry of tiles on a page.
 */
#include "SettingsPageFixture.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/OutboundConnects.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/CameraPicture.h"
#include "UI/Design/EmptyStateView.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/AddressField.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/TilePicture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <set>
#include <string_view>

namespace palomir {
namespace {

using test::SettingsPageFixture;
using CameraCardTest = SettingsPageFixture;

// An operator's pace between keys, well inside the pause that finishes an address.
constexpr std::chrono::milliseconds kKeyInterval {100};

TEST_F(CameraCardTest, TheEmptyStateGivesWayToOneTileAfterAddCamera)
{
    showPage();
    ASSERT_TRUE(card().emptyState()->isVisible());
    EXPECT_EQ(card().emptyState()->titleLabel()->text(), "No cameras");
    EXPECT_EQ(card().emptyState()->messageLabel()->text(), "Add one by hand, or discover what is on this network.");
    EXPECT_FALSE(card().scrollArea()->isVisible());

    // The camera is in the list as soon as the click returns; its tile follows later, hence the
    // wait before the grid is asked for it.
    QTest::mouseClick(card().addButton(), Qt::LeftButton);
    ASSERT_EQ(cameras().size(), 1u);
    ASSERT_TRUE(settle([&] { return card().grid()->builtTiles() == 1; }));
    EXPECT_FALSE(card().emptyState()->isVisible());
    EXPECT_TRUE(card().scrollArea()->isVisible());
    EXPECT_TRUE(card().grid()->tile(cameras().front().id)->isVisible());
}

// "+ Add camera" contacts nothing: for three seconds not one connect leaves the program, whatever
// library would make it, and each new tile asks for the address. Two cameras added around a removal
// are still named apart. A camera's address typed key by key, as an operator types, then starts its
// picture, and no address on the way to it (127.0.0.1, 127.0.0.11) is contacted.
TEST_F(CameraCardTest, AnAddedCameraContactsNothingButTheAddressTypedInFull)
{
    test::FakeAWCamera aw(test::FakeAWCamera::atOnce, "127.0.0.115", 80);
    showPage();
    // Asks the grid and the tile anew on each call, so the last check sees the picture shown then
    // and not the one from before the address was typed.
    const auto pictureOf = [&](const Camera& camera) {
        return card().grid()->tile(camera.id)->picture()->feed()->picture();
    };
    {
        // This recorder covers the adding alone. The typing gets one of its own below, so a
        // connect of one phase can't be counted in the other.
        test::OutboundConnects connects;
        QTest::mouseClick(card().addButton(), Qt::LeftButton);
        QTest::mouseClick(card().addButton(), Qt::LeftButton);
        const Camera first = cameras().front(); // a copy: removing replaces the list
        // With the first of two removed, the list is one long when the third is added, just as
        // when the second was. A name made from the list's length would therefore come out twice.
        upkeep().remove(first);
        QTest::mouseClick(card().addButton(), Qt::LeftButton);
        ASSERT_EQ(cameras().size(), 2u);
        EXPECT_NE(cameras()[0].name, cameras()[1].name);
        ASSERT_TRUE(settle([&] { return card().grid()->builtTiles() == 2; }));
        // The condition never holds, so settle runs its full three seconds, the time in which a
        // stray connect could show.
        settle([] { return false; }, std::chrono::seconds(3));
        EXPECT_EQ(connects.destinations(), std::vector<std::string> {});
        for (const Camera& camera : cameras()) {
            SCOPED_TRACE(camera.name);
            EXPECT_EQ(camera.host, "");
            EXPECT_EQ(pictureOf(camera)->accessibleName(),
                      "Type the camera's address. Settings › Cameras › this camera");
        }
    }
    EXPECT_EQ(aw.snapshotRequests(), 0u);

    CameraGridTile& tile = openTile(1);
    // Setting the focus on a field needs an active window, so this comes before the address is
    // typed.
    page().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page()));
    tile.addressField()->setFocus();
    test::OutboundConnects connects;
    for (const char key : std::string_view("127.0.0.115")) {
        QTest::keyClick(tile.addressField(), key);
        // The wait after each key gives a connect to a half-typed address time to be recorded.
        settle([] { return false; }, kKeyInterval);
    }
    EXPECT_TRUE(settle([&] { return aw.snapshotRequests() > 0; })) << "the picture is asked of the typed address";
    const auto destinations = connects.destinations();
    EXPECT_FALSE(destinations.empty());
    for (const std::string& destination : destinations)
        EXPECT_TRUE(destination.starts_with("127.0.0.115 ")) << destination << ": never typed in full";
    EXPECT_STREQ(pictureOf(cameras()[1])->metaObject()->className(), "palomir::BuiltInFeedPicture");
}

TEST_F(CameraCardTest, ColumnsAreAsManyAsFitEachNoWiderThan230)
{
    struct Case {
        int width;
        int count;
        int columnWidth;
    };
    // The rows agree with a gap of 10 between columns: 390 holds 2 × 190 + 10, and 1000 holds 5 ×
    // 192 + 40. At 700, three columns share 680, which is rounded down to 226. At 300 a second
    // column would be only 145 wide, so one stays, capped at 230. A width of 150 still gets one
    // column, as wide as the room.
    for (const Case& row : {Case {150, 1, 150}, Case {300, 1, 230}, Case {390, 2, 190}, Case {500, 2, 230},
                            Case {700, 3, 226}, Case {1000, 5, 192}}) {
        SCOPED_TRACE(row.width);
        const auto columns = CameraGrid::columnsFor(row.width);
        EXPECT_EQ(columns.count, row.count);
        EXPECT_EQ(columns.width, row.columnWidth);
    }
}

TEST_F(CameraCardTest, ANarrowCardHasOneColumnAndAWideOneSeveralClearOfTheScrollBar)
{
    ui_.seedCameras(6);
    for (const int width : {560, 1600}) {
        SCOPED_TRACE(width);
        showPage(width);
        ASSERT_TRUE(settle([&] { return card().grid()->builtTiles() == 6; }));
        // Lets pending layout work run before the geometries are read.
        QTest::qWait(0);
        // Tiles of one column share a left edge, so the number of distinct edges is the number of
        // columns.
        std::set<int> lefts;
        for (const Camera& camera : cameras()) {
            const QRect tile = card().grid()->tile(camera.id)->geometry();
            lefts.insert(tile.left());
            // A single column may be narrower than the minimum when the card is, so the minimum is
            // asked only of the wide page.
            EXPECT_GE(tile.width(), width < 1000 ? 1 : CameraGrid::kMinColumnWidth);
            EXPECT_LE(tile.width(), CameraGrid::kMaxColumnWidth);
            // QRect::right() is the last pixel inside the rectangle, left + width - 1, so one is
            // added to get the edge.
            EXPECT_LE(tile.right() + 1 + CameraGrid::kTrailingClearance, card().scrollArea()->viewport()->width());
        }
        if (width < 1000)
            EXPECT_EQ(lefts.size(), 1u);
        else
            EXPECT_GT(lefts.size(), 1u);
        page().leave();
    }
}

TEST_F(CameraCardTest, TilesAreMadeAsTheirRowsComeIntoViewInAScrollAreaOfAtMost900)
{
    ui_.seedCameras(64);
    showPage(700);
    ASSERT_TRUE(settle([&] { return card().grid()->builtTiles() > 0; }));
    QTest::qWait(0);
    EXPECT_LE(card().scrollArea()->height(), CameraGrid::kMaxHeight);
    const std::size_t first = card().grid()->builtTiles();
    EXPECT_LT(first, 64u) << "the rows below the view wait";
    QScrollBar* bar = card().scrollArea()->verticalScrollBar();
    // The bar jumps from top to bottom in one step, yet all 64 tiles are expected: the rows passed
    // over must be built too, not just those in view at the end.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(settle([&] { return card().grid()->builtTiles() == 64; }));
}

} // namespace
} // namespace palomir
