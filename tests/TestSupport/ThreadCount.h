#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace palomir::test {

// Threads of this process right now, as the kernel lists them.
inline std::size_t threadCount()
{
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

} // namespace palomir::test
