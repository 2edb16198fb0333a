// Address texts, raw socket addresses and fixed C strings from outside: none may crash, and a cut
// text must stay a prefix within its budget.
#include "Net/PalomirCString.h"
#include "Net/PalomirNetworkInterface.h"
#include "Net/PalomirSocketAPI.h"

#include <cstdlib>
#include <cstring>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int64_t limit = data[0] % 40;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    PalomirSocketAPI::parseIPv4(text);
    PalomirNetworkInterface::subnetPrefixOf(text);
    PalomirSocketAPI::describe(std::span<const std::uint8_t>(data, size));
    PalomirSocketAPI::stringFromNulTerminated(std::span<const char>(text.data(), text.size()));

    const std::string cut = PalomirCString::truncate(text, limit);
    if (static_cast<std::int64_t>(cut.size()) > limit || text.substr(0, cut.size()) != cut)
        std::abort();
    char fixed[24];
    PalomirCString::write(text, fixed);
    if (fixed[sizeof fixed - 1] != '\0')
        std::abort();
    return 0;
}
