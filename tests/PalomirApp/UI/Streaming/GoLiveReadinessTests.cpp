// The go-live rules over plain inputs, and the expected rate as go-live itself picks the programme
// channel's rate on a real state.
#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/StreamEngine.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "UI/Streaming/GoLiveReadiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Source = ProgramCompositor::Source;
using Snapshot = RecorderEngine::ChannelSnapshot;

// The rate handed in as the stream's own setting, and so what each fallback row expects. It
// differs from the 29.97, 50 and 60 used in the snapshots, so a result of 25 cannot have been read
// from one of those.
constexpr double kSetting = 25;

StreamDestination destination(const char* name, bool on)
{
    // Each call draws a new random id. Keys are not part of a destination here: a test says which
    // ones are keyed by passing a separate set of these ids.
    return {UUID::random(), name, "rtmp://127.0.0.1/live", on};
}

Snapshot snapshot(RecorderEngine::ChannelID id, double frameRate)
{
    // Only the id and the rate are filled in, the rest keeps its defaults. The id is the
    // recorder's channel number, which need not be the programme's.
    Snapshot made;
    made.id = id;
    made.frameRate = frameRate;
    return made;
}

TEST(GoLiveReadinessTest, OnlyADestinationThatIsOnAndKeyedOpensGoLiveAndTheReasonSaysWhatIsMissing)
{
    const auto off1 = destination("A", false), off2 = destination("B", false);
    const auto on1 = destination("C", true), on2 = destination("D", true);
    // A null reason marks a row that can go live, for which no reason is asked.
    struct Case {
        const char* name;
        std::vector<StreamDestination> destinations;
        std::set<UUID> keyed;
        bool can;
        const char* reason;
    };
    // The switch and the key must belong to the same destination. In the third row C is on without
    // a key and A is keyed but off, so asking "is one on?" and "is one keyed?" separately would
    // wrongly say yes.
    const std::vector<Case> cases = {
        {"no destinations", {}, {}, false, GoLiveReadiness::kAddDestination},
        {"two off with keys", {off1, off2}, {off1.id, off2.id}, false, GoLiveReadiness::kSwitchOn},
        {"one on without a key, one off with a key", {on1, off1}, {off1.id}, false, GoLiveReadiness::kAddKey},
        {"two on, only the second keyed", {on1, on2}, {on2.id}, true, nullptr},
        {"the key arrives", {on1}, {on1.id}, true, nullptr},
        {"before the key arrives", {on1}, {}, false, GoLiveReadiness::kAddKey},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Only this call gets the keys. The reason is worked out from the destinations alone, so
        // it has meaning only once going live is known to be blocked: the last two rows hold the
        // same list and differ just in the key.
        EXPECT_EQ(GoLiveReadiness::canGoLive(row.destinations, row.keyed), row.can);
        if (row.reason) {
            EXPECT_EQ(GoLiveReadiness::goLiveBlockedReason(row.destinations), row.reason);
        }
    }
}

TEST(GoLiveReadinessTest, TheExpectedRateIsTheProgrammeCardChannelsDetectedRateElseTheStreamSetting)
{
    // Channels 0 to 2 are capture-card inputs of their own: the group numbers them as they are.
    const auto cardChannel = [](int channel) -> std::optional<RecorderEngine::ChannelID> {
        // Channel 3 gets no id, so its row falls back to 25 although a snapshot with id 3 reports
        // 50.
        return channel <= 2 ? std::optional<RecorderEngine::ChannelID>(channel) : std::nullopt;
    };
    const std::vector<Snapshot> three = {snapshot(0, 50), snapshot(1, 25), snapshot(2, 29.97)};
    struct Case {
        const char* name;
        Source program;
        std::vector<Snapshot> channels;
        double expected;
    };
    // A rate of 0 counts as not detected. With two snapshots of id 2, at 0 and then 60, the search
    // ends at the first and gives 25, not 60. Slot 2 shares its number with channel 2 but must not
    // pick up that channel's 29.97.
    const std::vector<Case> cases = {
        {"channel 2 at 29.97", Source::channel(2), three, 29.97},
        {"channel 2 reporting 0", Source::channel(2), {snapshot(0, 50), snapshot(2, 0)}, kSetting},
        {"the first snapshot of the id decides", Source::channel(2), {snapshot(2, 0), snapshot(2, 60)}, kSetting},
        {"a media slot", Source::slot(2), three, kSetting},
        {"black", Source::black(), three, kSetting},
        {"no snapshots", Source::channel(2), {}, kSetting},
        {"a channel of no capture card", Source::channel(3), {snapshot(3, 50)}, kSetting},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GoLiveReadiness::expectedRate(row.program, cardChannel, row.channels, kSetting), row.expected);
    }
}

// A USB camera on channel 0 and a 50 fps capture card on channel 1: the card is the group's first
// channel, so its snapshot's id is 0. The stream of channel 0 runs at the setting, and is judged so.
TEST(GoLiveReadinessTest, AUSBCameraOnProgrammeIsJudgedAtTheRateGoLiveStartedItAt)
{
    test::TestAppEnvironment environment;
    AppState& state = environment.state();
    state.capture().channelSources.set({{0, VideoSource::camera("usb-1:Video")}, {1, VideoSource::deckLink(0)}});
    state.capture().channels.set({snapshot(0, 50)});
    state.streamEngine().settings.frameRate = kSetting;
    state.compositor().program = Source::channel(0);
    // The mapping now comes from the state's sources, not from a fixed rule: channel 1 becomes
    // recorder id 0, and the camera on channel 0 has no recorder channel.
    const auto recorderChannel = [&](int channel) { return state.isoRecording().recorderChannel(channel); };

    // Looking for a snapshot by the programme's own number would find id 0 here and expect the
    // card's 50 from a camera stream running at 25.
    EXPECT_EQ(GoLiveReadiness::expectedRate(state.compositor().program, recorderChannel, state.capture().channels.get(),
                                            state.streamEngine().settings.frameRate),
              kSetting);
    state.programmeOutputs().followProgrammeFrameRate();
    EXPECT_EQ(state.streamEngine().settings.frameRate, kSetting);

    // The card itself on programme: both read its 50.
    state.compositor().program = Source::channel(1);
    // Asked before the setting follows the programme: the setting is still 25, so the 50 can only
    // come from the snapshot.
    EXPECT_EQ(GoLiveReadiness::expectedRate(state.compositor().program, recorderChannel, state.capture().channels.get(),
                                            state.streamEngine().settings.frameRate),
              50);
    state.programmeOutputs().followProgrammeFrameRate();
    EXPECT_EQ(state.streamEngine().settings.frameRate, 50);
}

} // namespace
} // namespace palomir
