#pragma once

#include "Camera/PTZAxis.h"
#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <set>

namespace palomir {

// Drives the selected camera from the keyboard: W, A, S and D pan and tilt, Shift zooms in and
// Space zooms out. It keeps the drive keys held, turns them into a target speed per axis (pan,
// tilt, zoom), eases each axis towards its target on a 60 Hz exponential ramp and hands every
// changed value to `onAxis`. It never reads window-system events itself: the application's key
// filter (UI/Shell) feeds it key records while it is started, so it runs headless in tests.
// Main thread only.
class KeyboardDriver : public QObject {
    Q_OBJECT

public:
    enum class Key { w, a, s, d, shift, space };
    static constexpr std::array<Key, 6> allKeys {Key::w, Key::a, Key::s, Key::d, Key::shift, Key::space};

    // One press or release of a drive key other than Shift, as the key filter saw it.
    struct KeyRecord {
        Key key = Key::w;
        bool isPress = true;
        bool isAutoRepeat = false;
        // Text is being typed: the focus is on a text field or editor.
        bool textFieldFocused = false;
    };

    static constexpr std::chrono::nanoseconds kTickInterval {std::chrono::nanoseconds(std::chrono::seconds(1)) / 60};
    // A late tick moves an axis no further than this would, so a stalled main thread never jerks a camera.
    static constexpr double kLongestStepSeconds = 0.25;
    // An axis this close to its target snaps onto it.
    static constexpr double kSnapDistance = 0.005;
    static constexpr double kShortestTimeConstant = 0.001;

    // `scheduler` gives the ramp its timer and clock and must outlive the driver.
    explicit KeyboardDriver(MainThreadScheduler& scheduler, QObject* parent = nullptr);

    const std::set<Key>& held() const { return held_; }

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled) { isEnabled_ = enabled; }
    double panTiltSpeed() const { return panTiltSpeed_; }
    void setPanTiltSpeed(double speed) { panTiltSpeed_ = speed; }
    double zoomSpeed() const { return zoomSpeed_; }
    void setZoomSpeed(double speed) { zoomSpeed_ = speed; }
    // 0 or less means no ramp; whoever sets it so calls settle().
    double rampSeconds() const { return rampSeconds_; }
    void setRampSeconds(double seconds) { rampSeconds_ = seconds; }

    // Receives every axis value that changes, synchronously. Without it the values are still tracked.
    std::function<void(PTZAxis, double)> onAxis;

    // Begins taking keys from the key filter (started() tells it to install itself). A second
    // call while started does nothing.
    void start();
    // releaseAll(), then stops taking keys (stopped() tells the key filter to remove itself).
    void stop();
    bool isStarted() const { return isStarted_; }

    // Whether a press of a drive key would be taken now.
    bool takesPresses(bool textFieldFocused) const { return isEnabled_ && !textFieldFocused; }
    // Answers whether the key was taken: a taken event is swallowed by the key filter.
    bool handleKey(const KeyRecord& record);
    // The Shift key went down or up.
    void handleShift(bool shiftDown, bool textFieldFocused);

    // Lets go of every held key and brings every axis to 0 at once, without a ramp.
    void releaseAll();
    // Stops the ramp and jumps every axis straight to its target.
    void settle();

signals:
    // `held` changed.
    void changed();
    void started();
    void stopped();

private:
    bool handleKeyDown(const KeyRecord& record);
    bool handleKeyUp(const KeyRecord& record);
    void setHeld(Key key, bool held);
    void publish();
    void startRamp();
    void tick();
    void send(PTZAxis axis, double value);
    double target(PTZAxis axis) const;
    double current(PTZAxis axis) const;

    MainThreadScheduler& scheduler_;
    std::set<Key> held_;
    bool isEnabled_ = false;
    double panTiltSpeed_ = 0.5;
    double zoomSpeed_ = 0.35;
    double rampSeconds_ = 0.35;
    bool isStarted_ = false;
    std::map<PTZAxis, double> lastSent_;
    std::map<PTZAxis, double> target_;
    std::map<PTZAxis, double> current_;
    ScheduledWork rampTimer_;
    bool rampRunning_ = false;
    MainThreadScheduler::Instant lastTick_ {};
};

} // namespace palomir
