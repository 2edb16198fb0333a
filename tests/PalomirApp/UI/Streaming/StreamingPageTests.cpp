// The go-live button and the destinations card in their places on the Switcher page, in the real
// main window.
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(StreamingPageTest, TheGoLiveButtonEndsTheHeaderAndTheDestinationsCardJoinsTheCardColumn)
{
    test::UIFixture fixture;
    StreamingView& empty = test::SwitcherSetups::show(fixture);
    // The header is there with no channel too.
    EXPECT_NE(empty.goLivePlace().findChild<StreamButton*>(), nullptr);
    EXPECT_EQ(empty.cardColumn(), nullptr);

    ASSERT_TRUE(test::SwitcherSetups::colouredChannels(fixture, {test::SwitcherSetups::kRed}));
    StreamingView& page = test::SwitcherSetups::page(fixture);
    ASSERT_TRUE(test::runEventsUntil([&] { return page.cardColumn() != nullptr; }, test::SwitcherSetups::kSettleLimit));
    const auto* card = page.cardColumn()->findChild<DestinationsCard*>();
    ASSERT_NE(card, nullptr);
    // A widget a layout takes in shows at the next turn of the event loop.
    EXPECT_TRUE(test::runEventsUntil([&] { return card->isVisible(); }, test::SwitcherSetups::kSettleLimit));
    EXPECT_TRUE(page.goLivePlace().findChild<StreamButton*>()->isVisible());
}

} // namespace
} // namespace palomir
