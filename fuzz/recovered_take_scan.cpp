// Movie files in the recording folder may hold any bytes: a take cut short, a copy, a stranger's
// file. The judge reads them through the file system and must agree with the plain reading of the
// two regions it examines.
#include "Engines/Capture/RecoveredTakeScan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxGap = 400 * 1024;

// The input as file bytes: a first byte of 0xFF asks for a gap of filler (its length from the next
// three bytes) in the middle of the rest, so short inputs reach both region boundaries.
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

bool expected(std::string_view bytes)
{
    using palomir::RecoveredTakeScan;
    const auto head = bytes.substr(0, RecoveredTakeScan::kHeadBytes);
    const auto tail = bytes.substr(bytes.size() - std::min(bytes.size(), RecoveredTakeScan::kTailBytes));
    return head.find("moov") != std::string_view::npos || tail.find("moov") != std::string_view::npos;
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
