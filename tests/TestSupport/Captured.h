#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace palomir::test {

// What a listener's callbacks hand over on its executor, read back by the test with bounded waits.
template <typename T>
class Captured {
public:
    void add(const T& value)
    {
        std::lock_guard guard(lock_);
        values_.push_back(value);
        changed_.notify_all();
    }

    std::vector<T> values() const
    {
        std::lock_guard guard(lock_);
        return values_;
    }

    std::size_t size() const
    {
        std::lock_guard guard(lock_);
        return values_.size();
    }

    // True once at least `count` values have arrived, waiting at most `limit`.
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3)) const
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return values_.size() >= count; });
    }

    auto callback()
    {
        return [this](const T& value) { add(value); };
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<T> values_;
};

} // namespace palomir::test
