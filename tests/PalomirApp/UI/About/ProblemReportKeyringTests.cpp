#include "ReportSetup.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Support/FileUtil.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace palomir {
namespace {

using test::DraftCatcher;
using test::ReportSetup;
using test::TestAppEnvironment;

const std::string kToken(44, 'Q');
const std::vector<std::string> kSecrets {
    "yt-key-7f3a9",  "fb-key-22c1d",    "cam-pass-9182", "feed-pass-5521", "chan-pass-7730",
    "log-pass-1234", "log-stream-8841", "log-rtsp-6612", kToken,
};

// Every secret the keyring, the state and the logs hold stays on this computer: not in the
// archive's files, the draft or the preview.
TEST(ProblemReportKeyring, NoPlantedSecretLeaves)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/peers/with-keyring.sh";
    ReportSetup setup;
    DraftCatcher drafts;
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt, TestAppEnvironment::Secrets::keyring);
    AppState& state = environment.state();

    StreamDestination youTube(UUID::random(), "YouTube", "rtmp://127.0.0.1/live", true);
    StreamDestination facebook(UUID::random(), "Facebook", "rtmps://127.0.0.1/app", true);
    StreamKeys::store(kSecrets[0], youTube.id);
    StreamKeys::store(kSecrets[1], facebook.id);
    state.streaming().destinations.set({youTube, facebook});
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Stage";
    camera.host = "127.0.0.2";
    camera.streamURL = "rtsp://admin:" + kSecrets[3] + "@127.0.0.2:554/main";
    CameraCredentials::store("admin", kSecrets[2], camera.id);
    state.cameras().cameras.set({camera});
    state.capture().channelSources.set({
        {0, VideoSource::rtsp("rtsp://admin:" + kSecrets[4] + "@127.0.0.2:554/main")},
        {1, VideoSource::rtsp(*camera.streamURL)},
    });
    state.capture().recorderMessage.set("Input 1 failed: rtsp://admin:" + kSecrets[4] + "@127.0.0.2:554/main refused");
    setup.writeLog("palomir-diagnostics.log",
                   "connect password=" + kSecrets[5] + "\nstream key: " + kSecrets[6] + "\n");
    setup.writeLog("Palomir-crash.log",
                   "peer said rtsp://root:" + kSecrets[7] + "@127.0.0.9/x\ntoken " + kToken + "==\n");

    const auto note = "It froze, password=" + kSecrets[2];
    const auto preview = setup.report().text(state, note);
    const auto archive = setup.report().compose(state, note).archive;
    ASSERT_TRUE(archive);
    const auto quoted = "'" + archive->string() + "'";
    EXPECT_EQ(test::runShell("unzip -tq " + quoted).status, 0);
    std::istringstream listing(test::runShell("unzip -Z1 " + quoted).output);
    std::set<std::string> entries;
    for (std::string line; std::getline(listing, line);)
        entries.insert(line);
    const auto folder = ReportSetup::reportName() + "/";
    EXPECT_EQ(entries,
              (std::set<std::string> {folder, folder + "report.txt", folder + "palomir-diagnostics.log",
                                      folder + "Palomir-crash.log"}));

    const auto extracted = test::runShell("unzip -p " + quoted);
    ASSERT_EQ(extracted.status, 0);
    EXPECT_NE(extracted.output.find("connect [removed]"), std::string::npos) << extracted.output;
    EXPECT_NE(extracted.output.find("rtsp://[removed]@127.0.0.9/x"), std::string::npos);
    ASSERT_EQ(drafts.drafts().size(), 1u);
    const auto draft = drafts.drafts().front().toString(QUrl::FullyDecoded).toStdString();
    for (const auto& secret : kSecrets) {
        EXPECT_EQ(extracted.output.find(secret), std::string::npos) << secret;
        EXPECT_EQ(draft.find(secret), std::string::npos) << secret;
        EXPECT_EQ(preview.find(secret), std::string::npos) << secret;
    }
    StreamKeys::remove(youTube.id);
    StreamKeys::remove(facebook.id);
    CameraCredentials::remove(camera.id);
}

} // namespace
} // namespace palomir
