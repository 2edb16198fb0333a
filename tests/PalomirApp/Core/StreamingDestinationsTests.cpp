// The streaming destinations on the application state: the list and its file, the stream keys in
// the vault (in memory here, so a test can make it refuse), and the key set read in the background.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Models/StreamDestinationStore.h"
#include "System/PalomirSecretStoreError.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace palomir {
namespace {

using namespace std::chrono_literals;

constexpr auto kDestinationPatience = 10s;
constexpr const char* kServer = "rtmp://127.0.0.1:1935/live";

class StreamingDestinationsTest : public ::testing::Test {
protected:
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt};

    AppState& state() { return environment.state(); }
    StreamingControl& streaming() { return state().streamingControl(); }
    const std::vector<StreamDestination>& destinations() { return state().streaming().destinations.get(); }
    const std::set<UUID>& withKeys() { return state().streaming().destinationsWithKeys.get(); }
    std::vector<StreamDestination> stored()
    {
        streaming().waitForSaves();
        return state().destinationStore().load();
    }
};

TEST_F(StreamingDestinationsTest, ARefusingVaultAddsNothingAndThrowsItsSentence)
{
    environment.secrets().setSaveFailure(PalomirVaultStatus::failed(-25308, "User interaction is not allowed."));
    try {
        streaming().addDestination("Main", kServer, "live_4f9a");
        FAIL() << "the refusal was not thrown";
    } catch (const PalomirSecretStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("User interaction is not allowed."), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(destinations().empty());
    EXPECT_TRUE(withKeys().empty());
    EXPECT_TRUE(stored().empty());
}

// A destination is marked as having a key at once when its key is stored; an empty key stores
// nothing, so it stays unmarked, and the refresh from the vault agrees.
TEST_F(StreamingDestinationsTest, AddingMarksANonEmptyKeyAtOnceAndTheRefreshAgrees)
{
    streaming().addDestination("Main", kServer, "live_4f9a");
    streaming().addDestination("No key yet", kServer, "");
    ASSERT_EQ(destinations().size(), 2u);
    const UUID main = destinations()[0].id;
    EXPECT_TRUE(destinations()[0].isEnabled);
    EXPECT_EQ(withKeys(), std::set<UUID> {main});
    EXPECT_EQ(stored(), destinations());

    state().streaming().destinationsWithKeys.set({});
    streaming().refreshDestinationKeys();
    EXPECT_TRUE(test::runEventsUntil([&] { return !withKeys().empty(); }, kDestinationPatience));
    EXPECT_EQ(withKeys(), std::set<UUID> {main});
}

TEST_F(StreamingDestinationsTest, RemovingTakesTheKeyOutOfTheVaultEvenWithoutAListEntry)
{
    streaming().addDestination("Main", kServer, "live_4f9a");
    const StreamDestination added = destinations().front();
    const StreamDestination stray(UUID::random(), "Stray", kServer, true);
    StreamKeys::store("stray_key", stray.id);

    streaming().removeDestination(stray);
    EXPECT_FALSE(StreamKeys::key(stray.id));
    EXPECT_EQ(destinations().size(), 1u);

    streaming().removeDestination(added);
    EXPECT_FALSE(StreamKeys::key(added.id));
    EXPECT_TRUE(destinations().empty());
    EXPECT_TRUE(withKeys().empty());
    EXPECT_TRUE(stored().empty());
}

// A list that cannot be written is kept in memory and the operator is told with the store's own
// sentence.
TEST_F(StreamingDestinationsTest, AFailedSaveRaisesTheAlertAndKeepsTheList)
{
    const auto file = state().destinationStore().url();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in the way");
    streaming().setDestinations({StreamDestination(UUID::random(), "Main", kServer, true)});

    EXPECT_EQ(destinations().size(), 1u);
    // The save fails off the main thread; its sentence follows there.
    EXPECT_TRUE(test::runEventsUntil([&] { return !state().settings().errorAlerts.get().empty(); }));
    ASSERT_EQ(state().settings().errorAlerts.get().size(), 1u);
    EXPECT_FALSE(state().settings().errorAlerts.get().front().empty());
}

// The stored list is read at start-up and written back unchanged.
TEST_F(StreamingDestinationsTest, StartUpLoadsTheStoredListAndWritesItBack)
{
    const std::vector<StreamDestination> list = {StreamDestination(UUID::random(), "A", kServer, true),
                                                 StreamDestination(UUID::random(), "B", kServer, false)};
    StreamDestinationStore::resolved().save(list);
    EXPECT_EQ(destinations(), list);
    EXPECT_EQ(stored(), list);
}

// An earlier version kept an address with a user name and password: at start-up the user part is
// gone from the list the page shows and from the file.
TEST_F(StreamingDestinationsTest, StartUpDropsAUserPartAnEarlierVersionKept)
{
    const UUID id = UUID::random();
    StreamDestinationStore::resolved().save({StreamDestination(id, "Old", "rtmp://user:destSecret53@127.0.0.1/live", true)});
    const std::vector<StreamDestination> clean = {StreamDestination(id, "Old", "rtmp://127.0.0.1/live", true)};
    EXPECT_EQ(destinations(), clean);
    EXPECT_EQ(stored(), clean);
    std::ifstream in(state().destinationStore().url(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("destSecret53"), std::string::npos);
}

} // namespace
} // namespace palomir
