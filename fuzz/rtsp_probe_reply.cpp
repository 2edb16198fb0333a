// A camera's answer to the RTSP probe's DESCRIBE, read by the probe's own loop. The input's first
// byte sets how the connection cuts the rest into deliveries; the reply read must not depend on the
// cut, and the loop never takes more than its limit.
// Input: [cut] then the camera's bytes.
#include "Media/RTSPProbe.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

using palomir::RTSPProbe;
using palomir::RTSPReply;

std::optional<RTSPReply> readInDeliveries(std::span<const std::uint8_t> bytes, std::size_t cut)
{
    std::size_t delivered = 0;
    std::size_t step = 0;
    auto reply = RTSPProbe::readReply([&](std::span<std::uint8_t> into) -> std::ptrdiff_t {
        // Delivery lengths cycle through 1 … cut, so replies are split at every kind of place.
        const std::size_t length = std::min({into.size(), bytes.size() - delivered, step++ % cut + 1});
        std::copy_n(bytes.begin() + std::ptrdiff_t(delivered), length, into.begin());
        delivered += length;
        return std::ptrdiff_t(length);
    });
    if (delivered > RTSPProbe::kMaxReplyBytes)
        std::abort();
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const auto cut = readInDeliveries(bytes, std::size_t(data[0]) + 1);
    const auto whole = readInDeliveries(bytes, RTSPProbe::kMaxReplyBytes);
    if (cut.has_value() != whole.has_value())
        std::abort();
    if (cut && (cut->status != whole->status || cut->body != whole->body || cut->challenges != whole->challenges))
        std::abort();
    return 0;
}
