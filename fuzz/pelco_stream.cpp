// The bytes of a Pelco panel's connection or datagram go through the stream decoder; every frame
// it finds is framed again and must decode to itself.
#include "Panels/Pelco/Pelco.h"

#include <cstdlib>
#include <variant>

namespace {

namespace Pelco = palomir::Pelco;

// Framing writes a direction only for a speed beyond the dead band, so a decoded pan or tilt of
// 0 with its direction bit set comes back without it; D cannot write address 0.
bool reframes(const Pelco::Decoded& decoded, Pelco::Variant variant)
{
    if (auto panTilt = std::get_if<Pelco::PanTilt>(&decoded.message); panTilt && (panTilt->pan == 0 || panTilt->tilt == 0))
        return false;
    return variant == Pelco::Variant::p ? decoded.address >= 1 && decoded.address <= 256
                                        : decoded.address >= 1 && decoded.address <= 255;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> buffer(data, data + size);
    const auto found = Pelco::decode(buffer);
    // What stays is at most the start of one frame that is not complete yet.
    if (buffer.size() >= Pelco::kMaxFrameBytes || (!buffer.empty() && buffer[0] != Pelco::kSyncD && buffer[0] != Pelco::kSyncP)
        || (!buffer.empty() && buffer[0] == Pelco::kSyncD && buffer.size() >= Pelco::kFrameBytesD)
        || found.size() > size / Pelco::kFrameBytesD)
        std::abort();
    for (const auto& decoded : found)
        for (auto variant : {Pelco::Variant::d, Pelco::Variant::p}) {
            auto bytes = Pelco::frame(decoded.message, decoded.address, variant);
            auto again = Pelco::decode(bytes);
            if (again.size() != 1 || !bytes.empty() || (reframes(decoded, variant) && again[0] != decoded))
                std::abort();
        }
    return 0;
}
