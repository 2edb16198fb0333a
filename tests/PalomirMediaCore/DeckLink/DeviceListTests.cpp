/*
 * Checks the exported device calls against simulated cards. A fixture test adds cards through
 * SimControl, then reads them back by index or counts the callbacks that a watched list sends. The
 * cards and the installed listener are state shared by the whole process, so the fixture clears
 * both when a test ends. The simulator's configuration is tried in child processes, while the text
 * conversion and the notifier's reference counting are called directly and need no cards.
 */
#include "DeckLink/DeckLinkDeviceList.h"
#include "DeckLink/DeviceNotifier.h"
#include "PalomirMediaCore.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using palomir::test::SimControl;

namespace {

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override { SimControl::reset(); }
    void TearDown() override
    {
        // The listener goes before the cards: its context may be a local of the finished test, and
        // a test that ended early on a failed ASSERT leaves it installed.
        palomirmc_watch_devices(nullptr, nullptr);
        SimControl::reset();
    }
};

TEST_F(DeviceListTest, ListsEveryDeviceWithItsAttributesInOrder)
{
    SimControl::addDevice({{"displayName", "Card A In 1"}, {"modelName", "Quad"}, {"topologicalID", 77},
                           {"subDeviceIndex", 0}});
    // Shares topologicalID 77 with the first device and differs in subDeviceIndex. It names no
    // model, so the simulator's default name is expected below.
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
    // The struct still held device 0's values (an input, ID 77, group sync on), so these checks
    // also show that the call overwrites them.
    EXPECT_FALSE(info.hasInput);
    EXPECT_EQ(info.topologicalID, 0);
    EXPECT_FALSE(info.supportsCaptureGroupSync);

    // With three devices the valid indexes are 0 to 2. The fill pattern shows that a refused index
    // leaves the caller's struct as it was.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_FALSE(palomirmc_device_at(3, &info));
    EXPECT_EQ(info.index, 0x5A5A5A5Au);
    EXPECT_FALSE(palomirmc_device_at(0, nullptr));
}

TEST_F(DeviceListTest, LongNamesAreCutToTheirFields)
{
    // The two lengths meet different limits: 200 bytes pass the text conversion and are cut to the
    // field, while 600 bytes already fail in the conversion.
    SimControl::addDevice({{"displayName", std::string(200, 'n')}, {"modelName", std::string(600, 'm')}});
    PalomirDeviceInfo info;
    ASSERT_TRUE(palomirmc_device_at(0, &info));
    EXPECT_EQ(std::string(info.displayName), std::string(127, 'n'));
    // A driver text of 512 bytes or more comes out empty.
    EXPECT_STREQ(info.modelName, "");
}

// The strdup copies are handed over and not freed here; the conversion is expected to release
// them. The limit counts the terminating zero: 511 characters fit in 512 bytes, 512 do not.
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

// The context pointer carries the counter to the static callback. It is atomic because a
// notification may arrive on another thread than the polling one.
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
    // The new listener is not told again about the card already present, so it counts one arrival,
    // not two.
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
    // Silence gives no condition to wait for, so a fixed pause leaves time for a stray callback to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(second.count, 2);
}

// The simulator takes its configuration whole or not at all: a value of the wrong type is refused
// with a sentence and the process goes on with no cards. Each case runs in a fresh process, since
// the configuration is read once, when the simulator is first used.
TEST(SimulatorConfiguration, AConfigurationItCannotTakeIsRefusedWithASentence)
{
    // This style starts the test binary anew for the child instead of only forking, so a simulator
    // already used in this process is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        const char* text;
        // Expected device count, one for each input: the sound case has 2 + 1 = 3.
        int cards;
        const char* said;
    };
    const Case cases[] = {
        {"sound", R"({"cards":[{"inputs":2},{"inputs":1}]})", 3, ""},
        {"inputs as text", R"({"cards":[{"inputs":2},{"inputs":"4"}]})", 0,
         "configuration .*: card 2 has .*inputs.* that is not a whole number from 1 to 64. It runs with no cards."},
        {"a setting of the wrong type", R"({"cards":[{"inputs":2,"signal":"yes"}]})", 0,
         ": card 1 has a value of the wrong type or an unknown mode. It runs with no cards."},
        {"cards not a list", R"({"cards":{"inputs":2}})", 0,
         "is not a JSON object with a list of .*cards.*. It runs with no cards."},
    };
    const auto file = std::string(::testing::TempDir()) + "/simulated-cards.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the child reads it.
        std::ofstream(file) << c.text;
        // The variable must be set before the first device call, which reads the configuration.
        // The count leaves the child as its exit status, and the sentence is matched as a pattern
        // against its stderr.
        EXPECT_EXIT(
            {
                setenv("PALOMIR_DECKLINK_SIM_CONFIG", file.c_str(), 1);
                std::fflush(stderr);
                std::_Exit(static_cast<int>(palomirmc_device_count()));
            },
            ::testing::ExitedWithCode(c.cards), c.said);
    }
}

TEST(DeviceNotifierIdentity, AnswersItsOwnInterfacesOnly)
{
    auto& notifier = palomir::DeviceNotifier::shared();
    // Starts non-null so that the refusal below can be seen to clear it.
    void* out = &out;
    EXPECT_EQ(notifier.QueryInterface(palomir::kIIDUnknown, nullptr), palomir::kDeckLinkInvalidArgument);
    EXPECT_EQ(notifier.QueryInterface(palomir::kIIDInput, &out), palomir::kDeckLinkNoInterface);
    EXPECT_EQ(out, nullptr);
    // From a count of n, AddRef gives n + 1 and the successful query n + 2. The first Release
    // returns n + 1 again, and the last one restores n.
    std::uint32_t before = notifier.AddRef();
    ASSERT_EQ(notifier.QueryInterface(palomir::kIIDDeviceNotificationCallback, &out), palomir::kDeckLinkOK);
    EXPECT_EQ(out, static_cast<palomir::IDeckLinkDeviceNotificationCallback*>(&notifier));
    EXPECT_EQ(notifier.Release(), before);
    notifier.Release();
}

} // namespace
