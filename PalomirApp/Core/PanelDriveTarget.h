#pragma once

#include "Camera/Camera.h"
#include "Panels/PanelCameraCommand.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Support/UUID.h"

#include <mutex>
#include <optional>
#include <vector>

namespace palomir {

// Decides, for each command a VISCA panel sends, which camera it drives and whether the panel has
// just chosen a camera the application must select. The first command with a camera number the
// panel did not use just before selects that camera; further commands with the same number drive
// whatever camera is selected then, so a camera the operator picks on screen keeps being driven
// until the panel moves to another number. Panel number n is the n-th camera of the roster,
// counting from 1.
//
// resolve() runs on background tasks while the roster and selection change on the main thread:
// one mutex guards every field and each operation holds it for its whole body, calling nothing
// out. Events are copies the caller uses without a lock.
//
// There is no "manual override" flag: a manual selection is noteManualSelection() and a carried-out
// panel choice confirmPanelSelection(), and nothing would read such a flag.
class PanelDriveTarget {
public:
    struct Event {
        // The camera on which to carry out `command`; none drives nothing.
        std::optional<Camera> camera;
        // The panel chose this camera: the application selects it. None leaves the selection alone.
        std::optional<UUID> selectionID;
        // An addressed command's inner command, Stop for a camera selection, else the command itself.
        PanelCameraCommand::Case command;
        bool operator==(const Event&) const = default;
    };

    PanelDriveTarget() = default;
    PanelDriveTarget(const PanelDriveTarget&) = delete;
    PanelDriveTarget& operator=(const PanelDriveTarget&) = delete;

    // The application's roster and selection: the target keeps its own selection while that camera
    // is still in the roster, else takes `selectedID`.
    void sync(std::vector<Camera> cameras, std::optional<UUID> selectedID);
    // The application selected a camera by another road than the panel's choice. The panel's last
    // number is kept, so its next command with that number drives the operator's camera.
    void noteManualSelection(std::vector<Camera> cameras, std::optional<UUID> selectedID);
    // The application carried out the panel's choice of this camera.
    void confirmPanelSelection(UUID id);
    // From any thread, once per panel command.
    Event resolve(const ViscaPanelListener::Command& command);

    std::optional<UUID> selectedID() const;

private:
    Event resolveAddressed(const ViscaPanelListener::Addressed& addressed);
    Event selectByNumber(int number, PanelCameraCommand::Case command);
    const Camera* cameraNumbered(int number) const;
    const Camera* cameraWithID(const std::optional<UUID>& id) const;

    mutable std::mutex lock_;
    std::vector<Camera> cameras_;
    std::optional<UUID> selectedID_;
    std::optional<int> lastPanelAddress_;
};

} // namespace palomir
