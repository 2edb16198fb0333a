#pragma once

#include "Media/RTSPClient.h"

#include <ostream>

namespace palomir {

// Readable client states in test failures.
inline void PrintTo(const RTSPClient::State& state, std::ostream* out) { *out << state.description(); }

} // namespace palomir
