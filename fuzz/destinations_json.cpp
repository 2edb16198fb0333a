// Decodes arbitrary bytes as a destinations file (hand-edited, damaged or written by another
// version) and writes the list back: nothing may throw, and what was written must read again as
// the same list in the same order.
#include "Models/StreamDestinationStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using palomir::StreamDestinationStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto destinations = StreamDestinationStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!destinations)
        return 0;
    for (const auto& destination : *destinations)
        (void)destination.connectURL();
    if (StreamDestinationStore::decode(StreamDestinationStore::encode(*destinations)) != destinations)
        std::abort();
    return 0;
}
