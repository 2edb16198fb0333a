#pragma once

#include "Camera/Camera.h"
#include "Core/PictureSource.h"
#include "Core/PictureSourceProbe.h"
#include "Media/CameraUserPart.h"
#include "Scheduling/DebouncedSave.h"
#include "Scheduling/LatestSave.h"
#include "Scheduling/ScheduledWork.h"
#include "Support/SerialExecutor.h"
#include "Support/UUID.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace palomir {

class AppState;

// The camera list's upkeep: adding, editing, removing and reordering cameras, saving the list at
// once or 0.5 s after the last edit, finding a camera's picture again when its address or sign-in
// changes, falling back from a failing RTSP picture, and the repairs of stored records (stale ports
// and empty RTSP addresses at start-up, placeholder NDI hosts each time the Settings page shows).
//
// Main thread only. Network work runs on the blocking-I/O pool and its result is applied only to
// the camera found again by id with the address the work was based on; calls into the control
// centre and the credential store run on this area's own serial executor, in call order, so a
// later session refresh never lands before an earlier one.
class CameraListUpkeep {
public:
    static constexpr std::chrono::milliseconds kPersistDelay {500};
    static constexpr std::chrono::milliseconds kReprobeDelay {600};
    static constexpr std::chrono::milliseconds kNDIRepairDelay {3000};

    // The application uses the RTSP client's own play check; tests put in their own.
    CameraListUpkeep(AppState& state, CameraRTSPProbe::Probe playCheck);
    // Waits for the control-centre and credential calls already queued.
    ~CameraListUpkeep();
    CameraListUpkeep(const CameraListUpkeep&) = delete;
    CameraListUpkeep& operator=(const CameraListUpkeep&) = delete;

    // Appends a blank camera, selects it and saves at once.
    void addCamera();
    // Replaces the camera with the same id: saves later, drops its feed and looks for its picture
    // again when its address changed, and refreshes its control session. An unknown id does nothing.
    void update(const Camera& camera);
    // Removes the camera and its sign-in, preset pictures, feed and session; saves at once.
    void remove(const Camera& camera);
    // Moves one camera; saves nothing (the drop handler calls persist()).
    void moveCamera(int from, int to);
    // Saves now, withdrawing a save waiting for its delay; a failure shows the store's sentence in
    // the error alert and keeps the list.
    void persist();
    // Saves kPersistDelay after the last call.
    void schedulePersist();

    // For a camera without a picture: looks for one with the sign-in just entered.
    void reprobeVideoAfterCredentials(const Camera& camera, const std::string& username, const std::string& password);
    // The camera's RTSP picture failed: its own HTTP picture, else it is marked without signal. A
    // camera whose RTSP picture the operator chose is only marked: switching it back would undo the
    // choice, before its address could even be typed.
    void reportRTSPFailure(const Camera& camera);
    // Whether the operator, in the camera editor, chose the camera's RTSP picture (true) or another
    // one (false). Not saved: it lasts until the camera is removed or the application quits.
    void setRTSPChosen(const UUID& id, bool chosen);

    void healStaleCameraPorts();
    void healEmptyRTSPStreamURLs();
    void repairBrokenNDIControlAddresses();

    const PictureSourceProbe& pictureSourceProbe() const { return probe_; }
    // A re-probe of the camera is waiting or running (its entry stays after a dropped result).
    bool hasReprobe(const UUID& id) const { return videoProbeTasks_.count(id) != 0; }
    bool hasPendingPersist() const { return persistTask_.isPending(); }
    // Start-up: sign-ins an earlier version kept in the addresses of the list just read go to the
    // keyring, then the list is saved as its only version, so no backup keeps a password. Both off
    // the main thread, the keyring first, so this save never drops a password not yet kept.
    void keepSignInsFromAddresses(std::vector<CameraUserPart::Taken> taken);
    // Waits until every list saved so far is in the file. Blocks: never on the main thread of a show.
    void waitForSaves() { listSave_.flush(); }

private:
    // One re-probe: the wait and the flag a newer edit of the same camera raises.
    struct Reprobe {
        ScheduledWork wait;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    using Target = PictureSourceProbe::Target;

    static Target targetOf(const Camera& camera);
    std::optional<Camera> cameraWithID(const UUID& id) const;
    // Writes the camera over the element with its id (one assignment); false when it is gone.
    bool replace(const Camera& camera);
    // The store's write of the list, off the main thread; a failure shows its sentence in the error
    // alert.
    void saveList();

    void startReprobe(const Camera& camera);
    void reprobeAfterWait(const UUID& id, const Target& target, const std::shared_ptr<std::atomic<bool>>& cancelled);
    void applyReprobe(const UUID& id, const Target& target, const std::shared_ptr<std::atomic<bool>>& cancelled,
                      const PictureSource& result);
    void refreshSession(const Camera& camera);

    void healNextRTSPCandidate(std::shared_ptr<std::vector<Camera>> snapshot, std::size_t index);
    void healRTSPCandidate(std::shared_ptr<std::vector<Camera>> snapshot, std::size_t index,
                           std::optional<RTSPCredentials> credentials);
    void fillRTSPAddress(const Camera& candidate, const std::string& address);
    void repairNDIAddresses();

    AppState& state_;
    PictureSourceProbe probe_;
    DebouncedSave persistTask_;
    std::map<UUID, Reprobe> videoProbeTasks_;
    // One entry per listed camera at most: remove() drops it.
    std::set<UUID> rtspChosen_;
    LatestSave listSave_;
    // Last: destroyed first, so queued calls finish while everything they use is still there.
    SerialExecutor serviceCalls_ {"camera-list"};
};

} // namespace palomir
