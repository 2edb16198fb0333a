#pragma once

#include "Engines/Controllers/ControllerEvent.h"
#include "Panels/Controllers/ControllerAction.h"
#include "Panels/Controllers/ControllerMapping.h"
#include "Scheduling/DebouncedSave.h"
#include "Support/UUID.h"

#include <QObject>

#include <chrono>
#include <set>
#include <string>

namespace palomir {

class AppState;

// Game controllers and the keyboard on the drive road: every controller event becomes a drive,
// a preset, a selection change, a lens command or a stop, told in one line the pages show; the
// mapping and the keyboard's speeds are kept and saved after a burst of changes settles; the
// keyboard drives only while a window asks for it and a camera is selected. Its start-up step also
// restores the panel, ATEM panel and Stream Deck switches. Main thread only.
class ControllerActions {
public:
    // A change of the mapping or a keyboard value is saved this long after the last one.
    static constexpr std::chrono::milliseconds kSaveDelay {300};
    // Panel services stored as on start this long after start-up.
    static constexpr std::chrono::milliseconds kPanelStartDelay {800};

    static constexpr const char* kMappingKey = "controllerMapping";
    static constexpr const char* kPanTiltSpeedKey = "keyboardPanTiltSpeed";
    static constexpr const char* kZoomSpeedKey = "keyboardZoomSpeed";
    static constexpr const char* kRampKey = "keyboardRamp";

    // The window sources that ask for keyboard driving.
    static constexpr const char* kMainWindowSource = "main";
    static constexpr const char* kControlWindowSource = "controlWindow";

    // `state` must outlive the actions.
    explicit ControllerActions(AppState& state);
    // Unhooks the controller hub and the keyboard driver, which outlive this object.
    ~ControllerActions();
    ControllerActions(const ControllerActions&) = delete;
    ControllerActions& operator=(const ControllerActions&) = delete;

    // Start-up: the stored mapping (merged with the standard one) to the hub, events to handle(),
    // the hub started.
    void startControllers();
    // Start-up: the keyboard values restored and the driver wired and started, then the panel, ATEM
    // panel and Stream Deck switches restored; stored panels start after kPanelStartDelay, a stored
    // Stream Deck link at once.
    void startKeyboard();

    void handle(const ControllerEvent& event);
    void perform(const ControllerAction& action);
    // The next (+1) or previous (-1) camera in list order, wrapping.
    void step(int by);
    // Always carried out, also for the selected camera: every camera stops, the lens flags stay.
    void switchSelection(const UUID& id);

    void loadControllerMapping();
    // To the hub, and saved kSaveDelay later.
    void setControllerMapping(ControllerMapping mapping);
    void saveControllerMapping();

    void setKeyboardPanTiltSpeed(double speed);
    void setKeyboardZoomSpeed(double speed);
    // 0 or less: no ramp, and the driver settles at once.
    void setKeyboardRamp(double seconds);
    void saveKeyboardSpeeds();

    // A window asks for (or gives up) keyboard driving under its source name.
    void setKeyboardDriving(bool on, const std::string& source);
    // Some window asks for keyboard driving now.
    bool keyboardDrivingAsked() const { return !keyboardDrivingSources_.empty(); }

    // The orderly shut-down: a save still waiting for its delay is made now.
    void savePendingSettings();

private:
    void copyKeyboardValuesToDriver();
    void restorePanelSwitches();
    void restoreStreamDeckSwitch();
    void setLastAction(std::string line);

    AppState& state_;
    DebouncedSave mappingSave_;
    DebouncedSave keyboardSave_;
    std::set<std::string> keyboardDrivingSources_;
    // The context of the delayed panel start: dropped with this object.
    QObject context_;
};

} // namespace palomir
