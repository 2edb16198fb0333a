#pragma once

#include "Engines/Controllers/GamepadBackend.h"
#include "Engines/Controllers/InputDeviceWatch.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

union SDL_Event;

namespace palomir {

// Game controllers through SDL2's GameController API. While anyone observes connections, SDL is
// polled from a main-thread timer only while a controller is attached, or for a short while after
// the system reports an input device added or removed (udev) or SDL reports one itself; with no
// controller the application does not wake for it. A controller's identity is its joystick
// instance id, and a gamepad is whatever SDL recognises as a game controller. Without a working SDL
// game-controller subsystem it reports no controllers (and writes one diagnostics line).
class SdlGamepadBackend final : public GamepadBackend {
public:
    static constexpr int kPollIntervalMs = 8;
    // How long SDL is polled after a device notice: SDL opens a new device only once its node is
    // ready, and its HID drivers look again on their own schedule.
    static constexpr int kSettleMs = 2000;
    // Events handled per poll, so a flood never holds the main thread; the rest wait for the next.
    static constexpr int kMaxEventsPerPoll = 512;

    SdlGamepadBackend();
    ~SdlGamepadBackend() override;
    SdlGamepadBackend(const SdlGamepadBackend&) = delete;
    SdlGamepadBackend& operator=(const SdlGamepadBackend&) = delete;

    std::vector<Controller> controllers() override;
    int addConnectionObserver(std::function<void()> onChange) override;
    void removeConnectionObserver(int token) override;
    void setValueChangedHandler(GamepadId id, ValueChangedHandler handler) override;

    // Handles the events SDL has queued; the timer calls it.
    void poll();
    // Whether SDL is being polled.
    bool isPolling() const { return timer_.isActive(); }

private:
    struct Pad;

    // Any thread: SDL queued a device event, perhaps for a device no poll has seen yet.
    static int watchEvent(void* backend, SDL_Event* event);
    // A device came or went: SDL looks for it now and for a settling while.
    void deviceNoticed();
    // The poll timer runs while observed and a controller is attached or a notice settles.
    void updatePolling();
    void notifyConnectionChange();
    void axisMoved(GamepadId id, int axis, int value);
    void buttonChanged(GamepadId id, int button, bool down);
    void changed(Pad& pad, GamepadElement element);

    bool initialised_ = false;
    std::map<GamepadId, std::unique_ptr<Pad>> pads_;   // gamepads with a handler, opened
    std::map<int, std::function<void()>> observers_;
    int nextObserverToken_ = 1;
    QTimer timer_;
    QTimer settle_;
    QObject context_; // receives the notices SDL's event watch posts from other threads
    std::unique_ptr<InputDeviceWatch> devices_;
};

} // namespace palomir
