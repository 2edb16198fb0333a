// Any message, speed (NaN and infinities included), preset and address makes one frame that
// decodes to one message of the same kind for a camera the frame can name.
#include "Panels/Pelco/Pelco.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Pelco = palomir::Pelco;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 22)
        return 0;
    double first = 0;
    double second = 0;
    int number = 0;
    int address = 0;
    std::memcpy(&first, data + 2, sizeof first);
    std::memcpy(&second, data + 10, sizeof second);
    std::memcpy(&number, data + 18, sizeof number);
    address = static_cast<std::int8_t>(data[1]) * 7;
    const auto variant = data[0] & 0x80 ? Pelco::Variant::p : Pelco::Variant::d;
    Pelco::Message message;
    switch (data[0] % 8) {
    case 0: message = Pelco::PanTilt {first, second}; break;
    case 1: message = Pelco::Zoom {first}; break;
    case 2: message = Pelco::Focus {first}; break;
    case 3: message = Pelco::Iris {first}; break;
    case 4: message = Pelco::GotoPreset {number}; break;
    case 5: message = Pelco::SetPreset {number}; break;
    case 6: message = Pelco::ClearPreset {number}; break;
    default: message = Pelco::Stop {}; break;
    }
    auto bytes = Pelco::frame(message, address, variant);
    if (bytes.size() != (variant == Pelco::Variant::d ? Pelco::kFrameBytesD : Pelco::kFrameBytesP))
        std::abort();
    auto found = Pelco::decode(bytes);
    if (found.size() != 1 || !bytes.empty())
        std::abort();
    const int lowest = 1;
    const int highest = variant == Pelco::Variant::d ? 255 : 256;
    if (found[0].address != std::clamp(address, lowest, highest))
        std::abort();
    // Presets keep their kind and their number clamped to a byte.
    const int preset = std::clamp(number, 0, 255);
    if ((data[0] % 8 == 4 && found[0].message != Pelco::Message {Pelco::GotoPreset {preset}})
        || (data[0] % 8 == 5 && found[0].message != Pelco::Message {Pelco::SetPreset {preset}})
        || (data[0] % 8 == 6 && found[0].message != Pelco::Message {Pelco::ClearPreset {preset}}))
        std::abort();
    return 0;
}
