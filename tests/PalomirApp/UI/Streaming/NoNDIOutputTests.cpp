// The NDI output card where no NDI runtime can be loaded.
#include "Core/AppState.h"
#include "Fixture/UIFixture.h"
#include "UI/Design/Palette.h"
#include "UI/Design/StatusPill.h"
#include "UI/Streaming/NDIOutputCard.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace palomir::test {
namespace {

TEST(NoNDIOutputTest, OnlyTheTextSayingWhereToGetTheRuntime)
{
    UIFixture fixture;
    NDIOutputCard card(fixture.state());
    EXPECT_TRUE(card.notInstalled().isVisibleTo(&card));
    EXPECT_EQ(card.notInstalled().text(),
              QStringLiteral("NDI is not installed on this computer. Install the free NDI runtime from %1 and this "
                             "card will offer to send.")
                  .arg(NDIOutputCard::kRuntimeAddress));
    EXPECT_EQ(card.notInstalled().palette().color(QPalette::WindowText), Palette::warn());
    EXPECT_FALSE(card.controls().isVisibleTo(&card));
    EXPECT_FALSE(card.receiversPill().isVisibleTo(&card));
    // Looked for again while absent, so an installed runtime shows the controls without a restart.
    EXPECT_TRUE(card.isWatchingForRuntime());
}

} // namespace
} // namespace palomir::test
