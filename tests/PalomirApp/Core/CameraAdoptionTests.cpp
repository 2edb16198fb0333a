// Discovery runs and the adoption of what they find, on the application state over fake cameras.
#include "CameraListFixture.h"

#include "Camera/CameraDiscovery.h"
#include "TestSupport/MDNSLoopback.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::CameraListTest;
using test::makeCamera;

// Checks how discovered cameras become entries in the application's camera list, using fake
// cameras on loopback addresses. Findings are either built by hand with this helper or produced by
// a discovery run pointed at the fakes. A test that needs a starting list or its own discovery
// settings puts them in place before it first calls state(), which builds the application state.
// Adoption finishes later through main-thread work, so the tests pump that work before they look
// at the list, the selection or the saved file.
DiscoveredCamera found(const std::string& name, const std::string& host, int port, bool confirmed = true,
                       std::optional<std::string> model = std::nullopt,
                       CameraProtocol protocol = CameraProtocol::panasonicAW, bool needsCredentials = false)
{
    return DiscoveredCamera(name, host, port, protocol, "test", confirmed, std::move(model), needsCredentials);
}

class CameraAdoptionTest : public CameraListTest {
protected:
    // Waits for the adoption of the list and gives how many it added.
    int adopt(std::vector<DiscoveredCamera> list)
    {
        std::optional<int> added;
        adoption().adoptConfirmed(std::move(list), [&added](int count) { added = count; });
        EXPECT_TRUE(pumpUntil([&] { return added.has_value(); }, 30s));
        // A callback that never came gives -1, so a timeout cannot pass for an adoption that added
        // nothing.
        return added.value_or(-1);
    }
    // How many cameras the backup file holds: the list as it was before the last save.
    std::size_t backupCount() const
    {
        std::ifstream file(storeFolder() / CameraStore::kBackupName);
        // Parsing throws when there is no backup, so a save must already have replaced an earlier
        // list.
        return nlohmann::json::parse(file).size();
    }
};

TEST_F(CameraAdoptionTest, ConfirmedCamerasAtNewHostsAreAddedInDeliveredOrderWithOneSave)
{
    const auto known = makeCamera("Known", "127.0.0.9");
    seed({known});
    state();
    // Only this host serves a picture, so Cam A gets the built-in video and Cam B gets none.
    fakes.servePicture("127.0.0.2");
    const int port = fakes.port();
    const std::vector<DiscoveredCamera> delivery {
        found("Cam C", "127.0.0.4", port, true, "AW-UE150"),
        found("Cam A", "127.0.0.2", port),
        found("Unconfirmed", "127.0.0.5", port, false),
        found("Cam B", "127.0.0.3", port),
        found("Cam C again", "127.0.0.4", port, true, std::nullopt, CameraProtocol::sonyCGI),
        found("Known again", "127.0.0.9", port),
    };
    EXPECT_EQ(adopt(delivery), 3);
    EXPECT_EQ(test::namesOf(cameras()), (std::vector<std::string> {"Known", "AW-UE150", "Cam A", "Cam B"}))
        << "named after the model when known; one camera for a host found under two protocols";
    // The first finding for a host wins, so the later Sony one does not change the protocol.
    EXPECT_EQ(cameraNamed("AW-UE150")->protocolKind, CameraProtocol::panasonicAW);
    EXPECT_EQ(cameraNamed("Cam A")->port, port) << "the discovered port is stored";
    EXPECT_EQ(cameraNamed("Cam A")->video, CameraVideo::builtIn());
    EXPECT_EQ(cameraNamed("Cam B")->video, CameraVideo::none());
    EXPECT_EQ(state().cameras().selectedCameraID.get(), known.id) << "an existing selection stays";
    // Saves are written off the main thread and saved() waits for them, so it has to come before
    // the backup is read.
    EXPECT_EQ(saved(), cameras());
    // One save per camera would leave three in the backup: Known and the first two additions.
    EXPECT_EQ(backupCount(), 1u) << "saved once, over the seeded list";

    EXPECT_EQ(adopt(delivery), 0) << "every host is known now";
    EXPECT_EQ(backupCount(), 1u) << "nothing saved";
}

TEST_F(CameraAdoptionTest, WithNoCameraSelectedTheFirstIsSelected)
{
    state();
    EXPECT_EQ(adopt({found("Cam A", "127.0.0.2", fakes.port()), found("Cam B", "127.0.0.3", fakes.port())}), 2);
    EXPECT_EQ(state().cameras().selectedCameraID.get(), cameras().front().id);
}

TEST_F(CameraAdoptionTest, SevenCandidatesProbeSixAtATime)
{
    state();
    // Holding must begin before the adoption, or early probes could finish and the gauge would
    // never reach six.
    fakes.hold();
    std::vector<DiscoveredCamera> delivery;
    for (const auto& host : test::addressRange("127.0.0", 2, 8))
        delivery.push_back(found("Cam " + host, host, fakes.port()));
    std::optional<int> added;
    adoption().adoptConfirmed(delivery, [&added](int count) { added = count; });
    ASSERT_TRUE(test::waitFor([&] { return fakes.gauge().current() == 6; }, 20s));
    // The six hold their connections; the seventh waits for one of them to end.
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(fakes.gauge().highest(), 6);
    // The fake logs a request before holding it, so an empty log shows that the seventh probe has
    // not even asked.
    EXPECT_TRUE(fakes.requestsAt("127.0.0.8").empty());

    fakes.releaseOne();
    ASSERT_TRUE(pumpUntil([&] { return !fakes.requestsAt("127.0.0.8").empty(); }));
    // A released request leaves the gauge before it is answered, so the seventh takes a freed
    // place and the peak stays at six.
    EXPECT_EQ(fakes.gauge().highest(), 6);
    fakes.release();
    ASSERT_TRUE(pumpUntil([&] { return added.has_value(); }));
    // No host serves a picture here, yet all seven are added: a failed picture probe does not keep
    // a camera out.
    EXPECT_EQ(*added, 7);
}

TEST_F(CameraAdoptionTest, ADiscoveryRunPublishesWhatItFindsAndAdoptsIt)
{
    test::MDNSLoopback mdns;
    test::RefusingPort refusing;
    auto& discovery = environment.environment().cameraDiscovery;
    discovery.subnetPrefixes = [] { return std::vector<std::string> {"127.0.0"}; };
    discovery.ports.http = fakes.port();
    discovery.ports.viscaTCP = refusing.port();
    // With the other ports refusing, the fakes can be reached only over HTTP.
    discovery.ports.reachability.fill(refusing.port());
    discovery.mdns = mdns.endpoint();
    for (const auto& host : {"127.0.0.2", "127.0.0.3"}) {
        // The farm listens on eight addresses, but only the two given a model answer the identity
        // request with one, hence the counts of two below.
        fakes.identify(host, "AW-HE40");
        fakes.servePicture(host);
    }
    const auto earlier = found("Earlier run", "10.0.0.1", 80);
    state().cameras().discovered.set({earlier});

    adoption().startDiscovery();
    EXPECT_TRUE(state().cameras().isDiscovering.get());
    EXPECT_EQ(state().cameras().discovered.get(), std::vector<DiscoveredCamera> {earlier}) << "kept until the first delivery";
    ASSERT_TRUE(pumpUntil([&] { return state().cameras().autoAddedCount.get() == 2; }, 30s));
    EXPECT_EQ(state().cameras().discovered.get().size(), 2u);
    EXPECT_EQ(cameras().size(), 2u);
    EXPECT_EQ(cameras().front().video, CameraVideo::builtIn());

    adoption().startDiscovery();
    EXPECT_EQ(state().cameras().autoAddedCount.get(), 2) << "a running discovery is not started again";
    adoption().stopDiscovery();
    EXPECT_FALSE(state().cameras().isDiscovering.get());
    // The flag drops at once while the run may still be winding down. Waiting also lets it end
    // before mdns and refusing, which are locals, are destroyed.
    ASSERT_TRUE(test::waitFor([&] { return !state().discovery().isRunning(); }, 10s));
    EXPECT_EQ(state().cameras().discovered.get().size(), 2u) << "what was found stays";
}

TEST_F(CameraAdoptionTest, AddingAFoundCameraSelectsItAndOpensItsSignInWhenItNeedsOne)
{
    const auto known = makeCamera("Known", "127.0.0.9");
    seed({known});
    const auto generation = state().cameras().changeGeneration();
    adoption().add(found("Known again", "127.0.0.9", fakes.port()));
    EXPECT_EQ(state().cameras().changeGeneration(), generation) << "a known host adds nothing";

    adoption().add(found("Sony camera", "127.0.0.5", fakes.port(), true, "SRG-X400", CameraProtocol::sonyCGI, true));
    ASSERT_TRUE(pumpUntil([&] { return cameras().size() == 2; }));
    // This refers into the live list, so nothing below may change that list.
    const Camera& added = cameras().back();
    EXPECT_EQ(added.name, "Sony camera") << "named as found, not after the model";
    EXPECT_EQ(added.protocolKind, CameraProtocol::sonyCGI);
    EXPECT_EQ(added.video, CameraVideo::none());
    EXPECT_EQ(state().cameras().selectedCameraID.get(), added.id);
    EXPECT_EQ(state().cameras().credentialPrompt.get(), added);
    EXPECT_EQ(saved(), cameras());
}

} // namespace
} // namespace palomir
