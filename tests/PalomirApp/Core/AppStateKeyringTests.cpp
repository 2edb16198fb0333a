#include "Core/AppState.h"

#include "Camera/CameraCredentials.h"
#include "Camera/CameraStore.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/App/TestAppEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace palomir {
namespace {

using test::TestAppEnvironment;

// The sign-in warm-up against a real keyring daemon: its D-Bus calls run on the blocking pool, the
// state is built at once, and the sign-in stored before the launch is the one served after it.
TEST(AppStateKeyringTest, SignInsStoredBeforeTheLaunchAreServedAfterIt)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/peers/with-keyring.sh";
    TestAppEnvironment environment(TestAppEnvironment::Clock::manual, TestAppEnvironment::Secrets::keyring);
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Keyring camera";
    camera.host = "127.0.0.1";
    CameraStore().save({camera});
    CameraCredentials::store("operator", "k3yring-pass", camera.id);
    CameraCredentials::discardCache();
    PalomirSecretVault::discardCache();

    AppState& state = environment.state();
    ASSERT_EQ(state.cameras().selectedCameraID.get(), camera.id);

    const auto credential = CameraCredentials::credential(camera.id);
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->username, "operator");
    EXPECT_EQ(credential->password, "k3yring-pass");
    CameraCredentials::remove(camera.id);
}

} // namespace
} // namespace palomir
