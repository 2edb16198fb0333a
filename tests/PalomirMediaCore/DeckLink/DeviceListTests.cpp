#include "DeckLink/DeckLinkDeviceList.h"
#include "DeckLink/DeviceNotifier.h"
#include "PalomirMediaCore.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using palomir::test::SimControl;

namespace {

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override { SimControl::reset(); }
    void TearDown() override
    {
        palomirmc_watch_devices(nullptr, nullptr);
        SimControl::reset();
    }
};

TEST_F(DeviceListTest, ListsEveryDeviceWithItsAttributesInOrder)
{
    SimControl::addDevice({{"displayName", "Card A In 1"}, {"modelName", "Quad"}, {"topologicalID", 77},
                           {"subDeviceIndex", 0}});
    SimControl::addDevice({{"displayName", "Card A In 2"}, {"topologicalID", 77}, {"subDeviceIndex", 1},
                           {"captureGroup", false}});
    SimControl::addDevice({{"displayName", "Output only"}, {"hasInput", false}, {"attributes", false}});

    ASSERT_EQ(palomirmc_device_count(), 3u);
    PalomirDeviceInfo info;
    ASSERT_TRUE(palomirmc_device_at(1, &info));
    EXPECT_EQ(info.index, 1u);
    EXPECT_STREQ(info.displayName, "Card A In 2");
    EXPECT_STREQ(info.modelName, "Palomir Simulated Card");
    EXPECT_TRUE(info.hasInput);
    EXPECT_FALSE(info.supportsCaptureGroupSync);
    EXPECT_EQ(info.topologicalID, 77);
    EXPECT_EQ(info.subDeviceIndex, 1);

    ASSERT_TRUE(palomirmc_device_at(0, &info));
    EXPECT_STREQ(info.modelName, "Quad");
    EXPECT_TRUE(info.supportsCaptureGroupSync);

    // Counted and listed, but without an input; without attributes the fields stay zero.
    ASSERT_TRUE(palomirmc_device_at(2, &info));
    EXPECT_FALSE(info.hasInput);
    EXPECT_EQ(info.topologicalID, 0);
    EXPECT_FALSE(info.supportsCaptureGroupSync);

    std::memset(&info, 0x5A, sizeof info);
    EXPECT_FALSE(palomirmc_device_at(3, &info));
    EXPECT_EQ(info.index, 0x5A5A5A5Au);
    EXPECT_FALSE(palomirmc_device_at(0, nullptr));
}

TEST_F(DeviceListTest, LongNamesAreCutToTheirFields)
{
    SimControl::addDevice({{"displayName", std::string(200, 'n')}, {"modelName", std::string(600, 'm')}});
    PalomirDeviceInfo info;
    ASSERT_TRUE(palomirmc_device_at(0, &info));
    EXPECT_EQ(std::string(info.displayName), std::string(127, 'n'));
    // A driver text of 512 bytes or more comes out empty.
    EXPECT_STREQ(info.modelName, "");
}

TEST(TextConversion, BoundsAndOwnership)
{
    EXPECT_EQ(palomir::cfStringToUtf8(nullptr), "");
    EXPECT_EQ(palomir::cfStringToUtf8(strdup("Grün")), "Grün");
    EXPECT_EQ(palomir::cfStringToUtf8(strdup(std::string(511, 'x').c_str())), std::string(511, 'x'));
    EXPECT_EQ(palomir::cfStringToUtf8(strdup(std::string(512, 'x').c_str())), "");
}

TEST_F(DeviceListTest, DriverIsPresentWithItsVersion)
{
    EXPECT_TRUE(palomirmc_driver_present());
    EXPECT_STREQ(palomirmc_driver_version(), "1.0 (simulated)");
}

struct Changes {
    std::atomic<int> count{0};
    static void note(void* context) { ++static_cast<Changes*>(context)->count; }
};

TEST_F(DeviceListTest, WatchingAnnouncesPresentArrivingAndRemovedDevices)
{
    SimControl::addDevice();
    Changes first, second;
    ASSERT_TRUE(palomirmc_watch_devices(Changes::note, &first));
    ASSERT_TRUE(SimControl::waitFor([&] { return first.count == 1; })); // the device already present

    // A second install only replaces the listener.
    ASSERT_TRUE(palomirmc_watch_devices(Changes::note, &second));
    SimControl::addDevice();
    ASSERT_TRUE(SimControl::waitFor([&] { return second.count == 1; }));
    EXPECT_EQ(palomirmc_device_count(), 2u);
    ASSERT_EQ(SimControl::command({{"op", "removeDevice"}, {"index", 0}}), 0);
    ASSERT_TRUE(SimControl::waitFor([&] { return second.count == 2; }));
    EXPECT_EQ(palomirmc_device_count(), 1u);
    EXPECT_EQ(first.count, 1);

    // Stopping silences it; stopping again is still true.
    ASSERT_TRUE(palomirmc_watch_devices(nullptr, nullptr));
    EXPECT_TRUE(palomirmc_watch_devices(nullptr, nullptr));
    SimControl::addDevice();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(second.count, 2);
}

TEST(DeviceNotifierIdentity, AnswersItsOwnInterfacesOnly)
{
    auto& notifier = palomir::DeviceNotifier::shared();
    void* out = &out;
    EXPECT_EQ(notifier.QueryInterface(palomir::kIIDUnknown, nullptr), palomir::kDeckLinkInvalidArgument);
    EXPECT_EQ(notifier.QueryInterface(palomir::kIIDInput, &out), palomir::kDeckLinkNoInterface);
    EXPECT_EQ(out, nullptr);
    std::uint32_t before = notifier.AddRef();
    ASSERT_EQ(notifier.QueryInterface(palomir::kIIDDeviceNotificationCallback, &out), palomir::kDeckLinkOK);
    EXPECT_EQ(out, static_cast<palomir::IDeckLinkDeviceNotificationCallback*>(&notifier));
    EXPECT_EQ(notifier.Release(), before);
    notifier.Release();
}

} // namespace
