/*
 * Walks a folder tree and searches the raw bytes of its regular files for a text, holding one file
 * in memory at a time.
 */
#include "TestSupport/FilesHolding.h"

#include <fstream>
#include <sstream>

namespace palomir::test {

std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder, const std::string& text)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty walk, and so an empty result, rather than an
    // exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        if (bytes.str().find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

} // namespace palomir::test
