#pragma once

#include "Router/VideohubState.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace palomir {

// Cuts received bytes into status blocks (ended by an empty line) and applies each to a state. Bytes
// searched once for the empty line are not searched again.
class VideohubBlockReader {
public:
    // Bytes of an unfinished block kept at most; a router that never ends a block is refused.
    static constexpr std::size_t kMaxBufferedBytes = 1 << 20;

    // Applies every block completed by `bytes`; blocks that are not UTF-8 are dropped. False when
    // the unfinished rest grew past the bound (it is then discarded).
    bool ingest(std::string_view bytes, VideohubState& state);
    void clear();

private:
    std::string buffer_;
    std::size_t searched_ = 0; // where the search for the empty line resumes
};

} // namespace palomir
