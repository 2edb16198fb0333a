#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraStore.h"
#include "Core/AppState.h"
#include "Core/CameraAdoption.h"
#include "Core/CameraListUpkeep.h"
#include "RedirectingPlayCheck.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/DiscoveryFakes.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace palomir::test {

// Cameras on 127.0.0.2 … 127.0.0.9, one port: each request is logged by host; the built-in picture
// (the Panasonic snapshot or the Sony still) is served at the hosts told to, and the Panasonic
// identity at the hosts given a model; while held, picture requests wait for a release and the
// gauge counts them.
class FakeCameras {
public:
    static constexpr const char* kFirst = "127.0.0.2";

    FakeCameras()
        : farm_(addressRange("127.0.0", 2, 9), [this](const LoopbackHTTPServer::Request& request) { return answer(request); })
    {
    }
    ~FakeCameras() { release(); }

    int port() const { return farm_.port(); }

    void servePicture(const std::string& host)
    {
        std::lock_guard guard(lock_);
        picturing_.insert(host);
    }
    void identify(const std::string& host, const std::string& model)
    {
        std::lock_guard guard(lock_);
        models_[host] = model;
    }
    void hold()
    {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock_);
            holding_ = false;
        }
        released_.notify_all();
    }
    // Lets one held request through.
    void releaseOne()
    {
        {
            std::lock_guard guard(lock_);
            ++permits_;
        }
        released_.notify_all();
    }
    // The targets asked of one host, in order.
    std::vector<std::string> requestsAt(const std::string& host) const
    {
        std::lock_guard guard(lock_);
        auto found = requests_.find(host);
        return found == requests_.end() ? std::vector<std::string> {} : found->second;
    }
    std::size_t hostsAsked() const
    {
        std::lock_guard guard(lock_);
        return requests_.size();
    }
    ConcurrencyGauge& gauge() { return gauge_; }

private:
    std::string answer(const LoopbackHTTPServer::Request& request)
    {
        const bool picture = request.target == kAWSnapshot || request.target == "/oneshotimage1";
        std::unique_lock lock(lock_);
        requests_[hostOf(request)].push_back(request.target);
        if (picture && holding_) {
            lock.unlock();
            gauge_.enter();
            lock.lock();
            released_.wait(lock, [this] { return !holding_ || permits_ > 0; });
            if (holding_)
                --permits_;
            lock.unlock();
            gauge_.leave();
            lock.lock();
        }
        if (request.target == kAWIdentity && models_.count(hostOf(request)))
            return reply("200 OK", "OID:" + models_.at(hostOf(request)));
        if (!picture)
            return reply("200 OK", "ok");
        return picturing_.count(hostOf(request)) ? reply("200 OK", jpegBody()) : reply("404 Not Found");
    }

    mutable std::mutex lock_;
    std::condition_variable released_;
    bool holding_ = false;
    int permits_ = 0;
    std::map<std::string, std::string> models_;
    std::set<std::string> picturing_;
    std::map<std::string, std::vector<std::string>> requests_;
    ConcurrencyGauge gauge_;
    CameraFarm farm_; // last: its threads call answer()
};

inline Camera makeCamera(const std::string& name, const std::string& host,
                         CameraProtocol protocol = CameraProtocol::panasonicAW, std::optional<std::int64_t> port = {},
                         CameraVideo video = CameraVideo::builtIn())
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = host;
    camera.protocolKind = protocol;
    camera.port = port;
    camera.video = std::move(video);
    return camera;
}

inline std::vector<std::string> namesOf(const std::vector<Camera>& cameras)
{
    std::vector<std::string> names;
    for (const auto& camera : cameras)
        names.push_back(camera.name);
    return names;
}

// The application state built on fakes: the RTSP play check redirected (to the GStreamer camera
// when a test gives one), the camera list seeded on disk before the state is built, virtual time.
class CameraListTest : public ::testing::Test {
protected:
    CameraListTest() { environment.environment().rtspPlayCheck = playCheck.probe(); }

    // Written where the state's store reads it; call before state().
    void seed(const std::vector<Camera>& cameras) { CameraStore(storeFolder()).save(cameras); }
    std::filesystem::path storeFolder() const { return environment.home() / "data/Palomir"; }
    // What the file holds once the saves asked so far are written (off the main thread).
    std::vector<Camera> saved()
    {
        if (environment.hasState())
            upkeep().waitForSaves();
        return CameraStore(storeFolder()).load();
    }

    AppState& state() { return environment.state(); }
    CameraListUpkeep& upkeep() { return state().cameraListUpkeep(); }
    CameraAdoption& adoption() { return state().cameraAdoption(); }
    const std::vector<Camera>& cameras() { return state().cameras().cameras.get(); }
    std::optional<Camera> cameraNamed(const std::string& name)
    {
        for (const auto& camera : cameras())
            if (camera.name == name)
                return camera;
        return std::nullopt;
    }
    // The GStreamer camera behind the play check; skips the test when it cannot run here.
    bool startRTSPCamera()
    {
        rtspCamera = std::make_unique<GStreamerCamera>();
        if (!rtspCamera->failure().empty())
            return false;
        playCheck.useCamera(rtspCamera.get());
        return true;
    }
    void advance(std::chrono::nanoseconds span) { environment.manualScheduler().advance(span); }
    // Queued main-thread work runs until the condition holds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return test::pumpUntil(done, limit);
    }

    // The peers outlive the state, whose pool work may still be asking them.
    FakeCameras fakes;
    RedirectingPlayCheck playCheck;
    std::unique_ptr<GStreamerCamera> rtspCamera;
    TestAppEnvironment environment;
};

} // namespace palomir::test
