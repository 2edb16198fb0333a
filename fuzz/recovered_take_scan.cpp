// Movie files in the recording folder may hold any bytes: a take cut short, a copy, a stranger's
// file. The judge walks their boxes through the file system, reading headers and seeking past
// bodies, and must agree with a plain walk over the bytes in memory.
#include "Engines/Capture/RecoveredTakeScan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxGap = 400 * 1024;

// The input as file bytes: a first byte of 0xFF asks for a gap of filler (its length from the next
// three bytes) in the middle of the rest, so short inputs make boxes with large bodies to seek past.
std::string fileBytes(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size < 4 || data[0] != 0xFF)
        return std::string(input);
    const std::size_t gap = ((std::size_t(data[1]) << 16) | (std::size_t(data[2]) << 8) | data[3]) % kMaxGap;
    input.remove_prefix(4);
    const std::size_t half = input.size() / 2;
    return std::string(input.substr(0, half)) + std::string(gap, '\0') + std::string(input.substr(half));
}

std::uint64_t bigEndian(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (char byte : bytes)
        value = value << 8 | std::uint8_t(byte);
    return value;
}

// The boxes lying whole in `level`, in order, up to the first that does not; none when there are
// more than the judge walks.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> boxes(std::string_view level)
{
    std::vector<std::pair<std::string_view, std::string_view>> found;
    while (level.size() >= 8) {
        if (found.size() == palomir::RecoveredTakeScan::kMaximumBoxes)
            return std::nullopt;
        std::uint64_t size = bigEndian(level.substr(0, 4));
        std::size_t header = 8;
        if (size == 1) {
            if (level.size() < 16)
                break;
            size = bigEndian(level.substr(8, 8));
            header = 16;
        } else if (size == 0) {
            size = level.size();
        }
        if (size < header || size > level.size())
            break;
        found.emplace_back(level.substr(4, 4), level.substr(header, std::size_t(size) - header));
        level.remove_prefix(std::size_t(size));
    }
    return found;
}

bool expected(std::string_view bytes)
{
    const auto top = boxes(bytes);
    if (!top)
        return true;
    for (const auto& [type, body] : *top) {
        if (type != "moov")
            continue;
        const auto children = boxes(body);
        if (!children)
            return true;
        if (std::none_of(children->begin(), children->end(), [](const auto& child) { return child.first == "mvex"; }))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes = fileBytes(data, size);
    const int fd = ::memfd_create("take", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            std::abort();
        written += std::size_t(n);
    }
    const bool judged = palomir::RecoveredTakeScan::hasMovieAtom("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (judged != expected(bytes))
        std::abort();
    return 0;
}
