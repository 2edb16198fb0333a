/*
 * Tests the camera rail inside the main window's control page, with mouse, key, hover and drag
 * events sent straight to its tiles. An action on a tile changes the application's selection or
 * camera list, and the tiles catch up when events run, so the list is checked directly while
 * changed tiles are awaited. The drag tests start the rail's delegate by hand and pass its payload
 * to the tiles, in place of the pointer loop of a real drag.
 */
#include "UI/Control/CameraRail.h"

#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Control/CameraRailGrid.h"
#include "UI/Control/CameraRailTile.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/StageBadge.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

namespace palomir {
namespace {

class CameraRailTest : public testing::Test {
protected:
    void SetUp() override
    {
        cameras = fixture.seedCameras(3);
        page = &test::mainControlPage(fixture);
        rail = page->cameraRail();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // rail without checking it again.
        ASSERT_NE(rail, nullptr);
    }

    std::vector<std::string> names(const std::vector<Camera>& list)
    {
        std::vector<std::string> result;
        for (const auto& camera : list)
            result.push_back(camera.name);
        return result;
    }
    std::vector<std::string> shown() { return names(fixture.state().cameras().cameras.get()); }
    std::vector<std::string> saved()
    {
        fixture.state().cameraListUpkeep().waitForSaves();
        return names(CameraStore(fixture.environment().home() / "data/Palomir").load());
    }
    std::vector<std::string> tileNames()
    {
        std::vector<std::string> result;
        for (const auto* tile : rail->grid().tiles())
            result.push_back(tile->camera().name);
        return result;
    }
    // The lookup goes by camera id, so the index means the seeded camera and not its present
    // position: after a reorder tileOf(0) is still Camera 1. That camera must have a tile, since
    // the pointer is dereferenced.
    CameraRailTile& tileOf(int seeded) { return *rail->tile(cameras.at(std::size_t(seeded)).id); }

    // What a drag's pointer does over a tile: enters it, and drops there when asked.
    bool enter(CameraRailTile& tile, const QMimeData& data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &event);
        return event.isAccepted();
    }
    void drop(CameraRailTile& tile, const QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &event);
    }

    test::UIFixture fixture;
    std::vector<Camera> cameras;
    CameraControlView* page = nullptr;
    CameraRail* rail = nullptr;
};

TEST_F(CameraRailTest, TilesAreNumberedInListOrderAndTheSelectedOneIsMarked)
{
    EXPECT_EQ(tileNames(), (std::vector<std::string> {"Camera 1", "Camera 2", "Camera 3"}));
    EXPECT_TRUE(tileOf(0).isActive());
    EXPECT_EQ(tileOf(0).number(), 1);
    EXPECT_EQ(tileOf(2).number(), 3);

    CameraRailTile* second = &tileOf(1);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return second->isActive(); }));
    EXPECT_FALSE(tileOf(0).isActive());
    // The same tile object: a selection rebuilds nothing.
    EXPECT_EQ(&tileOf(1), second);

    tileOf(2).setFocus();
    QTest::keyClick(&tileOf(2), Qt::Key_Space);
    ASSERT_TRUE(test::runEventsUntil([&] { return tileOf(2).isActive(); }));
    QTest::keyClick(&tileOf(0), Qt::Key_Return);
    ASSERT_TRUE(test::runEventsUntil([&] { return tileOf(0).isActive(); }));
}

TEST_F(CameraRailTest, TheActiveTileHasTheAccentOutlineWhateverThePointer)
{
    const auto outline = [](CameraRailTile& tile) { return tile.findChild<FrameOutline*>(); };
    EXPECT_EQ(outline(tileOf(0))->strokeColor(), Palette::accent());
    EXPECT_EQ(outline(tileOf(0))->strokeWidth(), 2);
    EXPECT_EQ(outline(tileOf(1))->strokeColor(), Palette::line());
    // Both tiles get the same hover event: the unselected one goes from line to lineStrong and is
    // still 1 wide, while the selected one must keep the accent colour.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&tileOf(1), &enter);
    QApplication::sendEvent(&tileOf(0), &enter);
    EXPECT_EQ(outline(tileOf(1))->strokeColor(), Palette::lineStrong());
    EXPECT_EQ(outline(tileOf(1))->strokeWidth(), 1);
    EXPECT_EQ(outline(tileOf(0))->strokeColor(), Palette::accent());
}

TEST_F(CameraRailTest, DraggingOverTilesReordersAndADropOnATileSaves)
{
    struct Case {
        int dragged;
        int target;
        std::vector<std::string> order;
    };
    const Case cases[] {
        {0, 2, {"Camera 2", "Camera 3", "Camera 1"}},
        {2, 0, {"Camera 3", "Camera 1", "Camera 2"}},
        {1, 1, {"Camera 1", "Camera 2", "Camera 3"}},
    };
    for (const auto& c : cases) {
        // setCameras resets the live list and persist puts it on disk, so the {1, 1} case, which
        // moves nothing, does not start from the order saved by the case before. The wait lets the
        // tiles settle before the next drag.
        fixture.state().setCameras(cameras);
        fixture.state().cameraListUpkeep().persist();
        ASSERT_TRUE(test::runEventsUntil([&] { return tileNames() == names(cameras); }));
        const auto payload = rail->dropDelegate().begin(cameras.at(std::size_t(c.dragged)).id);
        EXPECT_TRUE(enter(tileOf(c.target), *payload));
        EXPECT_EQ(shown(), c.order) << c.dragged << " onto " << c.target;
        // The drop by itself must end the drag and save, as this test never calls end. The tile is
        // looked up again because entering it may have changed the list.
        drop(tileOf(c.target), *payload);
        EXPECT_EQ(rail->dropDelegate().dragging(), std::nullopt);
        EXPECT_EQ(saved(), c.order) << c.dragged << " onto " << c.target;
        ASSERT_TRUE(test::runEventsUntil([&] { return tileNames() == c.order; }));
    }
    // The numbers, the digit keys and the stage's badge follow the new order.
    EXPECT_EQ(tileOf(0).number(), 1);
    EXPECT_EQ(page->stage()->badge().text(), QString::fromUtf8("1 \u00B7 Camera 1"));
}

TEST_F(CameraRailTest, ADragEndingOutsideATileStillSavesAndForeignTextMovesNothing)
{
    const auto payload = rail->dropDelegate().begin(cameras[0].id);
    enter(tileOf(1), *payload);
    enter(tileOf(2), *payload);
    // Entering two tiles has reordered the live list, but nothing is saved while the drag is open.
    EXPECT_EQ(saved(), names(cameras));
    // What the tile's drag does when QDrag::exec returns without a drop on a tile.
    rail->dropDelegate().end();
    const std::vector<std::string> moved {"Camera 2", "Camera 3", "Camera 1"};
    EXPECT_EQ(saved(), moved);
    EXPECT_EQ(rail->dropDelegate().dragging(), std::nullopt);

    // A stale drag cannot be moved by text from another program: the tiles refuse it.
    rail->dropDelegate().begin(cameras[0].id);
    // The delegate is dragging Camera 1 at this point, so the refusal has to come from the data.
    // Were the text taken, Camera 1 would move to Camera 2's place and the order would go back to
    // 1, 2, 3.
    QMimeData foreign;
    foreign.setText(QString::fromStdString(cameras[0].id.string()));
    EXPECT_FALSE(enter(tileOf(1), foreign));
    EXPECT_EQ(shown(), moved);
    rail->dropDelegate().end();
}

TEST_F(CameraRailTest, OneColumnAtTheNarrowestRailAndMoreAsItWidens)
{
    EXPECT_EQ(CameraRailGrid::columns(140), 1);
    // The expected limits are n tiles of 150, n - 1 gaps of 8 and 2 more: 310 for two columns and
    // 468 for three, so 309 still gives one. A width of 140, too small for a single such tile,
    // gives one column as well.
    EXPECT_EQ(CameraRailGrid::columns(2 * 150 + 8 + 2 - 1), 1);
    EXPECT_EQ(CameraRailGrid::columns(2 * 150 + 8 + 2), 2);
    EXPECT_EQ(CameraRailGrid::columns(3 * 150 + 16 + 2), 3);
}

} // namespace
} // namespace palomir
