#pragma once

#include "Scenes/Scene.h"

namespace palomir::screens {

// The Settings page's service cards on the real state: a scripted router with eight outputs, five
// of them ticked for four channels; the panel listeners, the ATEM emulation and the Stream Deck
// link on. `active` adds an atem-connection panel, a paired Stream Deck client and Cut capturing.
class SettingsServicesScene {
public:
    enum class Moment { idle, active };

    SettingsServicesScene() = delete;

    static Scene entry(const QString& name, Moment moment);
};

} // namespace palomir::screens
