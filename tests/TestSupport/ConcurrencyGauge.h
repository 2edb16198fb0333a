#pragma once

#include <mutex>

namespace palomir::test {

// The most requests a fake was serving at the same moment.
class ConcurrencyGauge {
public:
    void enter();
    void leave();
    int current() const;
    int highest() const;

private:
    mutable std::mutex lock_;
    int current_ = 0;
    int highest_ = 0;
};

} // namespace palomir::test
