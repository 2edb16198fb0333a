/*
 * Exercises the drag reordering of the camera list directly on the delegate, without any tiles. A
 * drag opens with begin, entering a tile during it moves the dragged camera in the live list at
 * once, and end saves the order and closes the drag. The fixture therefore offers two views of the
 * list, one from the live state and one loaded afresh from the store.
 */
#include "UI/Shared/CameraDropDelegate.h"

#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Fixture/UIFixture.h"

#include <gtest/gtest.h>

#include <QMimeData>

namespace palomir {
namespace {

std::vector<UUID> idsOf(const std::vector<Camera>& cameras)
{
    std::vector<UUID> ids;
    for (const auto& camera : cameras)
        ids.push_back(camera.id);
    return ids;
}

class CameraDropDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        cameras = fixture.seedCameras(3);
        seeded = idsOf(cameras);
    }

    std::vector<UUID> shown() { return idsOf(fixture.state().cameras().cameras.get()); }
    std::vector<UUID> saved()
    {
        // Pending saves have to finish first, or the store could still return an older order.
        fixture.state().cameraListUpkeep().waitForSaves();
        return idsOf(CameraStore(fixture.environment().home() / "data/Palomir").load());
    }
    std::vector<UUID> seededIn(const std::vector<int>& order)
    {
        std::vector<UUID> ids;
        for (int index : order)
            ids.push_back(seeded.at(static_cast<std::size_t>(index)));
        return ids;
    }

    test::UIFixture fixture;
    std::vector<Camera> cameras;
    std::vector<UUID> seeded;
};

TEST_F(CameraDropDelegateTest, EnteringATileMovesTheDraggedCameraToItsPlace)
{
    struct Case {
        int dragged;
        int target;
        std::vector<int> order;
    };
    CameraDropDelegate delegate(fixture.state());
    const Case cases[] {{0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 1, {0, 1, 2}}};
    for (const auto& c : cases) {
        // The list goes back to the seeded order, because the case before left its own. Dragging 0
        // onto 2 takes it out and puts it at index 2, giving 1, 2, 0.
        fixture.state().setCameras(cameras);
        delegate.begin(seeded.at(static_cast<std::size_t>(c.dragged)));
        delegate.enter(seeded.at(static_cast<std::size_t>(c.target)));
        EXPECT_EQ(shown(), seededIn(c.order)) << c.dragged << " onto " << c.target;
        delegate.end();
    }
}

TEST_F(CameraDropDelegateTest, TheEndOfAReorderingDragSavesAndClearsWhereverItEnds)
{
    CameraDropDelegate delegate(fixture.state());
    delegate.begin(seeded[0]);
    delegate.enter(seeded[1]);
    delegate.enter(seeded[2]);
    // The live list already reads 1, 2, 0 here; the disk keeps the old order until end.
    EXPECT_EQ(saved(), seeded);
    delegate.end();
    EXPECT_EQ(saved(), seededIn({1, 2, 0}));
    EXPECT_EQ(delegate.dragging(), std::nullopt);

    // With the drag over, a tile entered again moves nothing.
    delegate.enter(seeded[1]);
    EXPECT_EQ(shown(), seededIn({1, 2, 0}));
}

TEST_F(CameraDropDelegateTest, TilesTakeOnlyTheApplicationsOwnDragWhichOffersTheIdAsText)
{
    CameraDropDelegate delegate(fixture.state());
    const auto own = delegate.begin(seeded[1]);
    EXPECT_EQ(own->text(), QString::fromStdString(seeded[1].string()));
    EXPECT_EQ(own->text(), own->text().toUpper());
    EXPECT_TRUE(CameraDropDelegate::accepts(*own));

    // This carries the same text as the drag's own payload, so the refusal cannot rest on the id.
    QMimeData foreign;
    foreign.setText(QString::fromStdString(seeded[1].string()));
    EXPECT_FALSE(CameraDropDelegate::accepts(foreign));
}

} // namespace
} // namespace palomir
