/*
 * Shows a Settings page over the fixture's state and gives tests short ways to its cameras, card
 * and tiles. showPage() has to run before page(), card() or openTile(), which use the page
 * unchecked.
 */
#include "SettingsPageFixture.h"

#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "TestSupport/MainLoop.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"

#include <QTest>

namespace palomir::test {

// Leaves the page while the state is still alive; it may have been left by the test already.
SettingsPageFixture::~SettingsPageFixture()
{
    if (page_)
        page_->leave();
}

CameraListUpkeep& SettingsPageFixture::upkeep()
{
    return state().cameraListUpkeep();
}

const std::vector<Camera>& SettingsPageFixture::cameras()
{
    return state().cameras().cameras.get();
}

std::optional<Camera> SettingsPageFixture::camera(const UUID& id)
{
    for (const Camera& camera : cameras())
        if (camera.id == id)
            return camera;
    return std::nullopt;
}

SettingsView& SettingsPageFixture::showPage(int width)
{
    // A second call replaces the page, so references to the old page, its card or its tiles end
    // here.
    page_ = std::make_unique<SettingsView>(state());
    page_->resize(width, kPageHeight);
    page_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    page_->appear();
    return *page_;
}

CameraCard& SettingsPageFixture::card()
{
    return *page_->cameraCard();
}

CameraGridTile& SettingsPageFixture::openTile(std::size_t index)
{
    const UUID id = cameras().at(index).id;
    // Tiles can appear after the page does, so this waits before dereferencing one.
    EXPECT_TRUE(settle([&] { return card().grid()->tile(id) != nullptr; }));
    CameraGridTile& tile = *card().grid()->tile(id);
    tile.setExpanded(true);
    return tile;
}

bool SettingsPageFixture::settle(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runEventsUntil(done, limit);
}

} // namespace palomir::test
