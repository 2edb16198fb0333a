/*
 * Opens the tile of a camera whose picture comes from NDI while no NDI runtime is present, and
 * reads what its source picker shows. The picker is disabled and explains itself, yet keeps the
 * stored source name in view.
 */
#include "SettingsPageFixture.h"

#include "PalomirMediaCore.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/CameraPictureSource.h"

#include <QComboBox>
#include <QTest>

namespace palomir {
namespace {

using test::SettingsPageFixture;
using NoNDIRuntime = SettingsPageFixture;

TEST_F(NoNDIRuntime, TheNDIPickerSaysSoAndIsDisabled)
{
    // The rest only means something without a runtime, so one that is found ends the test here.
    ASSERT_FALSE(palomirndi_available()) << "no runtime may sit beside this suite";
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Cam";
    camera.host = "10.0.0.9";
    camera.video = CameraVideo::ndi();
    camera.streamURL = "Studio (Cam 7)";
    CameraGridTile tile(state(), camera, 8, [](const Camera&) {}, [] {});
    tile.setExpanded(true);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    const CameraPictureSource& source = *tile.pictureSource();
    EXPECT_TRUE(source.ndiRow()->isVisible());
    EXPECT_FALSE(source.ndiPicker()->isEnabled());
    // The notice takes the first entry's place, while the current text still comes from the
    // camera's stored streamURL.
    EXPECT_EQ(source.ndiPicker()->itemText(0), "NDI not installed");
    EXPECT_EQ(source.ndiPicker()->currentText(), "Studio (Cam 7)") << "the chosen source stays shown";
    EXPECT_EQ(source.ndiPicker()->toolTip(), "NDI is not installed on this computer");
}

} // namespace
} // namespace palomir
