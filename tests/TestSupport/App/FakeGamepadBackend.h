#pragma once

#include "Engines/Controllers/GamepadBackend.h"

#include <map>

namespace palomir::test {

// Controllers plugged and moved by the test itself, delivered the way a platform backend does:
// connection changes to every observer, value changes to the pad's handler.
class FakeGamepadBackend final : public GamepadBackend {
public:
    std::vector<Controller> controllers() override { return connected_; }
    int addConnectionObserver(std::function<void()> onChange) override;
    void removeConnectionObserver(int token) override { observers_.erase(token); }
    void setValueChangedHandler(GamepadId id, ValueChangedHandler handler) override;

    void plug(GamepadId id, std::optional<std::string> name, bool extendedGamepad = true,
              GamepadState state = {});
    void unplug(GamepadId id);
    // Changes the pad's state and reports `element` as the changed one, as the platform would.
    void change(GamepadId id, GamepadElement element, const std::function<void(GamepadState&)>& edit);

    std::size_t observerCount() const { return observers_.size(); }
    bool hasHandler(GamepadId id) const { return handlers_.contains(id); }

private:
    void notify();

    std::vector<Controller> connected_;
    std::map<GamepadId, GamepadState> states_;
    std::map<GamepadId, ValueChangedHandler> handlers_;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace palomir::test
