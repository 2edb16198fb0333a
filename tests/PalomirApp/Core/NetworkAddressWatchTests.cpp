/*
 * Drives the network address watch in virtual time. The tests hand the environment an address,
 * move the manual scheduler on to a poll, and compare the notice in the settings facet, the last
 * known address or the trace line on standard error. The first state() call builds the application
 * state, so an address set before it is the starting point and one set after it is the change. The
 * poll runs off the scheduler, so nothing is noticed until time is advanced.
 */
#include "Core/NetworkAddressWatch.h"

#include "Core/AppState.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Change = SettingsFacet::NetworkAddressChange;

// One look of the watch: the address the interfaces show, then what the state holds.
struct Look {
    std::optional<std::string> address;
    std::optional<Change> notice;
    std::optional<std::string> lastKnown;
};

// Starting with no network, then an address, a change, a loss and a return to the first address.
const std::vector<Look> kLooks {
    {std::nullopt, std::nullopt, std::nullopt},
    {"192.168.1.20", std::nullopt, "192.168.1.20"},
    {"192.168.1.20", std::nullopt, "192.168.1.20"},
    {"10.0.0.7", Change {"192.168.1.20", "10.0.0.7"}, "10.0.0.7"},
    {std::nullopt, Change {"192.168.1.20", "10.0.0.7"}, "10.0.0.7"},
    {"10.0.0.7", Change {"192.168.1.20", "10.0.0.7"}, "10.0.0.7"},
    {"192.168.1.20", Change {"10.0.0.7", "192.168.1.20"}, "192.168.1.20"},
};

TEST(NetworkAddressWatchTest, EachLookStoresTheAddressAndAChangeRaisesTheNotice)
{
    test::TestAppEnvironment environment;
    AppState& state = environment.state();
    for (std::size_t index = 0; index < kLooks.size(); ++index) {
        const Look& look = kLooks[index];
        environment.setLocalIPv4Address(look.address);
        // One whole interval gives one look per row, so a row's expectations belong to its own
        // address.
        environment.manualScheduler().advance(NetworkAddressWatch::kPollInterval);
        EXPECT_EQ(state.settings().networkAddressChange.get(), look.notice) << "look " << index;
        EXPECT_EQ(state.networkAddressWatch().lastKnownIPv4Address(), look.lastKnown) << "look " << index;
    }
}

TEST(NetworkAddressWatchTest, TheAddressAtStartUpIsTheOneAChangeIsMeasuredFrom)
{
    test::TestAppEnvironment environment;
    environment.setLocalIPv4Address("192.168.1.20");
    AppState& state = environment.state();
    environment.setLocalIPv4Address("192.168.1.21");

    environment.manualScheduler().advance(NetworkAddressWatch::kPollInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(state.settings().networkAddressChange.get(), std::nullopt) << "the first look is 15 s after start-up";
    environment.manualScheduler().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(state.settings().networkAddressChange.get(), (Change {"192.168.1.20", "192.168.1.21"}));
}

TEST(NetworkAddressWatchTest, AChangeIsTracedOnlyWhenTracing)
{
    for (const bool tracing : {true, false}) {
        test::TestAppEnvironment environment;
        environment.setLocalIPv4Address("192.168.1.20");
        environment.state();
        environment.setLocalIPv4Address("10.0.0.7");
        test::StandardErrorCapture capture;
        if (!tracing)
            unsetenv("PALOMIR_TRACE");
        environment.manualScheduler().advance(NetworkAddressWatch::kPollInterval);
        EXPECT_EQ(capture.text(),
                  tracing ? "[network] this computer's address changed 192.168.1.20 -> 10.0.0.7\n" : "");
    }
}

} // namespace
} // namespace palomir
