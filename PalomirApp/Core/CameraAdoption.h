#pragma once

#include "Camera/DiscoveredCamera.h"
#include "Support/SerialExecutor.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace palomir {

class AppState;

// Discovery runs and what they find: every delivery is published for the discovery sheet and its
// confirmed cameras at new hosts are adopted into the list, each with the picture its probe finds
// (at most six probes of one delivery at a time); the operator may add one found camera by hand.
//
// Main thread only. The discovery's start and stop wait for its executor, so they run on this
// area's serial executor, in call order; deliveries come back to the main thread.
class CameraAdoption {
public:
    static constexpr std::size_t kMaxConcurrentProbes = 6;

    explicit CameraAdoption(AppState& state);
    // Waits for a discovery start or stop already queued.
    ~CameraAdoption();
    CameraAdoption(const CameraAdoption&) = delete;
    CameraAdoption& operator=(const CameraAdoption&) = delete;

    // Starts a run unless one is active; the last run's list stays until the first delivery.
    void startDiscovery();
    // Ends the run; what was found stays.
    void stopDiscovery();
    // Adds that camera, selected, unless its host is known; opens its sign-in when it needs one.
    void add(const DiscoveredCamera& camera);
    // Adds the confirmed cameras at hosts the list does not have and saves once; `done` gets how
    // many were added (at once when there is no candidate).
    void adoptConfirmed(std::vector<DiscoveredCamera> found, std::function<void(int added)> done);

private:
    struct Run;

    void deliver(const std::vector<DiscoveredCamera>& found);
    void startProbe(const std::shared_ptr<Run>& run, const DiscoveredCamera& candidate,
                    std::function<void()> finished);
    void finishAdoption(const std::shared_ptr<Run>& run);

    AppState& state_;
    // Last: destroyed first, so a queued start or stop finishes while the discovery is still there.
    SerialExecutor discoveryCalls_ {"camera-discovery-calls"};
};

} // namespace palomir
