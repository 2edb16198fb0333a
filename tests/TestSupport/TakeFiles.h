#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace palomir::test {

// Takes as they lie in a recording folder: "<start> <yyyy-MM-dd HH-mm-ss>.mov".
struct TakeFiles {
    // The one file in `folder` whose name is `start`, a space and a take stamp, with its stamp;
    // empty when there is none (a second one fails the test).
    static std::pair<std::filesystem::path, std::string> stamped(const std::filesystem::path& folder,
                                                                 const std::string& start);
    // The movie files in `folder`.
    static std::size_t movieCount(const std::filesystem::path& folder);
};

} // namespace palomir::test
