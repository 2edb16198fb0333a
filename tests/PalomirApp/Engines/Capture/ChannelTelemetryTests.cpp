/*
 * Checks how dropped frames are counted against what has been acknowledged for each channel.
 * channels() turns pairs of id and count into snapshots; the first test feeds them to one
 * telemetry object in a fixed sequence, whose state carries over from step to step, and watches
 * its changed signal. The second test checks that snapshots come back as they were given.
 */
#include "Engines/Capture/ChannelTelemetry.h"

#include <gtest/gtest.h>

using palomir::ChannelTelemetry;
using Snapshot = ChannelTelemetry::Snapshot;
using Acknowledged = std::map<ChannelTelemetry::ChannelID, std::uint64_t>;

namespace {

// Channels as (id, framesDropped) pairs.
std::vector<Snapshot> channels(std::initializer_list<std::pair<int, std::uint64_t>> drops)
{
    std::vector<Snapshot> list;
    for (auto [id, dropped] : drops) {
        Snapshot snapshot;
        snapshot.id = id;
        snapshot.framesDropped = dropped;
        list.push_back(snapshot);
    }
    return list;
}

TEST(ChannelTelemetry, AcknowledgedDropsFollowTheChannels)
{
    struct Step {
        const char* name;
        std::function<void(ChannelTelemetry&)> action;
        // The whole map expected after the step, not just what the step added.
        Acknowledged acknowledged;
        // Drops on channel 0 beyond the acknowledged count: 15 dropped with 12 acknowledged leaves
        // 3.
        std::uint64_t warningOnZero;
        bool announced;
    };
    // The order matters: each row starts from the state the one before it left, so moving or
    // removing a row changes what the later ones should expect.
    const Step steps[] = {
        {"three channels", [](ChannelTelemetry& t) { t.update(channels({{0, 12}, {1, 0}, {2, 4}})); }, {}, 12, true},
        {"an id without a channel", [](ChannelTelemetry& t) { t.acknowledgeDroppedFrames(7); }, {}, 12, false},
        {"acknowledge 12 on channel 0 and 4 on 2",
         [](ChannelTelemetry& t) {
             t.acknowledgeDroppedFrames(0);
             t.acknowledgeDroppedFrames(2);
         },
         {{0, 12}, {2, 4}}, 0, true},
        {"three more dropped", [](ChannelTelemetry& t) { t.update(channels({{0, 15}, {1, 0}, {2, 4}})); },
         {{0, 12}, {2, 4}}, 3, true},
        {"the same again is announced too", [](ChannelTelemetry& t) { t.update(channels({{0, 15}, {1, 0}, {2, 4}})); },
         {{0, 12}, {2, 4}}, 3, true},
        {"channel 2 gone", [](ChannelTelemetry& t) { t.update(channels({{0, 15}, {1, 0}})); }, {{0, 12}}, 3, true},
        {"acknowledging again replaces the count", [](ChannelTelemetry& t) { t.acknowledgeDroppedFrames(0); },
         {{0, 15}}, 0, true},
        // Prepared again: the counters restart, and five new drops must show although 5 < 15.
        {"counters restarted", [](ChannelTelemetry& t) { t.update(channels({{0, 0}, {1, 0}})); }, {}, 0, true},
        {"new drops after the restart", [](ChannelTelemetry& t) { t.update(channels({{0, 5}, {1, 0}})); }, {}, 5,
         true},
        {"acknowledged after the restart", [](ChannelTelemetry& t) { t.acknowledgeDroppedFrames(0); }, {{0, 5}}, 0,
         true},
        {"an empty update clears everything", [](ChannelTelemetry& t) { t.update({}); }, {}, 0, true},
    };
    ChannelTelemetry telemetry;
    int announcements = 0;
    // With no receiver object given, Qt calls the lambda directly inside the emit, so a signal
    // sent during a step is counted before the step returns.
    QObject::connect(&telemetry, &ChannelTelemetry::changed, [&] { ++announcements; });
    for (const auto& step : steps) {
        announcements = 0;
        step.action(telemetry);
        EXPECT_EQ(telemetry.acknowledgedDrops(), step.acknowledged) << step.name;
        EXPECT_EQ(telemetry.unacknowledgedDrops(0), step.warningOnZero) << step.name;
        // Compares only whether the signal came, as a step that acknowledges two channels may send
        // it more than once.
        EXPECT_EQ(announcements > 0, step.announced) << step.name;
    }
    EXPECT_TRUE(telemetry.channels().empty());
}

TEST(ChannelTelemetry, KeepsTheSnapshotsAsGiven)
{
    ChannelTelemetry telemetry;
    // The ids are out of order on purpose of the comparison below, which also fails if the list
    // comes back sorted.
    auto list = channels({{3, 1}, {1, 2}});
    list[0].audioLevels = {0.5f, 0.25f};
    list[1].timecode = "10:00:00:00";
    telemetry.update(list);
    EXPECT_EQ(telemetry.channels(), list);
    // Nothing has been acknowledged, so both drops of channel 1 count; an id without a snapshot
    // gives 0.
    EXPECT_EQ(telemetry.unacknowledgedDrops(1), 2u);
    EXPECT_EQ(telemetry.unacknowledgedDrops(9), 0u);
}

} // namespace
