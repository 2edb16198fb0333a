/*
 * Runs camera discovery and turns its deliveries into entries of the camera list. A delivery
 * reaches the main thread, is published as it stands and, if it holds candidates, starts a Run,
 * which probes them, counts the results down and adds the cameras together when the count reaches
 * zero. Adding one camera by hand uses the same probe without a Run. The list can change while a
 * probe is out, so both ways check for known hosts again before they add anything.
 */
#include "Core/CameraAdoption.h"

#include "Camera/CameraDiscovery.h"
#include "Core/AppState.h"
#include "Core/CameraListRules.h"
#include "Core/CameraListUpkeep.h"
#include "Scheduling/BackgroundWork.h"
#include "Scheduling/CountingQueue.h"

#include <QPointer>

#include <map>

namespace palomir {

// One adoption: its candidates in delivered order, the picture found for each host, and the queue
// that keeps six probes running at most.
struct CameraAdoption::Run {
    std::vector<DiscoveredCamera> candidates;
    // Keyed by host; a candidate without an entry is given the built-in picture.
    std::map<std::string, PictureSource> pictures;
    // Candidates still to be settled, by a probe result or by the queue's refusal. The step that
    // brings it to zero calls finishAdoption.
    std::size_t outstanding = 0;
    std::function<void(int)> done;
    CountingQueue probes {kMaxConcurrentProbes};
};

CameraAdoption::CameraAdoption(AppState& state) : state_(state) {}

CameraAdoption::~CameraAdoption() = default;

void CameraAdoption::startDiscovery()
{
    auto& cameras = state_.cameras();
    if (cameras.isDiscovering.get())
        return;
    // Set now and not once the queued start has run, so a second call in between returns above.
    cameras.isDiscovering.set(true);
    cameras.autoAddedCount.set(0);
    discoveryCalls_.post([&discovery = state_.discovery(), state = QPointer<AppState>(&state_)] {
        // The callback reaches this object through a guarded pointer to the state, so a delivery
        // that arrives after the state is gone does not touch it.
        discovery.start([state](const std::vector<DiscoveredCamera>& found) {
            BackgroundWork::postToMainThread(state, [state, found] { state->cameraAdoption().deliver(found); });
        });
    });
}

void CameraAdoption::stopDiscovery()
{
    state_.cameras().isDiscovering.set(false);
    discoveryCalls_.post([&discovery = state_.discovery()] { discovery.stop(); });
}

void CameraAdoption::deliver(const std::vector<DiscoveredCamera>& found)
{
    state_.cameras().discovered.set(found);
    // Deliveries may overlap, each with its own run, so the count is added to and not replaced: 2
    // from one run and 3 from the next make 5.
    adoptConfirmed(found, [state = QPointer<AppState>(&state_)](int added) {
        if (state)
            state->cameras().autoAddedCount.set(state->cameras().autoAddedCount.get() + added);
    });
}

void CameraAdoption::add(const DiscoveredCamera& camera)
{
    if (CameraListRules::hostKnown(state_.cameras().cameras.get(), camera.host()))
        return;
    state_.cameraListUpkeep().pictureSourceProbe().run(
        &state_, {camera.host(), camera.port(), camera.suggestedProtocol()}, std::nullopt,
        [this, camera](PictureSource picture) {
            auto cameras = state_.cameras().cameras.get();
            // Checked a second time because a delivery may have adopted this host while the probe
            // ran.
            if (CameraListRules::hostKnown(cameras, camera.host()))
                return;
            cameras.push_back(CameraListRules::addedCamera(camera, picture));
            // Copied out before the list is moved from, as the selection and the sign-in prompt
            // still need the camera.
            const Camera added = cameras.back();
            state_.setCameras(std::move(cameras));
            state_.setSelectedCameraID(added.id);
            state_.cameraListUpkeep().persist();
            if (camera.needsCredentials())
                state_.cameras().credentialPrompt.set(added);
        });
}

void CameraAdoption::adoptConfirmed(std::vector<DiscoveredCamera> found, std::function<void(int added)> done)
{
    auto candidates = CameraListRules::adoptionCandidates(found, state_.cameras().cameras.get());
    if (candidates.empty()) {
        done(0);
        return;
    }
    auto run = std::make_shared<Run>();
    run->candidates = std::move(candidates);
    // Set to the full number before anything is queued, so a probe that ends early cannot bring
    // the count to zero while others are still to be added.
    run->outstanding = run->candidates.size();
    run->done = std::move(done);
    for (const auto& candidate : run->candidates) {
        // Waiting work holds the run weakly: the probes running hold it, and with the state gone
        // their results never come back, so nothing keeps a run alive in a cycle.
        const bool queued = run->probes.add([this, weak = std::weak_ptr<Run>(run), candidate](CountingQueue::Finished finished) {
            if (auto alive = weak.lock())
                startProbe(alive, candidate, std::move(finished));
        });
        // A candidate the queue cannot take keeps no picture result: it is adopted with the
        // built-in picture.
        if (!queued && --run->outstanding == 0)
            finishAdoption(run);
    }
}

// The NDI answer is taken on the main thread as the probe starts; the rest runs on the pool.
void CameraAdoption::startProbe(const std::shared_ptr<Run>& run, const DiscoveredCamera& candidate,
                                std::function<void()> finished)
{
    // Each path below uses this at most once, which keeps the countdown to one step per candidate.
    // Holding run here keeps it alive until the result is in.
    auto record = [this, run, host = candidate.host(), finished = std::move(finished)](PictureSource picture) {
        run->pictures[host] = std::move(picture);
        finished();
        if (--run->outstanding == 0)
            finishAdoption(run);
    };
    const auto& probe = state_.cameraListUpkeep().pictureSourceProbe();
    // An NDI answer settles the picture at once, without a background job.
    if (auto ndi = probe.ndiStep(candidate.host())) {
        record(std::move(*ndi));
        return;
    }
    // The play check and target are captured on the main thread, so the worker does not go through
    // state_.
    BackgroundWork::run(
        &state_,
        [playCheck = probe.playCheck(),
         target = PictureSourceProbe::Target {candidate.host(), candidate.port(), candidate.suggestedProtocol()}] {
            return PictureSourceProbe::networkHalf(playCheck, target, std::nullopt);
        },
        std::move(record));
}

void CameraAdoption::finishAdoption(const std::shared_ptr<Run>& run)
{
    auto cameras = state_.cameras().cameras.get();
    int added = 0;
    for (const auto& candidate : run->candidates) {
        // Tested against the growing copy, so two candidates with the same host in one delivery
        // add only one camera.
        if (CameraListRules::hostKnown(cameras, candidate.host()))
            continue;
        const auto picture = run->pictures.find(candidate.host());
        cameras.push_back(CameraListRules::adoptedCamera(
            candidate, picture == run->pictures.end() ? PictureSource {CameraVideo::builtIn(), std::nullopt} : picture->second));
        state_.setCameras(cameras);
        ++added;
    }
    if (added > 0) {
        // An existing selection is kept. Otherwise the front of the whole list is selected, which
        // need not be a camera added here.
        if (!state_.cameras().selectedCameraID.get())
            state_.setSelectedCameraID(cameras.front().id);
        state_.cameraListUpkeep().persist();
    }
    // Called with 0 as well, when other additions took all the hosts in the meantime.
    run->done(added);
}

} // namespace palomir
