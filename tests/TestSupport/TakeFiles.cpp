/*
 * Finds recorded movies in a folder, without descending into subfolders, by the shape of their
 * names.
 */
#include "TestSupport/TakeFiles.h"

#include <gtest/gtest.h>

#include <regex>

namespace palomir::test {

std::pair<std::filesystem::path, std::string> TakeFiles::stamped(const std::filesystem::path& folder,
                                                                 const std::string& start)
{
    const std::regex stampedName(R"((\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})\.mov)");
    std::pair<std::filesystem::path, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::smatch stamp;
        // For start "Cam", "Cam 2024-05-06 07-08-09.mov" leaves the stamp and extension, while
        // "Cam B 2024-05-06 07-08-09.mov" fails the full match. `rest` needs a name because
        // `stamp` points into it.
        const std::string rest = name.rfind(start + " ", 0) == 0 ? name.substr(start.size() + 1) : "";
        if (std::regex_match(rest, stamp, stampedName)) {
            EXPECT_TRUE(found.first.empty()) << "two files for " << start;
            found = {entry.path(), stamp[1]};
        }
    }
    // Both parts are empty when nothing matched.
    return found;
}

std::size_t TakeFiles::movieCount(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().extension() == ".mov";
    return count;
}

} // namespace palomir::test
