// Datagrams as a panel on the LAN may send them: parsing never fails loudly, and a parsed packet
// serialises back to exactly the bytes its length field covered.
#include "Panels/ATEM/ATEMPacket.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto packet = palomir::ATEMPacket::parse({data, size});
    if (!packet)
        return 0;
    auto bytes = packet->serialised();
    if (bytes.size() > size || std::memcmp(bytes.data(), data, bytes.size()) != 0)
        std::abort();
    return 0;
}
