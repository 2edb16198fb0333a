#pragma once

#include <chrono>
#include <thread>

namespace palomir::test {

// Polls `done` every 2 ms until it holds or `limit` passes; whether it held.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace palomir::test
