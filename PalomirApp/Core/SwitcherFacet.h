#pragma once

#include "Core/Published.h"
#include "Engines/Program/VideoClip.h"
#include "Models/MediaSlot.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// The switcher: media slots, the channels offered as sources, the loaded clips, and the menu keys
// of Cut and Auto.
class SwitcherFacet : public StateFacet {
    Q_OBJECT

public:
    using StateFacet::StateFacet;

    Published<std::vector<MediaSlot>> mediaSlots {*this, {}};
    // Channel indices offered as switcher sources.
    Published<std::vector<int>> switcherChannels {*this, {}};
    // Media-slot indices whose chosen file is still being copied into the slide store.
    Published<std::set<std::int64_t>> loadingSlots {*this, {}};
    // The clip loaded per media-slot index.
    Published<std::map<int, std::shared_ptr<VideoClip>>> clips {*this, {}};
    // The menu keys of Cut and Auto (with Ctrl).
    Published<std::string> switcherCutKey {*this, "k"};
    Published<std::string> switcherAutoKey {*this, "j"};
    // The panel keyers held on: set by the panels' keyer commands and by toggling an overlay that
    // has a panel key. Not shown, so not published.
    std::set<std::int64_t> panelKeyLogicalOn;
    // The operator has put a source (Black included) on programme or preview since launch: a cut,
    // an auto take, a source button, a panel or Stream Deck, the T-bar. Seeding then leaves both
    // buses alone.
    bool programmeChosen = false;
};

} // namespace palomir
