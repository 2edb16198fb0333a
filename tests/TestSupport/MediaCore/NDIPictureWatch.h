#pragma once

#include "TestSupport/MediaCore/PictureReading.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A receiver of an NDI source that reads every picture as it arrives, on a thread of its own: the
// runtime keeps only a few pictures for a receiver that falls behind. Times are seconds since the
// watch began.
class NDIPictureWatch {
public:
    explicit NDIPictureWatch(std::string sourceName);
    ~NDIPictureWatch();
    NDIPictureWatch(const NDIPictureWatch&) = delete;
    NDIPictureWatch& operator=(const NDIPictureWatch&) = delete;

    // False when no receiver could be made (no runtime, no name).
    bool receiving() const { return receiving_; }
    std::vector<PictureReading> readings() const;

private:
    void run(void* receiver);

    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::atomic<bool> stopping_ {false};
    bool receiving_ = false;
    mutable std::mutex mutex_;
    std::vector<PictureReading> readings_;
    std::thread thread_;
};

} // namespace palomir::test
