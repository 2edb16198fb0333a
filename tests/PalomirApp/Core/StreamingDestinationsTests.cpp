// The streaming destinations on the application state: the list and its file, the stream keys in
// the vault (in memory here, so a test can make it refuse or hold a write), written and read in
// the background, in order.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Models/StreamDestinationStore.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/HeldKeyringSaves.h"
#include "TestSupport/MainLoop.h"

#include <QTimer>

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
    // Waits until every key call asked so far has run.
    void keyCallsDone()
    {
        state().streamKeyCalls().perform([] {});
    }
    std::vector<StreamDestination> stored()
    {
        streaming().waitForSaves();
        return state().destinationStore().load();
    }
};

TEST_F(StreamingDestinationsTest, ARefusingVaultAddsNothingAndAnswersItsSentence)
{
    environment.secrets().setSaveFailure(PalomirVaultStatus::failed(-25308, "User interaction is not allowed."));
    std::optional<std::optional<std::string>> answer;
    streaming().addDestination("Main", kServer, "live_4f9a",
                               [&](const std::optional<std::string>& refusal) { answer = refusal; });
    ASSERT_TRUE(test::runEventsUntil([&] { return answer.has_value(); }, kDestinationPatience));
    ASSERT_TRUE(answer->has_value()) << "the refusal was not told";
    EXPECT_NE((*answer)->find("User interaction is not allowed."), std::string::npos) << **answer;
    EXPECT_TRUE(destinations().empty());
    EXPECT_TRUE(withKeys().empty());
    EXPECT_TRUE(stored().empty());
}

// A destination is marked as having a key at once when its key is stored; an empty key stores
// nothing, so it stays unmarked, and the refresh from the vault agrees.
TEST_F(StreamingDestinationsTest, AddingMarksANonEmptyKeyAtOnceAndTheRefreshAgrees)
{
    test::addDestination(state(), "Main", kServer, "live_4f9a");
    test::addDestination(state(), "No key yet", kServer, "");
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
    const auto added = test::addDestination(state(), "Main", kServer, "live_4f9a");
    ASSERT_TRUE(added);
    const StreamDestination stray(UUID::random(), "Stray", kServer, true);
    StreamKeys::store("stray_key", stray.id);

    streaming().removeDestination(stray);
    EXPECT_EQ(destinations().size(), 1u);
    streaming().removeDestination(*added);
    EXPECT_TRUE(destinations().empty());
    EXPECT_TRUE(withKeys().empty());
    EXPECT_TRUE(stored().empty());
    keyCallsDone();
    EXPECT_FALSE(StreamKeys::key(stray.id));
    EXPECT_FALSE(StreamKeys::key(added->id));
}

// A keyring slow to take a key (one asking to be unlocked) holds neither the main thread nor the
// operator's next steps; the key calls keep their order behind it: a go-live started meanwhile
// reads the key being saved, and a removal asked after a write is not overtaken by it.
TEST_F(StreamingDestinationsTest, AHeldKeyringWriteNeverHoldsTheMainThreadAndKeepsTheKeyCallsInOrder)
{
    std::optional<std::optional<std::string>> answer;
    {
        test::HeldKeyringSaves held(environment.secrets());
        streaming().addDestination("Main", kServer, "firstKey17",
                                   [&](const std::optional<std::string>& refusal) { answer = refusal; });
        held.returned();
        EXPECT_FALSE(held.releasedLate()) << "the add waited for the keyring";
        ASSERT_TRUE(test::runEventsUntil([&] { return environment.secrets().heldSaves() == 1; }, kDestinationPatience));
        bool ticked = false;
        QTimer::singleShot(10, [&] { ticked = true; });
        EXPECT_TRUE(test::runEventsUntil([&] { return ticked; }, kDestinationPatience)) << "the main thread runs on";
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(destinations().empty()) << "listed before the vault took its key";
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return answer.has_value(); }, kDestinationPatience));
    EXPECT_FALSE(answer->has_value());
    ASSERT_EQ(destinations().size(), 1u);
    const UUID id = destinations()[0].id;
    EXPECT_EQ(withKeys(), std::set<UUID> {id});

    {
        test::HeldKeyringSaves held(environment.secrets());
        streaming().replaceKey(id, "secondKey29", {});
        streaming().goLive();
        held.returned();
        ASSERT_TRUE(test::runEventsUntil([&] { return environment.secrets().heldSaves() == 1; }, kDestinationPatience));
    }
    const auto published = [&] {
        const auto streams = environment.liveKit().streams();
        return streams.empty() ? std::nullopt : streams.front()->publishedName;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return published().has_value(); }, kDestinationPatience));
    EXPECT_EQ(published(), "secondKey29");
    streaming().stopLive();

    {
        test::HeldKeyringSaves held(environment.secrets());
        streaming().replaceKey(id, "thirdKey53", {});
        streaming().removeDestination(destinations()[0]);
        held.returned();
    }
    keyCallsDone();
    EXPECT_FALSE(StreamKeys::key(id));
    test::runEventsOnce();
    EXPECT_TRUE(withKeys().empty()) << "the write's late answer marked a removed destination";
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
