#pragma once

#include "Engines/Controllers/ControllerEvent.h"
#include "Engines/Controllers/GamepadBackend.h"
#include "Panels/Controllers/ControllerMapping.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace palomir {

// Turns game controllers into camera-level events through the current mapping: notices
// controllers as they come and go, shapes every stick and trigger change into an axis speed,
// and turns button presses into actions. It knows nothing of cameras. Main thread only; events
// are sent synchronously, in input order, to `onEvent`.
class ControllerHub {
public:
    // On SDL's game-controller support.
    ControllerHub();
    explicit ControllerHub(std::unique_ptr<GamepadBackend> backend);
    ~ControllerHub();
    ControllerHub(const ControllerHub&) = delete;
    ControllerHub& operator=(const ControllerHub&) = delete;

    // Watches controllers and attaches every one connected now. Not guarded against a second call:
    // that adds a second connection observer, whose reconcile then finds nothing to do.
    void start();
    // Stops watching and forgets every controller. Sends nothing; the last axis values stay, so a
    // later return to rest after start() still reports 0.
    void stop();

    // Names of the attached gamepads in attach order, each at most once.
    const std::vector<std::string>& connectedNames() const { return connectedNames_; }

    // Applied to every input; may be replaced at any time.
    const ControllerMapping& mapping() const { return mapping_; }
    void setMapping(ControllerMapping mapping) { mapping_ = std::move(mapping); }

    // Where events go; with none set they are dropped.
    std::function<void(const ControllerEvent&)> onEvent;

private:
    using GamepadId = GamepadBackend::GamepadId;

    void reconcile();
    void attach(const GamepadBackend::Controller& controller);
    void detach(const std::string& name);
    void handle(const GamepadState& pad, GamepadElement element);
    void deliver(AnalogSource source, double raw);
    void press(ButtonSource source, const GamepadState& pad);
    static std::vector<std::pair<ButtonSource, GamepadElement>> buttons(const GamepadState& pad);
    void send(ControllerEvent event);

    std::unique_ptr<GamepadBackend> backend_;
    std::vector<std::string> connectedNames_;
    ControllerMapping mapping_ = ControllerMapping::standard();
    std::vector<int> observers_;
    std::map<PTZAxis, double> lastAxisValue_;   // last value sent per axis, whichever source sent it
    double leftTriggerValue_ = 0;
    double rightTriggerValue_ = 0;
    std::map<GamepadId, std::string> attached_; // every controller seen and not gone, supported or not
};

} // namespace palomir
