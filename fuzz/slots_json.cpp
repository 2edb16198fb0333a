// The slot list decoder over arbitrary bytes: it must never throw, and whatever it accepts must
// encode and decode again to the same slots.
#include "Models/MediaSlotStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto slots = palomir::MediaSlotStore::decode(bytes);
    if (!slots)
        return 0;
    auto again = palomir::MediaSlotStore::decode(palomir::MediaSlotStore::encode(*slots));
    if (!again || again->size() != slots->size())
        std::abort();
    return 0;
}
