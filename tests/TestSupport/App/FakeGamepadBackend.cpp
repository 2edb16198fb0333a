/*
 * Keeps a set of pads that a test plugs, moves and unplugs. Plugging and unplugging update the
 * stored pads before they notify, so an observer that asks for the controllers sees the new list.
 * A change edits the stored state and then passes it to the pad's handler, if there is one.
 */
#include "TestSupport/App/FakeGamepadBackend.h"

#include <algorithm>

namespace palomir::test {

int FakeGamepadBackend::addConnectionObserver(std::function<void()> onChange)
{
    observers_.emplace(nextToken_, std::move(onChange));
    // Tokens start at 1 and only rise, so a removed observer's token is not given out again.
    return nextToken_++;
}

void FakeGamepadBackend::setValueChangedHandler(GamepadId id, ValueChangedHandler handler)
{
    // An empty handler removes the entry, which keeps hasHandler true to what is set.
    if (handler)
        handlers_[id] = std::move(handler);
    else
        handlers_.erase(id);
}

void FakeGamepadBackend::plug(GamepadId id, std::optional<std::string> name, bool extendedGamepad,
                              GamepadState state)
{
    connected_.push_back({ id, std::move(name), extendedGamepad });
    states_[id] = state;
    notify();
}

void FakeGamepadBackend::unplug(GamepadId id)
{
    std::erase_if(connected_, [id](const Controller& c) { return c.id == id; });
    states_.erase(id);
    handlers_.erase(id);
    notify();
}

void FakeGamepadBackend::change(GamepadId id, GamepadElement element,
                                const std::function<void(GamepadState&)>& edit)
{
    GamepadState& state = states_[id];
    edit(state);
    auto it = handlers_.find(id);
    if (it != handlers_.end()) {
        // The copy lets a handler replace or clear itself while it runs.
        auto handler = it->second;
        handler(state, element);
    }
}

void FakeGamepadBackend::notify()
{
    // Observers may add or remove observers during the loop, so it walks a copy; one removed
    // midway is still called this time.
    auto observers = observers_;
    for (const auto& [token, onChange] : observers)
        onChange();
}

} // namespace palomir::test
