// The panel drive target: the rule of which camera a VISCA panel drives, and its lock.
#include "Core/PanelDriveTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using Command = ViscaPanelListener::Command;
using Addressed = ViscaPanelListener::Addressed;

// Cameras A, B and C of the roster are named by their one-letter names in the table.
Camera driveTargetCamera(const std::string& name)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = "192.0.2." + std::to_string(name[0] - 'A' + 10);
    return camera;
}

std::string driveTargetCommandText(const PanelCameraCommand::Case& command)
{
    std::ostringstream text;
    // The branches test the type at compile time, as the alternatives have different fields. Stop
    // falls to the last branch, where a new alternative without a branch of its own would also
    // read as stop.
    std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, PanelCameraCommand::Axes>)
                text << "axes " << value.pan << ' ' << value.tilt;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::Zoom>)
                text << "zoom " << value.speed;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::Focus>)
                text << "focus " << value.speed;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::Iris>)
                text << "iris " << value.speed;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::RecallPreset>)
                text << "recall " << value.number;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::StorePreset>)
                text << "store " << value.number;
            else if constexpr (std::is_same_v<Value, PanelCameraCommand::SelectCamera>)
                text << "select " << value.camera;
            else
                text << "stop";
        },
        command);
    return text.str();
}

// Holds the target under test beside a fixed roster of three cameras. The tables write cameras as
// letters; cameras() and id() turn letters into arguments for the target, and name() and
// describe() turn what the target returns back into text to compare.
class DriveTargetFixture {
public:
    DriveTargetFixture()
    {
        for (const char* name : {"A", "B", "C"})
            roster.push_back(driveTargetCamera(name));
    }

    // Keeps the order of the letters, and order decides the numbers a panel uses: in ABC camera 2
    // is B. A letter outside the roster makes at() throw.
    std::vector<Camera> cameras(const std::string& names) const
    {
        std::vector<Camera> chosen;
        for (char name : names)
            chosen.push_back(roster.at(std::size_t(name - 'A')));
        return chosen;
    }
    std::optional<UUID> id(const std::string& name) const
    {
        if (name == "-")
            return std::nullopt;
        return roster.at(std::size_t(name[0] - 'A')).id;
    }
    // Searches the fixture's full roster, not the target's, so a selection missing from the
    // target's roster can still be named, as after "manual AB C".
    std::string name(const std::optional<UUID>& id) const
    {
        if (!id)
            return "-";
        for (const Camera& camera : roster)
            if (camera.id == *id)
                return camera.name;
        return "?";
    }
    // "camera B, select B, zoom 0.5"; a camera that is not a copy of the roster's entry reads "?".
    std::string describe(const PanelDriveTarget::Event& event) const
    {
        // Looks the identifier up first and then compares names, so a camera mixing the identifier
        // of one entry with the name of another shows as "?".
        std::string camera = "-";
        if (event.camera)
            camera = name(event.camera->id) == event.camera->name ? event.camera->name : "?";
        return "camera " + camera + ", select " + name(event.selectionID) + ", "
            + driveTargetCommandText(event.command);
    }

    // Not changed after the constructor, which lets several threads read it without a lock in the
    // concurrent test.
    std::vector<Camera> roster;
    PanelDriveTarget target;
};

// One step on one target: an operation of the application ("sync ABC B", "manual AB C",
// "confirm B": roster letters, then the identifier, "-" for none) with the selection the target
// holds after it, or a panel command with the event it resolves to.
struct DriveStep {
    // Empty for a panel command; the test tells the two kinds of step apart by this.
    std::string operation;
    Command command;
    std::string expected;
};

struct DriveScenario {
    const char* name;
    std::vector<DriveStep> steps;
};

void PrintTo(const DriveScenario& row, std::ostream* out)
{
    *out << row.name;
}

DriveStep driveOp(std::string operation, std::string selectedAfter)
{
    return {std::move(operation), PanelCameraCommand::Stop {}, "selected " + selectedAfter};
}

DriveStep driveCommand(Command command, std::string event)
{
    return {"", std::move(command), std::move(event)};
}

class DriveScenarios : public ::testing::TestWithParam<DriveScenario> {};

TEST_P(DriveScenarios, ResolveToTheirEvents)
{
    DriveTargetFixture fixture;
    int index = 0;
    for (const DriveStep& step : GetParam().steps) {
        ++index;
        if (step.operation.empty()) {
            EXPECT_EQ(fixture.describe(fixture.target.resolve(step.command)), step.expected) << "step " << index;
            continue;
        }
        std::istringstream words(step.operation);
        std::string verb;
        std::string first;
        std::string second;
        // For "confirm B" the third word is missing, so second stays empty; the other two verbs
        // use it.
        words >> verb >> first >> second;
        if (verb == "sync")
            fixture.target.sync(fixture.cameras(first), fixture.id(second));
        else if (verb == "manual")
            fixture.target.noteManualSelection(fixture.cameras(first), fixture.id(second));
        else if (verb == "confirm")
            fixture.target.confirmPanelSelection(*fixture.id(first));
        else
            FAIL() << "unknown operation " << verb;
        // Checks what the target kept, which can differ from what was asked for: "sync ABC A" may
        // leave B selected.
        EXPECT_EQ("selected " + fixture.name(fixture.target.selectedID()), step.expected) << "step " << index;
    }
}

// A panel number counts the roster from 1. A number unlike the last one selects its camera: 2 in
// ABC gives B with select B. The same number again drives whatever is selected by then, so after
// the operator picks C, number 2 drives C and selects nothing. If nothing is selected it selects
// again; if the selection is not in the roster, it drives the numbered camera without selecting. A
// number outside the roster drives nothing. A sync keeps the target's own selection while that
// camera is in the new roster and otherwise takes the one given.
INSTANTIATE_TEST_SUITE_P(
    PanelDriveTarget, DriveScenarios,
    ::testing::Values(
        DriveScenario {"NewNumberSelectsThenTheOperatorsChoiceIsDriven",
                       {driveOp("sync ABC -", "-"),
                        driveCommand(Addressed {2, PanelCameraCommand::Zoom {0.5}}, "camera B, select B, zoom 0.5"),
                        driveOp("manual ABC C", "C"),
                        driveCommand(Addressed {2, PanelCameraCommand::Zoom {0.5}}, "camera C, select -, zoom 0.5"),
                        driveCommand(Addressed {1, PanelCameraCommand::Stop {}}, "camera A, select A, stop")}},
        DriveScenario {
            "NumberOutsideTheRosterDrivesNothingAndClearsTheSelection",
            {driveOp("sync ABC B", "B"),
             driveCommand(Addressed {9, PanelCameraCommand::Axes {0.5, -0.5}}, "camera -, select -, axes 0.5 -0.5"),
             driveOp("sync ABC -", "-"),
             driveCommand(Addressed {9, PanelCameraCommand::Axes {0.5, -0.5}}, "camera -, select -, axes 0.5 -0.5"),
             driveCommand(Addressed {0, PanelCameraCommand::Stop {}}, "camera -, select -, stop")}},
        DriveScenario {"EmptyRosterDrivesNothing",
                       {driveCommand(Addressed {1, PanelCameraCommand::Focus {1}}, "camera -, select -, focus 1"),
                        driveCommand(PanelCameraCommand::SelectCamera {1}, "camera -, select -, stop")}},
        DriveScenario {"CameraSelectionIsANewNumberWithStop",
                       {driveOp("sync ABC A", "A"),
                        driveCommand(PanelCameraCommand::SelectCamera {3}, "camera C, select C, stop"),
                        driveCommand(Addressed {3, PanelCameraCommand::Iris {-1}}, "camera C, select -, iris -1")}},
        DriveScenario {
            "RepeatedNumberWithNothingSelectedSelectsAgain",
            {driveOp("sync ABC -", "-"),
             driveCommand(Addressed {2, PanelCameraCommand::Stop {}}, "camera B, select B, stop"),
             driveOp("manual ABC -", "-"),
             driveCommand(Addressed {2, PanelCameraCommand::RecallPreset {4}}, "camera B, select B, recall 4")}},
        DriveScenario {
            "InnerCommandPassesUnchanged",
            {driveOp("sync ABC -", "-"),
             driveCommand(Addressed {1, PanelCameraCommand::SelectCamera {3}}, "camera A, select A, select 3"),
             driveCommand(Addressed {1, PanelCameraCommand::StorePreset {2}}, "camera A, select -, store 2")}},
        DriveScenario {
            "BareCommandsDriveTheSelection",
            {driveOp("sync ABC B", "B"), driveCommand(PanelCameraCommand::Zoom {0.25}, "camera B, select -, zoom 0.25"),
             driveCommand(PanelCameraCommand::RecallPreset {1}, "camera B, select -, recall 1"),
             driveOp("confirm C", "C"), driveCommand(PanelCameraCommand::Stop {}, "camera C, select -, stop"),
             driveOp("manual ABC -", "-"),
             driveCommand(PanelCameraCommand::Zoom {0.25}, "camera -, select -, zoom 0.25"),
             driveOp("manual AB C", "C"),
             driveCommand(PanelCameraCommand::Axes {1, 0}, "camera -, select -, axes 1 0")}},
        DriveScenario {"SyncKeepsTheTargetsSelectionWhileItsCameraStays",
                       {driveOp("sync ABC -", "-"),
                        driveCommand(Addressed {2, PanelCameraCommand::Stop {}}, "camera B, select B, stop"),
                        driveOp("sync ABC A", "B"), driveOp("sync AC A", "A"), driveOp("sync C -", "-")}},
        DriveScenario {
            "RepeatedNumberWhoseSelectionLeftTheRosterDrivesTheNumberedCamera",
            {driveOp("sync ABC -", "-"),
             driveCommand(Addressed {1, PanelCameraCommand::Stop {}}, "camera A, select A, stop"),
             driveOp("manual AB C", "C"),
             driveCommand(Addressed {1, PanelCameraCommand::Zoom {-0.5}}, "camera A, select -, zoom -0.5")}}),
    [](const auto& info) { return std::string(info.param.name); });

// resolve() on several threads while the main thread replaces the roster and selection: every
// event is one consistent copy (a panel choice names the camera it drives, and that camera is a
// roster entry whole). Run under ThreadSanitizer too.
TEST(PanelDriveTargetThreads, ResolvesConcurrentlyWithRosterChanges)
{
    DriveTargetFixture fixture;
    constexpr int kResolvers = 4;
    constexpr int kResolvesEach = 4000;
    constexpr int kRosterChanges = 2000;
    std::atomic<int> inconsistent {0};
    std::atomic<int> driven {0};
    std::atomic<bool> rosterChanging {true};
    std::latch started(kResolvers);
    // A roster from the start, so that a resolver the main thread never overlaps still drives.
    fixture.target.sync(fixture.cameras("ABC"), fixture.id("A"));
    std::vector<std::thread> resolvers;
    for (int thread = 0; thread < kResolvers; ++thread) {
        resolvers.emplace_back([&, thread] {
            started.count_down();
            // Runs at least 4000 times and then until the main thread has finished its changes, so
            // the two loops overlap to the end.
            for (int i = 0; i < kResolvesEach || rosterChanging; ++i) {
                // Goes through 1 to 4, shifted by the thread's index: thread 0 begins with 1,
                // thread 3 with 4. Number 4 is outside each roster used here and 3 outside the
                // two-camera ones, so events without a camera occur too.
                const int number = (i + thread) % 4 + 1;
                // One command in three is a bare zoom, which follows the selection; the rest carry
                // a number and may change it.
                Command command = i % 3 == 0 ? Command(PanelCameraCommand::Zoom {0.5})
                                             : Command(Addressed {number, PanelCameraCommand::Stop {}});
                const auto event = fixture.target.resolve(command);
                if (event.camera)
                    ++driven;
                // describe() reads the fixture's own roster, which no thread writes, so the check
                // itself adds no race. A "?" in the text means a camera or selection that matches
                // no entry.
                const bool wholeCopy = !event.camera || fixture.describe(event).find('?') == std::string::npos;
                // An event without a choice passes; one with a choice must drive that very camera,
                // so a selection from one roster and a camera from another are caught.
                const bool choiceDriven =
                    !event.selectionID || (event.camera && event.camera->id == *event.selectionID);
                if (!wholeCopy || !choiceDriven)
                    ++inconsistent;
            }
        });
    }
    // The changes begin once every resolver runs and go on while they do: on a starved machine the
    // threads could otherwise finish before the main thread's first change, or after its last.
    started.wait();
    for (int i = 0; i < kRosterChanges; ++i) {
        // Even rounds alternate ABC and CA, odd rounds use BC with B or C selected, so camera A
        // comes and goes and the position of C changes.
        if (i % 2 == 0)
            fixture.target.sync(fixture.cameras(i % 4 == 0 ? "ABC" : "CA"), fixture.id("A"));
        else
            fixture.target.noteManualSelection(fixture.cameras("BC"), fixture.id(i % 3 == 0 ? "B" : "C"));
    }
    // Has to come before the joins: the resolvers loop while this is true and would not end.
    rosterChanging = false;
    for (auto& resolver : resolvers)
        resolver.join();
    EXPECT_EQ(inconsistent.load(), 0);
    // Without this the test could pass with no camera driven at all, as an event with neither
    // camera nor selection satisfies both checks.
    EXPECT_GT(driven.load(), 0);
}

} // namespace
} // namespace palomir
