#pragma once

#include "Camera/Camera.h"
#include "Camera/DiscoveredCamera.h"
#include "Core/Published.h"
#include "Support/UUID.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// The cameras, their selection, presets and discovery, as the pages read them.
class CamerasFacet : public StateFacet {
    Q_OBJECT

public:
    using StateFacet::StateFacet;

    // In rail order; every change is mirrored into the panel drive target.
    Published<std::vector<Camera>> cameras {*this, {}};
    // The camera being driven.
    Published<std::optional<UUID>> selectedCameraID {*this, std::nullopt};
    Published<std::vector<DiscoveredCamera>> discovered {*this, {}};
    Published<bool> isDiscovering {*this, false};
    // Cameras the running discovery added by itself.
    Published<int> autoAddedCount {*this, 0};
    // The camera whose sign-in sheet is open.
    Published<std::optional<Camera>> credentialPrompt {*this, std::nullopt};
    // Keyed by the camera's identifier, "-" and the preset number.
    Published<std::map<std::string, std::string>> presetNames {*this, {}};
    Published<bool> autoFocus {*this, true};
    Published<bool> autoIris {*this, true};
    // The short notice shown after a preset action.
    Published<std::optional<std::string>> presetNote {*this, std::nullopt};
    Published<std::set<UUID>> camerasWithoutSignal {*this, {}};
};

} // namespace palomir
