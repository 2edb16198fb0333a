#pragma once

#include "Fixture/UIFixture.h"

#include <QSize>

namespace palomir {
class CameraControlView;
}

namespace palomir::test {

// The main window's Control page, the window shown at `size` on the control tab.
CameraControlView& mainControlPage(UIFixture& fixture, QSize size = UIFixture::kMainWindowSize);
// The Control window's page, the window opened and exposed.
CameraControlView& controlWindowPage(UIFixture& fixture);

} // namespace palomir::test
