// Datagrams from the LAN as the discovery listeners meet them: the network-setup responder answers
// only its whole enquiry, and the service browser's table takes every mDNS packet, staying within
// its bound and reporting only services it can address.
// Input: records of [length: 2 bytes][datagram…].
#include "Net/DiscoveredServiceTable.h"
#include "Net/PalomirMDNSPacket.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"

#include <algorithm>
#include <cstdlib>
#include <span>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DiscoveredServiceTable table({"_onvif._tcp", "_http._tcp", "_ndi._tcp"});
    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 2) {
        const std::size_t length = std::min<std::size_t>(input[0] << 8 | input[1], input.size() - 2);
        const auto datagram = input.subspan(2, length);
        input = input.subspan(2 + length);

        if (IPCardDiscoveryResponder::isEnquiry(datagram) && datagram.size() != IPCardDiscoveryResponder::expectedEnquiry().size())
            std::abort();

        auto records = PalomirMDNSPacket::parse(datagram);
        if (!records)
            continue;
        table.merge(std::move(*records));
        if (table.size() > DiscoveredServiceTable::kMaxServices)
            std::abort();
        for (const auto& service : table.takeReports()) {
            const auto& types = table.types();
            if (!service.host || !service.port || std::find(types.begin(), types.end(), service.type) == types.end())
                std::abort();
        }
    }
    return 0;
}
