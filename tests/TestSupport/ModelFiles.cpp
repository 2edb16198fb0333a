/*
 * Reads and writes whole files for tests, and finds kept copies by the start of their names.
 */
#include "TestSupport/ModelFiles.h"

#include "Support/FileUtil.h"

#include <fstream>

namespace palomir::test {

std::string readText(const std::filesystem::path& path)
{
    return FileUtil::readFile(path).value_or("<missing>");
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text is handed over before
    // returning.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& folder, const std::string& stem)
{
    std::vector<std::filesystem::path> copies;
    // Directory order is unspecified, so the copies come in no set order.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(stem + ".unreadable-"))
            copies.push_back(entry.path());
    return copies;
}

} // namespace palomir::test
