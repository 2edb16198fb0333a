#include "Media/CameraUserPart.h"

#include "Camera/CameraStore.h"
#include "TestSupport/MemorySecretBackend.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace palomir;
namespace fs = std::filesystem;

namespace {

Camera cameraAt(std::string host, std::optional<std::string> streamURL = std::nullopt)
{
    return Camera {.id = UUID::random(), .name = "Lectern", .host = std::move(host), .streamURL = std::move(streamURL)};
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sign-ins are compared without printing them: a failure message never shows a password.
bool holdsSignIn(const std::optional<CameraCredentials::Credential>& found, const char* username, const char* password)
{
    return found && found->username == username && found->password == password;
}

TEST(CameraUserPart, TakesTheSignInOutOfTheAddressAndTheRTSPAddress)
{
    struct Row {
        Camera camera;
        std::string host;
        std::optional<std::string> streamURL;
        std::optional<std::pair<const char*, const char*>> signIn;
    };
    const Row rows[] = {
        {cameraAt("user:pass@10.0.0.5"), "10.0.0.5", std::nullopt, std::pair {"user", "pass"}},
        {cameraAt("admin@cam.local"), "cam.local", std::nullopt, std::pair {"admin", ""}},
        {cameraAt("10.0.0.5", "rtsp://admin:s%40cret%3A1@10.0.0.5:554/video1"), "10.0.0.5",
         "rtsp://10.0.0.5:554/video1", std::pair {"admin", "s@cret:1"}},
        // The address's sign-in wins; the RTSP address loses its own all the same.
        {cameraAt("a:1@10.0.0.5", "rtsp://b:2@10.0.0.5/video1"), "10.0.0.5", "rtsp://10.0.0.5/video1",
         std::pair {"a", "1"}},
        {cameraAt("@10.0.0.5"), "10.0.0.5", std::nullopt, std::nullopt},
        {cameraAt("10.0.0.5", "Studio (Cam 7)"), "10.0.0.5", "Studio (Cam 7)", std::nullopt},
        // An '@' after the first '/' is part of where the stream is, and stays.
        {cameraAt("127.0.0.47", "rtsp://127.0.0.47:22107/p@ss/live"), "127.0.0.47", "rtsp://127.0.0.47:22107/p@ss/live",
         std::nullopt},
        {cameraAt("192.168.1.20", "rtsp://192.168.1.20/h264?user=op@site"), "192.168.1.20",
         "rtsp://192.168.1.20/h264?user=op@site", std::nullopt},
        {cameraAt("op:p@ss@10.0.0.5"), "10.0.0.5", std::nullopt, std::pair {"op", "p@ss"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host + " " + row.streamURL.value_or("-"));
        const auto taken = CameraUserPart::take(row.camera);
        EXPECT_EQ(taken.camera.host, row.host);
        EXPECT_EQ(taken.camera.streamURL, row.streamURL);
        EXPECT_EQ(taken.credential.has_value(), row.signIn.has_value());
        if (row.signIn) {
            EXPECT_TRUE(holdsSignIn(taken.credential, row.signIn->first, row.signIn->second));
            EXPECT_EQ(taken.camera.username, row.signIn->first) << "the record keeps the user name only";
        }
    }
}

// A list an earlier version wrote, with a password in an address and in an RTSP address: the
// sign-ins move to the keyring and neither file keeps a password afterwards.
TEST(CameraUserPart, AListFromAnEarlierVersionIsCleanedAndItsSignInsKept)
{
    test::MemorySecretScope keyring;
    test::TempHome home;
    const fs::path directory = home.root() / "data/Palomir";
    CameraStore store {directory};
    std::vector<Camera> written {cameraAt("user:hostSecret41@10.0.0.5"),
                                 cameraAt("10.0.0.6", "rtsp://admin:rtspSecret97@10.0.0.6/video1"), cameraAt("10.0.0.7")};
    store.save(written);
    store.save(written); // the previous version holds them too

    auto cameras = store.load();
    const auto taken = CameraUserPart::takeAll(cameras);
    ASSERT_EQ(taken.size(), 2u);
    for (const auto& each : taken)
        CameraUserPart::keep(each);
    store.saveAsOnlyVersion(cameras);

    for (const char* name : {"cameras.json", "cameras.previous.json"}) {
        const std::string text = fileText(directory / name);
        EXPECT_EQ(text.find("Secret"), std::string::npos) << name;
        EXPECT_EQ(text.find('@'), std::string::npos) << name;
    }
    EXPECT_EQ(store.load(), cameras);
    EXPECT_EQ(cameras[0].host, "10.0.0.5");
    EXPECT_EQ(cameras[1].streamURL, "rtsp://10.0.0.6/video1");
    CameraCredentials::discardCache();
    EXPECT_TRUE(holdsSignIn(CameraCredentials::credential(cameras[0].id), "user", "hostSecret41"));
    EXPECT_TRUE(holdsSignIn(CameraCredentials::credential(cameras[1].id), "admin", "rtspSecret97"));
    EXPECT_FALSE(CameraCredentials::credential(cameras[2].id));

    auto clean = cameras;
    EXPECT_TRUE(CameraUserPart::takeAll(clean).empty()) << "a clean list is left as it is";
    EXPECT_EQ(clean, cameras);
}

} // namespace
