#pragma once

#include "Engines/Controllers/GamepadBackend.h"

#include <QTimer>

#include <map>
#include <memory>

namespace palomir {

// Game controllers through SDL2's GameController API. SDL is polled from a main-thread timer
// while anyone observes connections; a controller's identity is its joystick instance id, and a
// gamepad is whatever SDL recognises as a game controller. Without a working SDL game-controller
// subsystem it reports no controllers (and writes one diagnostics line).
class SdlGamepadBackend final : public GamepadBackend {
public:
    static constexpr int kPollIntervalMs = 8;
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

private:
    struct Pad;

    void notifyConnectionChange();
    void axisMoved(GamepadId id, int axis, int value);
    void buttonChanged(GamepadId id, int button, bool down);
    void changed(Pad& pad, GamepadElement element);

    bool initialised_ = false;
    std::map<GamepadId, std::unique_ptr<Pad>> pads_;   // gamepads with a handler, opened
    std::map<int, std::function<void()>> observers_;
    int nextObserverToken_ = 1;
    QTimer timer_;
};

} // namespace palomir
