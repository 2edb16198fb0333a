// Stored controller mappings come back from the settings file, which anyone may edit: decoding
// must never throw, and whatever decodes must re-encode to itself and shape to a finite speed.
#include "Panels/Controllers/ControllerMapping.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using palomir::ControllerMapping;

namespace {

double readDouble(const std::uint8_t* data)
{
    double value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void checkShape(const ControllerMapping& mapping, double raw)
{
    double shaped = mapping.shape(raw);
    if (!std::isfinite(shaped) || std::fabs(shaped) > 1)
        std::abort();
}

bool finiteFeel(const ControllerMapping& m)
{
    return std::isfinite(m.deadZone) && std::isfinite(m.responseCurve) && std::isfinite(m.maximumSpeed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first 32 bytes, when there are that many, are also four doubles for the shaping.
    if (size >= 4 * sizeof(double)) {
        ControllerMapping mapping;
        mapping.deadZone = readDouble(data);
        mapping.responseCurve = readDouble(data + 8);
        mapping.maximumSpeed = readDouble(data + 16);
        checkShape(mapping, readDouble(data + 24));
    }

    auto decoded = ControllerMapping::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded)
        return 0;
    for (double raw : { -1.0, -0.5, 0.0, 0.3, 1.0 })
        checkShape(*decoded, raw);
    // JSON has no NaN or infinity, so only finite numbers can come back.
    if (finiteFeel(*decoded)) {
        auto again = ControllerMapping::decode(decoded->encode());
        if (!again || !(*again == *decoded))
            std::abort();
    }
    return 0;
}
