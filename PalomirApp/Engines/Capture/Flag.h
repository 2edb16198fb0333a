#pragma once

#include <mutex>

namespace palomir {

// A Boolean shared between a receive thread and the main thread, read and written under its lock.
class Flag {
public:
    bool value() const
    {
        std::lock_guard guard(mutex_);
        return value_;
    }
    void set(bool value)
    {
        std::lock_guard guard(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

} // namespace palomir
