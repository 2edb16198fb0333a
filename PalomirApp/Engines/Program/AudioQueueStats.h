#pragma once

#include <cstdint>
#include <mutex>

namespace palomir {

// The counters of one bounded audio queue, shared by its producer and its consumer; every read and
// write holds the lock.
class AudioQueueStats {
public:
    struct Counts {
        std::uint64_t produced = 0;
        std::uint64_t consumed = 0;
        std::uint64_t dropped = 0;

        // Produced minus consumed, 0 when more were consumed.
        std::uint64_t pending() const { return produced > consumed ? produced - consumed : 0; }
    };

    void addProduced();
    void addConsumed();
    void addDropped();
    void reset();
    std::uint64_t dropped() const;
    Counts counts() const;

private:
    mutable std::mutex lock_;
    Counts counts_;
};

} // namespace palomir
