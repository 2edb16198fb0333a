/*
 * Checks that without the DeckLink driver each device call still returns, with an empty answer,
 * and that opening a channel explains why in a sentence.
 */
#include "DeckLink/Channel.h"
#include "DeckLink/DeckLinkLibrary.h"
#include "PalomirMediaCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void ignore(void*) {}

TEST(DriverAbsent, EveryDeviceQueryAnswersNothing)
{
    ASSERT_FALSE(palomir::DeckLinkLibrary::shared().loaded());
    EXPECT_EQ(palomirmc_device_count(), 0u);

    PalomirDeviceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_FALSE(palomirmc_device_at(0, &info));
    EXPECT_EQ(info.index, 0x5A5A5A5Au); // untouched

    EXPECT_STREQ(palomirmc_driver_version(), "");
    EXPECT_FALSE(palomirmc_driver_present());
    // Installing a listener fails here, but removing one succeeds, so callers can stop watching
    // without checking for the driver.
    EXPECT_FALSE(palomirmc_watch_devices(ignore, nullptr));
    EXPECT_TRUE(palomirmc_watch_devices(nullptr, nullptr));

    palomir::Channel channel(palomir::ChannelConfig{});
    EXPECT_EQ(channel.open(), "Blackmagic Desktop Video is not installed on this computer.");
}

} // namespace
