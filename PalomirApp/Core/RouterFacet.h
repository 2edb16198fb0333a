#pragma once

#include "Core/Published.h"
#include "Router/VideohubState.h"

#include <optional>
#include <string>
#include <vector>

namespace palomir {

// The Videohub router: its connection, the outputs that feed the recording channels, and the
// input thumbnail scan.
class RouterFacet : public StateFacet {
    Q_OBJECT

public:
    // Progress of a running input thumbnail scan.
    struct ThumbnailScan {
        int input = 0;
        int done = 0;
        int total = 0;
        std::string label;
        int captured = 0;
        int noSignal = 0;
        bool operator==(const ThumbnailScan&) const = default;
    };

    using StateFacet::StateFacet;

    // The Videohub host.
    Published<std::string> routerAddress {*this, ""};
    Published<VideohubState> routerState {*this, {}};
    // Router outputs feeding the recording channels.
    Published<std::vector<int>> routerRecordOutputs {*this, {}};
    // The recording channel the thumbnail scan borrows, and the seconds it waits after each switch.
    Published<int> routerScanChannel {*this, 0};
    Published<double> routerScanSettle {*this, 1.0};
    Published<std::optional<ThumbnailScan>> thumbnailScan {*this, std::nullopt};
    Published<std::optional<std::string>> lastScanSummary {*this, std::nullopt};
    Published<std::vector<int>> lastScanMisses {*this, {}};
};

} // namespace palomir
