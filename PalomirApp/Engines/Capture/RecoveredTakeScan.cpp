#include "Engines/Capture/RecoveredTakeScan.h"

#include "Support/ASCIIText.h"
#include "Support/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace palomir {

namespace {

constexpr std::string_view kRecoveredTakeScanMarker = "moov";

// Up to `limit` bytes from the descriptor's offset (fewer at the end of the file); none when a read fails.
std::optional<std::string> recoveredTakeScanRead(int fd, std::size_t limit)
{
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

bool recoveredTakeScanIsCandidate(const std::filesystem::directory_entry& entry,
                                  std::chrono::system_clock::time_point now)
{
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || ASCIIText::lowercased(entry.path().extension().string()) != ".mov")
        return false;
    std::error_code error;
    const std::uintmax_t size = entry.file_size(error);
    if (error || size < 1)
        return false;
    const auto modified = entry.last_write_time(error);
    if (error)
        return false;
    return now - std::chrono::file_clock::to_sys(modified) > RecoveredTakeScan::kMinimumAge;
}

} // namespace

std::optional<std::vector<std::filesystem::path>> RecoveredTakeScan::find(const std::filesystem::path& folder,
                                                                          std::chrono::system_clock::time_point now)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::filesystem::path> unfinished;
    // A failed step ends the listing at the end iterator with the error set.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (recoveredTakeScanIsCandidate(*entries, now) && !hasMovieAtom(entries->path()))
            unfinished.push_back(entries->path());
    }
    if (error)
        return std::nullopt;
    return unfinished;
}

bool RecoveredTakeScan::hasMovieAtom(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return true;
    auto head = recoveredTakeScanRead(fd.get(), kHeadBytes);
    if (head && head->find(kRecoveredTakeScanMarker) != std::string::npos)
        return true;
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    if (size < 0)
        return true;
    if (::lseek(fd.get(), std::max<off_t>(0, size - off_t(kTailBytes)), SEEK_SET) < 0)
        return true;
    auto tail = recoveredTakeScanRead(fd.get(), kTailBytes);
    return !tail || tail->find(kRecoveredTakeScanMarker) != std::string::npos;
}

} // namespace palomir
