// Every camera feed and NDI function answers a null handle or argument with its empty result.
#include "PalomirMediaCore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table's initialiser makes the calls, top to bottom, before the loop reports anything, so a
// crash on a null handle ends the run with no row named.
TEST(FlatInterfaceNulls, EveryFunctionAnswersNullsWithItsEmptyResult)
{
    // A real buffer for the two audio calls, so that the null handle is their only bad argument.
    float samples[4] = {};
    // Each row stores a finished verdict, not the value returned. Rows that build a std::string
    // need a non-null pointer back, so the empty result for text is "" and not null.
    const struct {
        const char* call;
        bool holds;
    } cases[] = {
        {"palomircam_create null host", palomircam_create(nullptr, 80, nullptr, nullptr, 0, 0, 10, 0) == nullptr},
        {"palomircam_create empty host", palomircam_create("", 80, "u", "p", 0, 0, 10, 0) == nullptr},
        {"palomircam_copy_frame", palomircam_copy_frame(nullptr) == nullptr},
        {"palomircam_state", palomircam_state(nullptr) == PALOMIR_CAMERA_FEED_IDLE},
        {"palomircam_frames_decoded", palomircam_frames_decoded(nullptr) == 0},
        {"palomircam_last_error", std::string(palomircam_last_error(nullptr)).empty()},
        {"palomirndi_finder_refresh", palomirndi_finder_refresh(nullptr) == 0},
        {"palomirndi_finder_name", std::string(palomirndi_finder_name(nullptr, 0)).empty()},
        {"palomirndi_finder_url", std::string(palomirndi_finder_url(nullptr, 0)).empty()},
        {"palomirndi_receiver_create null name", palomirndi_receiver_create(nullptr, "x") == nullptr},
        {"palomirndi_receiver_create empty name", palomirndi_receiver_create("", "x") == nullptr},
        {"palomirndi_receiver_copy_frame", palomirndi_receiver_copy_frame(nullptr, 1) == nullptr},
        {"palomirndi_receiver_has_audio", !palomirndi_receiver_has_audio(nullptr)},
        {"palomirndi_receiver_audio_sample_rate", palomirndi_receiver_audio_sample_rate(nullptr) == 0},
        {"palomirndi_receiver_audio_channels", palomirndi_receiver_audio_channels(nullptr) == 0},
        {"palomirndi_receiver_audio_frame_count", palomirndi_receiver_audio_frame_count(nullptr) == 0},
        {"palomirndi_receiver_copy_audio", !palomirndi_receiver_copy_audio(nullptr, samples, 4)},
        {"palomirndi_sender_create null name", palomirndi_sender_create(nullptr) == nullptr},
        {"palomirndi_sender_create empty name", palomirndi_sender_create("") == nullptr},
        {"palomirndi_sender_connections", palomirndi_sender_connections(nullptr) == 0},
    };
    // EXPECT rather than ASSERT lets the loop go on after a false row, so one run names every call
    // that broke the rule.
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.call;

    // Calls without a result must simply return.
    palomircam_start(nullptr);
    palomircam_stop(nullptr);
    palomircam_release(nullptr);
    palomirndi_finder_release(nullptr);
    palomirndi_receiver_release(nullptr);
    palomirndi_sender_release(nullptr);
    palomirndi_sender_send_video(nullptr, nullptr);
    // The last two arguments multiply to 2 x 2 = 4, the length of samples; keep them in step if
    // either changes.
    palomirndi_sender_send_audio(nullptr, samples, 48000, 2, 2);
}

// Without a runtime on this executable's search list nothing can be created.
TEST(FlatInterfaceNulls, WithoutTheRuntimeNothingIsCreated)
{
    // GTEST_SKIP returns from the test body, so the expectations below run only where no runtime
    // was found.
    if (palomirndi_available())
        GTEST_SKIP() << "an NDI runtime is installed on this machine";
    // EXPECT_STREQ treats null and "" as different, so a null version fails here.
    EXPECT_STREQ(palomirndi_version(), "");
    EXPECT_EQ(palomirndi_finder_create(), nullptr);
    // The name is valid, so this null cannot come from the empty-name case tested above.
    EXPECT_EQ(palomirndi_receiver_create("Programme", nullptr), nullptr);
    EXPECT_EQ(palomirndi_sender_create("Programme"), nullptr);
}

} // namespace
