/*
 * Compares the backend's controller list with the attached one whenever it may have changed, and
 * reports the differences as events. Each gamepad attached gets a value handler that leads through
 * handle() to deliver() for sticks and triggers or press() for buttons, where the mapping picks
 * the axis or action. Both paths end in send(), which calls onEvent before returning, so an event
 * handler can re-enter the hub. State is therefore updated before the event that tells of it goes
 * out.
 */
#include "Engines/Controllers/ControllerHub.h"

#include "Engines/Controllers/SdlGamepadBackend.h"
#include "Support/NumberText.h"
#include "Support/Trace.h"

#include <algorithm>

namespace palomir {

namespace {

// Stands in for a missing vendor name, so all nameless gamepads share one entry in
// connectedNames_.
constexpr const char* kUnnamedController = "Controller";

} // namespace

ControllerHub::ControllerHub() : ControllerHub(std::make_unique<SdlGamepadBackend>()) {}

ControllerHub::ControllerHub(std::unique_ptr<GamepadBackend> backend) : backend_(std::move(backend)) {}

ControllerHub::~ControllerHub()
{
    // Takes out the callbacks that capture `this` while the members they use still exist.
    stop();
}

void ControllerHub::start()
{
    observers_.push_back(backend_->addConnectionObserver([this] { reconcile(); }));
    // Controllers connected before the observer was added are picked up here. A later notice about
    // them finds their ids in attached_ and changes nothing.
    reconcile();
}

void ControllerHub::stop()
{
    for (int token : observers_)
        backend_->removeConnectionObserver(token);
    observers_.clear();
    // Controllers that have already disconnected are not in this list, but the backend dropped
    // their handlers itself.
    for (const auto& controller : backend_->controllers()) {
        if (controller.extendedGamepad)
            backend_->setValueChangedHandler(controller.id, {});
    }
    attached_.clear();
    connectedNames_.clear();
}

void ControllerHub::reconcile()
{
    auto controllers = backend_->controllers();
    auto present = [&](GamepadId id) {
        return std::any_of(controllers.begin(), controllers.end(), [id](const auto& c) { return c.id == id; });
    };
    // Worked out before acting: an event handler may change the hub while we go.
    std::vector<std::string> gone;
    // Matching goes by id, not name, so a controller that was unplugged and came back between two
    // calls counts as one gone and one arrived.
    for (auto it = attached_.begin(); it != attached_.end();) {
        if (present(it->first)) {
            ++it;
        } else {
            gone.push_back(std::move(it->second));
            it = attached_.erase(it);
        }
    }
    std::vector<GamepadBackend::Controller> arrived;
    for (const auto& controller : controllers) {
        if (!attached_.contains(controller.id))
            arrived.push_back(controller);
    }
    // Departures go first. If a pad reconnects under the same name, attaching first would find the
    // name still listed, and the detach would then remove it although the pad is connected.
    for (const auto& name : gone)
        detach(name);
    for (const auto& controller : arrived)
        attach(controller);
}

void ControllerHub::attach(const GamepadBackend::Controller& controller)
{
    std::string name = controller.vendorName.value_or(kUnnamedController);
    // Recorded before any event is sent, so a reconcile started from an event handler does not
    // attach the same controller twice.
    attached_[controller.id] = name;
    if (!controller.extendedGamepad) {
        // Stays in attached_, so it is reported once per connection.
        send(ControllerEvent::Unsupported { name });
        return;
    }
    // A second pad with the same name adds no second entry, but its Connected event is still sent.
    if (std::find(connectedNames_.begin(), connectedNames_.end(), name) == connectedNames_.end())
        connectedNames_.push_back(name);
    send(ControllerEvent::Connected { name });
    // The hub owns the backend, so the handler never outlives `this`.
    backend_->setValueChangedHandler(controller.id, [this](const GamepadState& pad, GamepadElement element) {
        handle(pad, element);
    });
}

void ControllerHub::detach(const std::string& name)
{
    // A camera must never keep moving after its controller has gone.
    for (PTZAxis axis : allPTZAxes) {
        // An axis without an entry has sent no value yet, so there is nothing to bring to rest.
        auto it = lastAxisValue_.find(axis);
        if (it != lastAxisValue_.end() && it->second != 0) {
            it->second = 0;
            send(ControllerEvent::Axis { axis, 0 });
        }
    }
    // A trigger held when the pad went would otherwise offset the next pad's input: with 0.4 left
    // over on the left, a full pull on the right would give 0.6 instead of 1.
    leftTriggerValue_ = 0;
    rightTriggerValue_ = 0;
    auto removed = std::remove(connectedNames_.begin(), connectedNames_.end(), name);
    // Unsupported controllers do not enter connectedNames_, so the name is normally missing for
    // them and no Disconnected is sent.
    if (removed == connectedNames_.end())
        return;
    connectedNames_.erase(removed, connectedNames_.end());
    send(ControllerEvent::Disconnected { name });
}

void ControllerHub::handle(const GamepadState& pad, GamepadElement element)
{
    switch (element) {
    case GamepadElement::leftThumbstick:
        // The element names the whole stick, so both directions are delivered; deliver() drops the
        // one that did not change.
        deliver(AnalogSource::leftStickX, pad.leftThumbstick.x);
        deliver(AnalogSource::leftStickY, pad.leftThumbstick.y);
        return;
    case GamepadElement::rightThumbstick:
        // Pushing the right stick up zooms out (negative), as on a broadcast zoom rocker.
        deliver(AnalogSource::rightStickX, pad.rightThumbstick.x);
        deliver(AnalogSource::rightStickY, -pad.rightThumbstick.y);
        return;
    case GamepadElement::leftTrigger:
        // The two triggers are one signed input: right positive, left negative, both 0.
        leftTriggerValue_ = pad.leftTrigger;
        // With left at 0.25 and right at 0.75 the input is 0.5. Both triggers go out as the
        // rightTrigger source, so that one mapping entry governs them both.
        deliver(AnalogSource::rightTrigger, rightTriggerValue_ - leftTriggerValue_);
        return;
    case GamepadElement::rightTrigger:
        rightTriggerValue_ = pad.rightTrigger;
        deliver(AnalogSource::rightTrigger, rightTriggerValue_ - leftTriggerValue_);
        return;
    case GamepadElement::dpad:
        // The change does not say which direction moved, so all four are tried. With up held,
        // pressing right sends the actions of both.
        for (ButtonSource direction : { ButtonSource::dpadUp, ButtonSource::dpadDown,
                                        ButtonSource::dpadLeft, ButtonSource::dpadRight })
            press(direction, pad);
        return;
    default:
        // Releases come this way too; press() drops them because the button no longer reads
        // pressed.
        for (const auto& [source, button] : buttons(pad)) {
            if (button == element) {
                press(source, pad);
                return;
            }
        }
    }
}

std::vector<std::pair<ButtonSource, GamepadElement>> ControllerHub::buttons(const GamepadState& pad)
{
    std::vector<std::pair<ButtonSource, GamepadElement>> out {
        { ButtonSource::a, GamepadElement::buttonA },
        { ButtonSource::b, GamepadElement::buttonB },
        { ButtonSource::x, GamepadElement::buttonX },
        { ButtonSource::y, GamepadElement::buttonY },
        { ButtonSource::leftShoulder, GamepadElement::leftShoulder },
        { ButtonSource::rightShoulder, GamepadElement::rightShoulder },
        { ButtonSource::menu, GamepadElement::buttonMenu },
    };
    const std::pair<ButtonSource, GamepadElement> optional[] {
        { ButtonSource::options, GamepadElement::buttonOptions },
        { ButtonSource::leftStickButton, GamepadElement::leftThumbstickButton },
        { ButtonSource::rightStickButton, GamepadElement::rightThumbstickButton },
    };
    for (const auto& entry : optional) {
        // A button the pad lacks is left out, so a change naming it finds no match in handle().
        if (pad.has(entry.first))
            out.push_back(entry);
    }
    return out;
}

void ControllerHub::deliver(AnalogSource source, double raw)
{
    auto mapped = mapping_.analog.find(source);
    if (mapped == mapping_.analog.end())
        return;
    PTZAxis axis = mapped->second;
    double shaped = mapping_.shape(raw);
    if (Trace::enabled()) {
        Trace::line("[controller] ", std::string(rawValue(source)) + " raw=" + NumberText::shortest(raw)
                + " shaped=" + NumberText::shortest(shaped)
                + " maximumSpeed=" + NumberText::shortest(mapping_.maximumSpeed));
    }
    // Only changes are sent: the dead zone shapes to exactly 0, so jitter at rest sends nothing
    // and the return to rest sends one 0.
    auto last = lastAxisValue_.find(axis);
    // The comparison is exact and goes by axis, so two sources mapped to one axis share the last
    // value. An axis with no entry sends its first value even when that is 0.
    if (last != lastAxisValue_.end() && last->second == shaped)
        return;
    lastAxisValue_[axis] = shaped;
    send(ControllerEvent::Axis { axis, shaped });
}

void ControllerHub::press(ButtonSource source, const GamepadState& pad)
{
    // No edge detection: every change that leaves the button pressed sends its action again.
    if (!pad.isPressed(source))
        return;
    auto mapped = mapping_.buttons.find(source);
    if (mapped != mapping_.buttons.end())
        send(ControllerEvent::Action { mapped->second });
}

void ControllerHub::send(ControllerEvent event)
{
    if (onEvent)
        onEvent(event);
}

} // namespace palomir
