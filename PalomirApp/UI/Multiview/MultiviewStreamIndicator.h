#pragma once

#include "Engines/Program/StreamEngine.h"

#include <QString>

#include <optional>
#include <string>

namespace palomir {

// What the Multiview's footer says of the programme's outputs: streaming (only while live; a
// failed stream is not), the NDI output, both, or nothing. A live stream's warning (the stream
// engine's `liveWarning`, as the top bar says it) stands in place of "STREAMING", as a warning.
// Pure.
struct MultiviewStreamIndicator {
    QString text;
    bool warns = false;
    bool operator==(const MultiviewStreamIndicator&) const = default;

    static std::optional<MultiviewStreamIndicator> shown(const StreamEngine::State& stream, bool ndiRunning,
                                                         const std::optional<std::string>& liveWarning = std::nullopt);
};

} // namespace palomir
