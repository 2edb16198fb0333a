#include "Support/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>
#include <random>
#include <vector>

namespace palomir {

void SecureRandom::fill(std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size())
        return;
    // getrandom only fails on kernels older than 3.17; the bytes must still be produced.
    std::random_device device;
    for (std::size_t i = done; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(device());
}

std::uint32_t SecureRandom::uniform(std::uint32_t bound)
{
    constexpr std::uint64_t kRange = std::uint64_t(std::numeric_limits<std::uint32_t>::max()) + 1;
    // The largest multiple of bound that fits: draws at or above it would favour small values.
    const std::uint64_t limit = kRange - kRange % bound;
    for (;;) {
        std::uint32_t draw = 0;
        fill(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw));
        if (draw < limit)
            return draw % bound;
    }
}

std::string SecureRandom::hex(std::size_t byteCount)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::uint8_t> bytes(byteCount);
    fill(bytes);
    std::string text;
    text.reserve(byteCount * 2);
    for (const auto byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

} // namespace palomir
