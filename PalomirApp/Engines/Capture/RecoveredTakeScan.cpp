#include "Engines/Capture/RecoveredTakeScan.h"

#include "Support/ASCIIText.h"
#include "Support/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace palomir {

namespace {

constexpr std::uint32_t kMoov = 0x6D6F6F76; // "moov"
constexpr std::uint32_t kMvex = 0x6D766578; // "mvex"
constexpr std::uint64_t kBoxHeaderBytes = 8;
constexpr std::uint64_t kLargeBoxHeaderBytes = 16;

// How a walk over one level of boxes ended.
enum class RecoveredTakeScanWalk {
    found,      // the box looked for
    ended,      // the level ended, or broke off, without it
    unreadable, // a read failed, or the level has more than kMaximumBoxes boxes
};

std::uint64_t recoveredTakeScanBigEndian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Fills `into` from `offset`: found, ended when the file ends first, or unreadable.
RecoveredTakeScanWalk recoveredTakeScanReadAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return RecoveredTakeScanWalk::unreadable;
        if (got == 0)
            return RecoveredTakeScanWalk::ended;
        into += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return RecoveredTakeScanWalk::found;
}

// Calls `visit(type, bodyStart, boxEnd)` for each box lying whole in [begin, end), in order, until
// it answers other than `ended`. The level ends at the first box that does not lie whole in it (cut
// short, or a size smaller than its header), since nothing after it can be trusted.
template<typename Visit>
RecoveredTakeScanWalk recoveredTakeScanWalk(int fd, std::uint64_t begin, std::uint64_t end, Visit&& visit)
{
    using enum RecoveredTakeScanWalk;
    std::uint64_t at = begin;
    for (std::size_t count = 0; end - at >= kBoxHeaderBytes; ++count) {
        if (count == RecoveredTakeScan::kMaximumBoxes)
            return unreadable;
        std::uint8_t header[kLargeBoxHeaderBytes];
        if (auto read = recoveredTakeScanReadAt(fd, header, kBoxHeaderBytes, at); read != found)
            return read;
        std::uint64_t size = recoveredTakeScanBigEndian(header, 4);
        const auto type = std::uint32_t(recoveredTakeScanBigEndian(header + 4, 4));
        std::uint64_t headerBytes = kBoxHeaderBytes;
        if (size == 1) {
            if (end - at < kLargeBoxHeaderBytes)
                return ended;
            if (auto read = recoveredTakeScanReadAt(fd, header + 8, 8, at + 8); read != found)
                return read;
            size = recoveredTakeScanBigEndian(header + 8, 8);
            headerBytes = kLargeBoxHeaderBytes;
        } else if (size == 0) {
            size = end - at; // the last box runs to the end
        }
        if (size < headerBytes || size > end - at)
            return ended;
        if (auto seen = visit(type, at + headerBytes, at + size); seen != ended)
            return seen;
        at += size;
    }
    return ended;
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
    using enum RecoveredTakeScanWalk;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0)
        return true;
    const auto declaresFragments = [&](std::uint64_t body, std::uint64_t boxEnd) {
        return recoveredTakeScanWalk(fd.get(), body, boxEnd, [](std::uint32_t child, std::uint64_t, std::uint64_t) {
            return child == kMvex ? found : ended;
        });
    };
    const auto walked = recoveredTakeScanWalk(fd.get(), 0, std::uint64_t(status.st_size),
                                              [&](std::uint32_t type, std::uint64_t body, std::uint64_t boxEnd) {
                                                  if (type != kMoov)
                                                      return ended;
                                                  switch (declaresFragments(body, boxEnd)) {
                                                  case found: return ended; // a fragment header
                                                  case ended: return found; // a complete movie header
                                                  case unreadable: return unreadable;
                                                  }
                                                  return unreadable;
                                              });
    return walked != ended;
}

} // namespace palomir
