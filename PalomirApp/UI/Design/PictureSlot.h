#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace palomir {

// The hand-off of one view's pictures from a worker thread to the main thread: one picture waits
// at most, and a newer one replaces it, so a held-up main thread never piles up pictures. A failure
// put in the slot stays until it is taken (later pictures would not be shown after it anyway).
// Each entry carries the generation it was made for, so a flushed view ignores it.
class PictureSlot {
public:
    struct Entry {
        PixelBufferRef picture;
        bool failed = false;
        std::uint64_t generation = 0;
        PixelBufferRef source; // the picture it was converted from, when it was
    };

    // Any thread. True when the slot was empty: the caller then posts the main thread a wake-up.
    bool put(Entry entry);
    // Main thread, on the wake-up: the waiting entry, if any, leaving the slot empty.
    std::optional<Entry> take();

private:
    std::mutex mutex_;
    std::optional<Entry> entry_;
};

} // namespace palomir
