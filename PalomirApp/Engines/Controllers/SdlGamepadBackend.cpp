/*
 * Opens game controllers through SDL and turns SDL's queued events into connection notices and
 * per-pad value changes. A timer drives poll(), which empties the queue, updates the Pad the event
 * belongs to and calls its handler with the whole state. The timer runs only while someone
 * observes and a joystick is present or a device notice is still settling; updatePolling() decides
 * this after each change that matters. Pads are keyed by SDL instance id, and a Pad exists only
 * while a handler is set.
 */
#include "Engines/Controllers/SdlGamepadBackend.h"

#include "System/PalomirDiagnostics.h"

#include <SDL.h>

#include <algorithm>
#include <optional>

namespace palomir {

namespace {

// SDL's stick axes span -32768…32767; both ends become exactly ±1.
double stickValue(int value)
{
    // Each side has its own divisor because the range is uneven: 32767 gives 1 and -32768 gives
    // -1, where dividing both by 32767 would go slightly past -1.
    return value >= 0 ? value / 32767.0 : value / 32768.0;
}

double triggerValue(int value)
{
    // SDL reports triggers from 0 to 32767; the clamp keeps a negative reading from becoming a
    // negative pull.
    return std::clamp(value / 32767.0, 0.0, 1.0);
}

// Ties an SDL button to the state bit it sets and the element reported as changed. The four d-pad
// rows share one element, so the direction can only be read from the state.
struct ButtonMapping {
    SDL_GameControllerButton sdl;
    ButtonSource source;
    GamepadElement element;
};

// START is the menu button and BACK the options button, as their places on the pad suggest.
constexpr ButtonMapping kButtons[] {
    { SDL_CONTROLLER_BUTTON_A, ButtonSource::a, GamepadElement::buttonA },
    { SDL_CONTROLLER_BUTTON_B, ButtonSource::b, GamepadElement::buttonB },
    { SDL_CONTROLLER_BUTTON_X, ButtonSource::x, GamepadElement::buttonX },
    { SDL_CONTROLLER_BUTTON_Y, ButtonSource::y, GamepadElement::buttonY },
    { SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ButtonSource::leftShoulder, GamepadElement::leftShoulder },
    { SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ButtonSource::rightShoulder, GamepadElement::rightShoulder },
    { SDL_CONTROLLER_BUTTON_START, ButtonSource::menu, GamepadElement::buttonMenu },
    { SDL_CONTROLLER_BUTTON_BACK, ButtonSource::options, GamepadElement::buttonOptions },
    { SDL_CONTROLLER_BUTTON_LEFTSTICK, ButtonSource::leftStickButton, GamepadElement::leftThumbstickButton },
    { SDL_CONTROLLER_BUTTON_RIGHTSTICK, ButtonSource::rightStickButton, GamepadElement::rightThumbstickButton },
    { SDL_CONTROLLER_BUTTON_DPAD_UP, ButtonSource::dpadUp, GamepadElement::dpad },
    { SDL_CONTROLLER_BUTTON_DPAD_DOWN, ButtonSource::dpadDown, GamepadElement::dpad },
    { SDL_CONTROLLER_BUTTON_DPAD_LEFT, ButtonSource::dpadLeft, GamepadElement::dpad },
    { SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ButtonSource::dpadRight, GamepadElement::dpad },
};

const ButtonMapping* buttonMapping(int sdlButton)
{
    for (const auto& mapping : kButtons) {
        if (mapping.sdl == sdlButton)
            return &mapping;
    }
    // Buttons outside the table give null, and buttonChanged() ignores them.
    return nullptr;
}

// Takes a full snapshot when a pad is opened; after that the state is kept up to date one event at
// a time.
GamepadState readState(SDL_GameController* controller)
{
    auto axis = [controller](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };
    GamepadState state;
    // SDL's vertical axes grow downwards; the pad state has up positive.
    state.leftThumbstick = { stickValue(axis(SDL_CONTROLLER_AXIS_LEFTX)), -stickValue(axis(SDL_CONTROLLER_AXIS_LEFTY)) };
    state.rightThumbstick = { stickValue(axis(SDL_CONTROLLER_AXIS_RIGHTX)), -stickValue(axis(SDL_CONTROLLER_AXIS_RIGHTY)) };
    state.leftTrigger = triggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.rightTrigger = triggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    for (const auto& mapping : kButtons) {
        state.setPressed(mapping.source, SDL_GameControllerGetButton(controller, mapping.sdl) != 0);
        state.setHas(mapping.source, SDL_GameControllerHasButton(controller, mapping.sdl) == SDL_TRUE);
    }
    return state;
}

// SDL opens a controller by its position in the device list, which shifts as devices come and go,
// while pads and events go by instance id. The position is therefore looked up right before
// opening.
std::optional<int> deviceIndex(SDL_JoystickID id)
{
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id)
            return index;
    }
    return std::nullopt;
}

} // namespace

// An opened controller with its last known values and the handler they go to. Erasing the Pad
// closes the controller.
struct SdlGamepadBackend::Pad {
    // Named inside Pad, not file-locally: a member's type must have the linkage of its class.
    struct ControllerCloser {
        void operator()(SDL_GameController* controller) const { SDL_GameControllerClose(controller); }
    };

    std::unique_ptr<SDL_GameController, ControllerCloser> controller;
    GamepadState state;
    ValueChangedHandler handler;
};

SdlGamepadBackend::SdlGamepadBackend()
{
    // Qt owns SIGINT and SIGTERM, and there are no SDL windows whose focus could matter.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure the object stays usable but empty: it lists no controllers, opens none and does
    // not start polling.
    initialised_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!initialised_)
        PalomirDiagnostics::append(std::string("controller-init-failed error=") + SDL_GetError());
    timer_.setInterval(kPollIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    // Once the settle time is over, polling stops again if no joystick turned up.
    QObject::connect(&settle_, &QTimer::timeout, [this] { updatePolling(); });
    if (!initialised_)
        return;
    SDL_AddEventWatch(&SdlGamepadBackend::watchEvent, this);
    // With no joystick connected the timer rests and SDL is not polled, so this watch is there to
    // start polling again when a device appears.
    devices_ = std::make_unique<InputDeviceWatch>([this] { deviceNoticed(); });
}

SdlGamepadBackend::~SdlGamepadBackend()
{
    // Both sources of device notices are cut off first, so none can start the timers again during
    // teardown.
    if (initialised_)
        SDL_DelEventWatch(&SdlGamepadBackend::watchEvent, this);
    devices_.reset();
    timer_.stop();
    pads_.clear();   // closes every controller before the subsystem goes
    if (initialised_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::vector<GamepadBackend::Controller> SdlGamepadBackend::controllers()
{
    std::vector<Controller> out;
    if (!initialised_)
        return out;
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        // SDL answers a negative id for an index that is no longer valid.
        if (id < 0)
            continue;
        // Joysticks SDL has no controller mapping for are listed too, marked as not a full
        // gamepad, so the hub can report them.
        bool gamepad = SDL_IsGameController(index) == SDL_TRUE;
        const char* name = gamepad ? SDL_GameControllerNameForIndex(index) : SDL_JoystickNameForIndex(index);
        Controller controller { id, std::nullopt, gamepad };
        if (name && *name)
            controller.vendorName = name;
        out.push_back(std::move(controller));
    }
    return out;
}

int SdlGamepadBackend::addConnectionObserver(std::function<void()> onChange)
{
    int token = nextObserverToken_++;
    observers_.emplace(token, std::move(onChange));
    // Observers are one of the conditions for polling, so adding the first can start the timer and
    // removing the last stops it.
    updatePolling();
    return token;
}

void SdlGamepadBackend::removeConnectionObserver(int token)
{
    observers_.erase(token);
    updatePolling();
}

int SdlGamepadBackend::watchEvent(void* backend, SDL_Event* event)
{
    if (event->type == SDL_JOYDEVICEADDED || event->type == SDL_JOYDEVICEREMOVED) {
        auto* self = static_cast<SdlGamepadBackend*>(backend);
        // Queued, not called directly: SDL runs the watch while it is adding the event, possibly
        // on another thread, and deviceNoticed() would poll SDL again from inside that call. The
        // event also stays in the queue for poll() to handle.
        QMetaObject::invokeMethod(&self->context_, [self] { self->deviceNoticed(); }, Qt::QueuedConnection);
    }
    return 0; // a watch cannot drop events
}

void SdlGamepadBackend::deviceNoticed()
{
    // Started before polling because poll() ends in updatePolling(), which would leave the timer
    // off if SDL counted no joystick yet and the settle timer were not running. A further notice
    // starts the settle time anew.
    settle_.start();
    poll();
}

void SdlGamepadBackend::updatePolling()
{
    // A timer that already runs is left alone below, since starting it again would restart its
    // interval.
    const bool wanted = initialised_ && !observers_.empty() && (SDL_NumJoysticks() > 0 || settle_.isActive());
    if (!wanted)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

void SdlGamepadBackend::setValueChangedHandler(GamepadId id, ValueChangedHandler handler)
{
    // Clearing the handler also closes the controller, and events still queued for its id are then
    // ignored.
    if (!handler) {
        pads_.erase(id);
        return;
    }
    // An open pad keeps its controller and its state; only the handler is exchanged.
    if (auto it = pads_.find(id); it != pads_.end()) {
        it->second->handler = std::move(handler);
        return;
    }
    auto index = initialised_ ? deviceIndex(static_cast<SDL_JoystickID>(id)) : std::nullopt;
    // The controller may have gone since it was listed, in which case no handler is set.
    if (!index)
        return;
    auto pad = std::make_unique<Pad>();
    pad->controller.reset(SDL_GameControllerOpen(*index));
    if (!pad->controller) {
        PalomirDiagnostics::append(std::string("controller-open-failed error=") + SDL_GetError());
        return;
    }
    // Events carry one axis or button each, so the starting values are read here. Otherwise a
    // stick already held up would be reported with y at 0 when only its x moves.
    pad->state = readState(pad->controller.get());
    pad->handler = std::move(handler);
    pads_.emplace(id, std::move(pad));
}

void SdlGamepadBackend::poll()
{
    SDL_Event event;
    // The limit keeps a flood of events from holding up the main thread; the rest wait for the
    // next poll. It is tested before SDL_PollEvent, so no event is taken from the queue and then
    // dropped.
    for (int handled = 0; handled < kMaxEventsPerPoll && SDL_PollEvent(&event); ++handled) {
        switch (event.type) {
        case SDL_JOYDEVICEADDED:
            notifyConnectionChange();
            break;
        case SDL_JOYDEVICEREMOVED:
            // For a removal `which` is the instance id, the key of pads_; for an addition it is a
            // device index, so it is not used above. The pad goes before the observers are told.
            pads_.erase(event.jdevice.which);
            notifyConnectionChange();
            break;
        case SDL_CONTROLLERAXISMOTION:
            axisMoved(event.caxis.which, event.caxis.axis, event.caxis.value);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            buttonChanged(event.cbutton.which, event.cbutton.button, event.cbutton.state == SDL_PRESSED);
            break;
        default:
            break;
        }
    }
    updatePolling();
}

void SdlGamepadBackend::notifyConnectionChange()
{
    // A copy: an observer may remove itself or others.
    auto observers = observers_;
    for (const auto& [token, onChange] : observers) {
        // Skips an observer that an earlier one removed in this same round. One added during the
        // round is not in the copy and waits for the next change.
        if (observers_.contains(token))
            onChange();
    }
}

void SdlGamepadBackend::axisMoved(GamepadId id, int axis, int value)
{
    auto it = pads_.find(id);
    // Events can still arrive for a pad that has been closed or that has no handler.
    if (it == pads_.end())
        return;
    Pad& pad = *it->second;
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        pad.state.leftThumbstick.x = stickValue(value);
        return changed(pad, GamepadElement::leftThumbstick);
    case SDL_CONTROLLER_AXIS_LEFTY:
        // The sign is flipped as in readState(), so both ways of filling the state agree that up
        // is positive.
        pad.state.leftThumbstick.y = -stickValue(value);
        return changed(pad, GamepadElement::leftThumbstick);
    case SDL_CONTROLLER_AXIS_RIGHTX:
        pad.state.rightThumbstick.x = stickValue(value);
        return changed(pad, GamepadElement::rightThumbstick);
    case SDL_CONTROLLER_AXIS_RIGHTY:
        pad.state.rightThumbstick.y = -stickValue(value);
        return changed(pad, GamepadElement::rightThumbstick);
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        pad.state.leftTrigger = triggerValue(value);
        return changed(pad, GamepadElement::leftTrigger);
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        pad.state.rightTrigger = triggerValue(value);
        return changed(pad, GamepadElement::rightTrigger);
    default:
        return;
    }
}

void SdlGamepadBackend::buttonChanged(GamepadId id, int button, bool down)
{
    auto it = pads_.find(id);
    const ButtonMapping* mapping = buttonMapping(button);
    if (it == pads_.end() || !mapping)
        return;
    // The state is updated before the handler runs, since the hub reads the button from the state
    // and not from the event.
    it->second->state.setPressed(mapping->source, down);
    changed(*it->second, mapping->element);
}

void SdlGamepadBackend::changed(Pad& pad, GamepadElement element)
{
    // Copies: the handler may clear itself (the hub stopping) while it runs.
    auto handler = pad.handler;
    GamepadState state = pad.state;
    // The handler is not empty here, because setting an empty one erases the pad. The pad may be
    // destroyed by the time this returns, so neither this method nor its callers may touch it
    // afterwards.
    handler(state, element);
}

} // namespace palomir
