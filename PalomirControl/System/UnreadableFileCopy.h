#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace palomir {

// Keeps a model file that exists but could not be decoded before a save replaces it with the
// built-in defaults: one copy beside it, "<stem>.unreadable-<yyyyMMdd-HHmmss><ext>", and one
// diagnostics line. The operator's damaged records then survive for inspection or repair.
class UnreadableFileCopy {
public:
    // The copy's path, or none when it could not be made (also logged). Never overwrites a file.
    static std::optional<std::filesystem::path> keep(const std::filesystem::path& file);

    // The copy's name for the given local time (seconds since the epoch).
    static std::filesystem::path copyPath(const std::filesystem::path& file, std::int64_t epochSeconds);
};

} // namespace palomir
