#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCommand.h"
#include "Camera/PTZAxis.h"
#include "Core/AxisDrive.h"
#include "Core/CameraDriveQueue.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Scheduling/ScheduledWork.h"
#include "Support/UUID.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

class AppState;
class CameraSession;

// Camera selection, driving and presets: the road from an operator's or a control surface's
// camera request to the camera control centre. Every request acts on the selected camera only;
// selecting another camera stops every camera first. Main thread only; no operation blocks.
//
// Camera I/O never runs on the main thread: drive requests and stops of all movement take the one
// drive queue in call order; recall, store and send run on the blocking pool and post their
// outcome back; the waits of a store and the note's life go through the scheduler.
class CameraDriving : public AxisDrive {
public:
    // A preset note stays this long after it was last set.
    static constexpr std::chrono::milliseconds kPresetNoteLife {4000};
    // After a store, the camera is given this long to settle before its picture is taken.
    static constexpr std::chrono::milliseconds kSnapshotDelay {250};
    // Without a snapshot, the camera's network feed is looked at this many times, this far apart.
    static constexpr int kFeedLooks = 8;
    static constexpr std::chrono::milliseconds kFeedLookInterval {100};

    // `state` must outlive the driving; its services are used from construction on.
    explicit CameraDriving(AppState& state);
    ~CameraDriving() override;
    CameraDriving(const CameraDriving&) = delete;
    CameraDriving& operator=(const CameraDriving&) = delete;

    // The first camera in the list with the selected id; none when nothing is selected or the id
    // is no longer in the list.
    std::optional<Camera> selectedCamera() const;
    // Position counted from 1 in the camera list.
    std::optional<int> cameraNumber(const UUID& id) const;
    bool canDrive(const Camera& camera) const;

    // Selects a camera (none clears the selection). Selecting another camera stops every camera,
    // tells the panel drive target, and turns auto focus and auto iris on.
    void select(std::optional<UUID> id);

    // A signed speed, -1…1, for one axis (or pan and tilt together) of the selected camera.
    void drive(PTZAxis axis, double value) override;
    void drivePanTilt(double pan, double tilt) override;
    void recallPreset(int preset);
    // Stores the position with a thumbnail, then shows a note of the outcome.
    void storePreset(int preset);
    void send(CameraCommand command);
    // Lets go of every held keyboard key, then stops every camera. Every stop of all movement uses it.
    void stopAllMovement();

    // Lens automation as the operator sets it: a change is sent to the selected camera and told to
    // the AW panel listener.
    void setAutoFocus(bool on);
    void setAutoIris(bool on);

    // The operator's name of the preset, else its number.
    std::string presetName(const std::optional<UUID>& camera, int preset) const;
    // Stores the name (or removes it, see PresetNames::stored) and persists the names.
    void setPresetName(std::string_view name, const std::optional<UUID>& camera, int preset);
    // Start-up: the persisted names replace the current ones when they decode.
    void loadPresetNames();

    // The latest picture of the camera's network feed; empty when it has no open feed or no picture yet.
    PixelBufferRef feedFrame(const UUID& id) const;
    // Drops the camera's network feed: its views' registrations stop being current, so they retain
    // again and the feed reopens with the camera's new address or sign-in.
    void forgetFeed(const UUID& id);
    // After new credentials were entered.
    void reloadFeed(const Camera& camera);

    // A preset number as a panel or a stored mapping gives it: one beyond an int reaches the camera
    // as out of range, never wrapped into a valid number.
    static int presetNumber(std::int64_t number);

    // The one road drive and stop requests take; every drive and stop path goes through it.
    CameraDriveQueue& driveQueue() { return driveQueue_; }

private:
    using SessionCall = std::function<void(CameraSession&)>;
    // The camera record the call was made for, and the failure's sentence (none: it succeeded).
    using Outcome = std::function<void(const Camera&, const std::optional<std::string>&)>;

    // Runs `call` on the selected camera's session on the blocking pool, with the camera record
    // taken now; `outcome` follows on the main thread. Failures of calls without one are dropped.
    void onSelectedSession(
        SessionCall call, Outcome outcome = [](const Camera&, const std::optional<std::string>&) {});
    void setPresetNote(std::string note);
    void persistPresetNames();
    void pushLensAutomationToPanel();
    void takeThumbnail(const Camera& camera, int preset);
    void lookAtFeed(const Camera& camera, int preset, int looksLeft);
    void noteStored(const Camera& camera, int preset);

    AppState& state_;
    CameraDriveQueue driveQueue_;
    ScheduledWork presetNoteExpiry_;
    // The context of queued results and scheduled waits: they are dropped with this object.
    QObject context_;
};

} // namespace palomir
