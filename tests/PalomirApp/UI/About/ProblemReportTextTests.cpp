#include "Fixture/ReportState.h"
#include "ReportSetup.h"

#include "Core/AppState.h"
#include "Report/ReportRedactor.h"
#include "Support/FileUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace palomir {
namespace {

using test::ReportSetup;
using test::ReportState;
using test::TestAppEnvironment;

TEST(ProblemReportText, MatchesTheExpectedReport)
{
    ReportSetup setup;
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    ReportState::prepare(environment);
    AppState& state = environment.state();
    ReportState::populate(state);

    const auto expected = FileUtil::readFile(PALOMIR_ABOUT_EXPECTED_DIR "/expected-report.txt");
    ASSERT_TRUE(expected);
    const auto text = setup.report().text(state, "  Stream froze at 21:04\npassword=hunter2");
    EXPECT_EQ(text, *expected) << text;
}

TEST(ProblemReportText, BareStateDropsWhatItDoesNotHave)
{
    ReportSetup setup;
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    ReportState::prepare(environment, 999'999'999);
    environment.deckLinkProbes().cards = [] { return std::vector<CaptureHardware::Card> {}; };
    environment.deckLinkProbes().devices = [] { return std::vector<RecorderEngine::Device> {}; };
    AppState& state = environment.state();
    state.capture().recorderMessage.set("");
    setup.system.version.clear();
    setup.system.build.clear();
    setup.system.ndiRuntimeVersion = "6.1.1";

    const auto text = setup.report().text(state, " \n\t ");
    EXPECT_EQ(text.find("What happened"), std::string::npos);
    EXPECT_EQ(text.find("Recorder message"), std::string::npos);
    EXPECT_NE(text.find("Palomir problem report\n======================\n\n— Versions —\nPalomir: ? (build ?)\n"),
              std::string::npos);
    EXPECT_NE(text.find("NDI runtime: 6.1.1\n"), std::string::npos);
    EXPECT_NE(text.find("— Capture hardware —\nNo capture cards found on the PCI bus.\n\n— Inputs —\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("Free space: 0 GB\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("— Streaming —")) << text;
}

TEST(ProblemReportText, RedactionHidesSecretsAndKeepsTheRest)
{
    const std::string base64(44, 'A');
    const std::string folder = "f0ld3rNameWithoutAnyDotDashOrBlankAtAll40";
    struct Case {
        std::string text;
        std::string redacted;
    };
    const Case cases[] = {
        {"stream key: abc", "stream [removed]"},
        {"Password=x", "[removed]"},
        {"auth_TOKEN :  sesame rest", "auth_[removed] rest"},
        {"token " + base64 + "==", "token [removed]"},
        {"Destination folder: " + folder.substr(0, 40), "Destination folder: [removed]"},
        {"a run of 39 " + std::string(39, 'b') + " stays", "a run of 39 " + std::string(39, 'b') + " stays"},
        {"rtsp://admin:secret@host/x", "rtsp://[removed]@host/x"},
        {"fault at rtsp://admin:p@ss@10.0.0.5:554/s?x=1 now", "fault at rtsp://[removed]@10.0.0.5:554/s?x=1 now"},
        {"rtmps://user@live.example/app", "rtmps://[removed]@live.example/app"},
        {"mail ops@example.org and http://host/a@b", "mail ops@example.org and http://host/a@b"},
        {"   leading blanks stay", "   leading blanks stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportRedactor::redact(c.text), c.redacted) << c.text;
}

} // namespace
} // namespace palomir
