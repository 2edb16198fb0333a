/*
 * Drives the flat C recorder functions through null handles, bad arguments, calls out of order and
 * text fields without a terminator, and checks the answer, the recorder's state and its last error
 * sentence together. The fixture tests first plug in simulated devices, then prepare; those that
 * write a take start it, wait for a frame to be written, stop and read the file back with ffprobe.
 * Tables of labelled calls run in order on one shared handle, so a later row sees whatever an
 * earlier one left behind. One test also calls CaptureGroup directly, for an answer the C function
 * does not pass on.
 */
#include "DeckLink/CaptureGroup.h"
#include "RecorderFixture.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/WaitFor.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace palomir;
using test::RecorderTest;
using test::SimControl;

namespace {

// One table row: the label is printed when the row fails, and the predicate returns true when the
// call answers as it should, which is why refusals are written negated.
struct Case {
    const char* call;
    std::function<bool()> answersAsStated;
};

// Uses EXPECT rather than ASSERT, so one wrong answer does not hide the rows after it.
void expectAll(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_TRUE(c.answersAsStated()) << c.call;
}

TEST(RecorderInterface, ANullHandleAnswersWithoutSideEffects)
{
    // Real records stand behind the pointers, so the handle is the only null argument in the rows
    // that use them.
    PalomirChannelConfig config{};
    PalomirChannelStatus status{};
    PalomirSyncReport report{};
    std::uint32_t index = 0;
    expectAll({
        {"state", [] { return palomirmc_state(nullptr) == PALOMIR_RECORDER_FAILED; }},
        {"last_error", [] { return std::string(palomirmc_last_error(nullptr)) == "The media core is unavailable."; }},
        {"channel_file_path", [] { return std::string(palomirmc_channel_file_path(nullptr, 0)).empty(); }},
        {"channel_count", [] { return palomirmc_channel_count(nullptr) == 0; }},
        {"prepare", [&] { return !palomirmc_prepare(nullptr, &config, 1, 0); }},
        {"start_recording", [] { return !palomirmc_start_recording(nullptr); }},
        {"stop_recording", [] { return !palomirmc_stop_recording(nullptr); }},
        {"start_channels", [&] { return !palomirmc_start_channels(nullptr, &index, 1); }},
        {"stop_channels", [&] { return !palomirmc_stop_channels(nullptr, &index, 1); }},
        {"channel_status", [&] { return !palomirmc_channel_status(nullptr, 0, &status); }},
        {"sync_report", [&] { return !palomirmc_sync_report(nullptr, &report); }},
        {"copy_preview_frame", [] { return palomirmc_copy_preview_frame(nullptr, 0) == nullptr; }},
        {"set_channel_output_path", [] { return !palomirmc_set_channel_output_path(nullptr, 0, "/tmp/x"); }},
    });
    // These return nothing to check; the test passes here by coming back from each call.
    palomirmc_set_recording_format(nullptr, PALOMIR_CODEC_H264, 0);
    palomirmc_release(nullptr);
    palomirmc_destroy(nullptr);
}

TEST_F(RecorderTest, BadArgumentsOnAReadyRecorderChangeNothing)
{
    SimControl::addDevice();
    PalomirChannelConfig one = config(0, "cam");
    ASSERT_TRUE(prepare({one})) << lastError();
    PalomirChannelStatus status{};
    PalomirSyncReport report;
    // The fill makes startTime non-zero beforehand. The row "report before a start" can then tell
    // a report left untouched from one that was cleared although the call was refused.
    std::memset(&report, 0xAB, sizeof report);
    std::uint32_t inRange = 0, outOfRange = 1;
    auto* h = recorder();
    // One channel is prepared, so index 1 is the first past the end. Stopping a channel that is
    // not recording succeeds, whereas a missing or empty list is refused.
    expectAll({
        {"status past the end", [&] { return !palomirmc_channel_status(h, 1, &status); }},
        {"status without a record", [&] { return !palomirmc_channel_status(h, 0, nullptr); }},
        {"preview past the end", [&] { return palomirmc_copy_preview_frame(h, 1) == nullptr; }},
        {"path past the end", [&] { return std::string(palomirmc_channel_file_path(h, 1)).empty(); }},
        {"path while not recording", [&] { return std::string(palomirmc_channel_file_path(h, 0)).empty(); }},
        {"report without a record", [&] { return !palomirmc_sync_report(h, nullptr); }},
        {"report before a start", [&] { return !palomirmc_sync_report(h, &report) && report.startTime != 0; }},
        {"start with no list", [&] { return !palomirmc_start_channels(h, nullptr, 1); }},
        {"start with count 0", [&] { return !palomirmc_start_channels(h, &inRange, 0); }},
        {"stop with no list", [&] { return !palomirmc_stop_channels(h, nullptr, 1); }},
        {"stop with count 0", [&] { return !palomirmc_stop_channels(h, &inRange, 0); }},
        {"stop when nothing records", [&] { return palomirmc_stop_channels(h, &inRange, 1); }},
        {"stop all when nothing records", [&] { return palomirmc_stop_recording(h); }},
        {"prepare with no list", [&] { return !palomirmc_prepare(h, nullptr, 1, 0); }},
        {"prepare with count 0", [&] { return !palomirmc_prepare(h, &one, 0, 0); }},
    });
    // The prepared channel has survived every row, the refused prepares included, and none of the
    // refusals left an error sentence.
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_READY);
    EXPECT_EQ(palomirmc_channel_count(h), 1u);
    EXPECT_EQ(lastError(), "");

    // Unlike a missing or empty list, a list whose only index is past the end sets an error
    // sentence; the recorder still stays ready.
    EXPECT_FALSE(palomirmc_start_channels(h, &outOfRange, 1));
    EXPECT_EQ(lastError(), "Those channels are already recording.");
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_READY);
}

TEST_F(RecorderTest, EachTakeIsWrittenWhereItsStartNamedIt)
{
    SimControl::addDevice();
    ASSERT_TRUE(prepare({config(0, "prepared")})) << lastError();
    auto* h = recorder();
    // One character more than the field has bytes. A path of exactly the field's size is valid, as
    // the last test shows through prepare.
    const std::string tooLong(sizeof(PalomirChannelConfig::outputPathWithoutExtension) + 1, 'x');
    expectAll({
        {"past the end", [&] { return !palomirmc_set_channel_output_path(h, 1, takePath("x").c_str()); }},
        {"no path", [&] { return !palomirmc_set_channel_output_path(h, 0, nullptr); }},
        {"an empty path", [&] { return !palomirmc_set_channel_output_path(h, 0, ""); }},
        {"longer than the field", [&] { return !palomirmc_set_channel_output_path(h, 0, tooLong.c_str()); }},
    });

    // Both takes run on a single prepare: a stop leaves the recorder able to start again, and only
    // the path changes in between.
    for (const std::string take : {"first take", "second take"}) {
        SCOPED_TRACE(take);
        // The path has to be set before the start, as it is refused once the channel records.
        ASSERT_TRUE(palomirmc_set_channel_output_path(h, 0, takePath(take).c_str()));
        ASSERT_TRUE(palomirmc_start_recording(h)) << lastError();
        EXPECT_EQ(std::string(palomirmc_channel_file_path(h, 0)), takePath(take) + ".mov");
        EXPECT_FALSE(palomirmc_set_channel_output_path(h, 0, takePath("renamed").c_str())) << "not while it records";
        // Stopping before a frame is written could leave nothing for ffprobe to count.
        ASSERT_TRUE(test::waitFor([&] { return status(0).framesWritten > 0; }, kTakeWaitLimit));
        ASSERT_TRUE(palomirmc_stop_recording(h));
        EXPECT_GT(test::probeTake(takePath(take) + ".mov").frames, 0u);
    }
    // The prepared path was replaced before the first start and the rename came during a take, so
    // neither may have left a file.
    EXPECT_FALSE(std::filesystem::exists(takePath("prepared") + ".mov"));
    EXPECT_FALSE(std::filesystem::exists(takePath("renamed") + ".mov"));
}

// Takes one handle through several failures in a row. After each failed prepare the state is
// Failed and the channel count 0, even where some of the inputs were usable.
TEST_F(RecorderTest, FailedPreparesLeaveNoChannels)
{
    SimControl::addDevice({{"displayName", "Cam 1"}});
    SimControl::addDevice({{"displayName", "Cam 2"}, {"signal", false}});
    auto* h = recorder();

    EXPECT_FALSE(palomirmc_start_recording(h));
    EXPECT_EQ(lastError(), "The capture group is not ready to record.");

    // Device 0 is there and device 7 is not; one missing input fails the whole group rather than
    // leaving a channel for the other.
    EXPECT_FALSE(prepare({config(0, "a"), config(7, "b")}));
    EXPECT_EQ(lastError(), "The selected capture device is no longer present.");
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_FAILED);
    EXPECT_EQ(palomirmc_channel_count(h), 0u);

    // A count of 0 leaves the state and the sentence as they were.
    PalomirChannelConfig any = config(0, "a");
    EXPECT_FALSE(palomirmc_prepare(h, &any, 0, 0));
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_FAILED);
    EXPECT_EQ(lastError(), "The selected capture device is no longer present.");

    // The silent second input costs its whole detection time.
    constexpr std::uint32_t kTimeoutMs = 300;
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(prepare({config(0, "a"), config(1, "b")}, kTimeoutMs));
    // Only the lower bound is checked: a loaded machine may take longer, but giving up before 300
    // ms would mean the timeout passed in was not honoured.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_EQ(lastError(), "No video signal on \"Cam 2\".");
    EXPECT_EQ(palomirmc_state(h), PALOMIR_RECORDER_FAILED);
    EXPECT_EQ(palomirmc_channel_count(h), 0u);
    EXPECT_FALSE(palomirmc_start_recording(h));
    EXPECT_EQ(lastError(), "The capture group is not ready to record.");

    // The C function turns a count of 0 away without touching the state, so the group's own answer
    // to an empty selection is checked on the class itself, where it does fail and set a sentence.
    CaptureGroup group;
    EXPECT_FALSE(group.prepare({}, kTimeoutMs));
    EXPECT_EQ(group.lastError(), "Select at least one input before preparing a recording.");
    EXPECT_EQ(group.state(), RecorderState::Failed);
}

TEST_F(RecorderTest, ATimeoutOfZeroWaitsTheDefaultForASignal)
{
    // Passed through as 0 ms, detection would give up before the first frame could arrive.
    SimControl::addDevice();
    PalomirChannelConfig one = config(0, "cam");
    EXPECT_TRUE(palomirmc_prepare(recorder(), &one, 1, 0)) << lastError();
    // Release gives up the prepared channel but not the handle, which still answers as an idle
    // recorder afterwards.
    palomirmc_release(recorder());
    EXPECT_EQ(palomirmc_state(recorder()), PALOMIR_RECORDER_IDLE);
    EXPECT_EQ(palomirmc_channel_count(recorder()), 0u);
}

TEST_F(RecorderTest, TextFieldsThatFillTheirRecordAreReadToTheirEnd)
{
    SimControl::addDevice();
    PalomirChannelConfig full = config(0, "unused");
    // A path of exactly the field's size, in folders short enough to be made, and no NUL after it.
    constexpr std::size_t kPathField = sizeof full.outputPathWithoutExtension;
    constexpr std::size_t kFolder = 200;
    std::string path = home_.root().string();
    // Each pass adds a slash and 200 characters and runs only while more than 202 bytes are left,
    // so at least 2 remain for a slash and a name. With 500 bytes left, two passes leave 98, and
    // the last name gets 97 characters. The home path must be shorter than the field, or the
    // unsigned subtraction wraps.
    while (kPathField - path.size() > kFolder + 2)
        path += "/" + std::string(kFolder, 'd');
    path += "/" + std::string(kPathField - path.size() - 1, 't');
    ASSERT_EQ(path.size(), kPathField);
    // Copies the characters without a terminator, so code that looks for a NUL instead of stopping
    // at the field's size would read on into whatever follows.
    std::memcpy(full.outputPathWithoutExtension, path.data(), kPathField);
    std::memset(full.channelName, 'N', sizeof full.channelName);

    // The test creates none of these folders itself; the take can only be written if the recorder
    // makes them.
    ASSERT_TRUE(prepare({full})) << lastError();
    ASSERT_TRUE(palomirmc_start_recording(recorder())) << lastError();
    EXPECT_EQ(std::string(palomirmc_channel_file_path(recorder(), 0)), path + ".mov");
    ASSERT_TRUE(test::waitFor([&] { return status(0).framesWritten > 0; }, kTakeWaitLimit));
    ASSERT_TRUE(palomirmc_stop_recording(recorder()));
    auto report = test::Ffprobe::read(path + ".mov");
    ASSERT_TRUE(report.is_object()) << path;
    // The channel name ends up as the file's title, so its length there shows that reading stopped
    // exactly at the end of the field.
    EXPECT_EQ(report["format"]["tags"].value("com.apple.quicktime.title", ""), std::string(sizeof full.channelName, 'N'));
}

} // namespace
