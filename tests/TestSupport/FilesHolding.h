#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace palomir::test {

// Every regular file under `folder` whose bytes hold `text`: where a secret must never be written.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder, const std::string& text);

} // namespace palomir::test
