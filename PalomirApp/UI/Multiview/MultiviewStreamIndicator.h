#pragma once

#include "Engines/Program/StreamEngine.h"

#include <QString>

#include <optional>

namespace palomir {

// What the Multiview's footer says of the programme's outputs: streaming (only while live; a
// failed stream is not), the NDI output, both, or nothing. Pure.
struct MultiviewStreamIndicator {
    static std::optional<QString> text(const StreamEngine::State& stream, bool ndiRunning);
};

} // namespace palomir
