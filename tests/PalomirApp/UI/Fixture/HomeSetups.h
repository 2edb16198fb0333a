#pragma once

#include "Fixture/UIFixture.h"

#include <QSize>

namespace palomir {
class HomeView;
}

namespace palomir::test {

// The main window's Home page, the window shown at `size` on the home tab.
HomeView& homePage(UIFixture& fixture, QSize size = UIFixture::kMainWindowSize);

} // namespace palomir::test
