/*
 * Copies an undecodable file to a time-stamped name in the same folder and logs one line for
 * either outcome; the original is left where it is.
 */
#include "System/UnreadableFileCopy.h"

#include "Support/FileUtil.h"
#include "System/PalomirDiagnostics.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace palomir {

std::filesystem::path UnreadableFileCopy::copyPath(const std::filesystem::path& file, std::int64_t epochSeconds)
{
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm local {};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The extension stays last, so "scenes.json" becomes "scenes.unreadable-<stamp>.json".
    auto name = file.stem().string() + ".unreadable-" + stamp + file.extension().string();
    return file.parent_path() / name;
}

std::optional<std::filesystem::path> UnreadableFileCopy::keep(const std::filesystem::path& file)
{
    // The stamp resolves to one second, so a second copy of the same file within that second meets
    // an existing name and returns none.
    auto copy = copyPath(file, std::time(nullptr));
    // An earlier copy is never overwritten.
    if (!FileUtil::copyFile(file, copy, false)) {
        PalomirDiagnostics::note("model-file-unreadable file=" + file.string() + " copy-failed error="
                                 + std::generic_category().message(errno));
        return std::nullopt;
    }
    PalomirDiagnostics::note("model-file-unreadable file=" + file.string() + " kept=" + copy.string());
    return copy;
}

} // namespace palomir
