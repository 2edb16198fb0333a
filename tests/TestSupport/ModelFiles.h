#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace palomir::test {

// A file's whole text, or "<missing>".
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);
// The copies UnreadableFileCopy kept of `stem`'s file in the folder ("<stem>.unreadable-…").
std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& folder, const std::string& stem);

} // namespace palomir::test
