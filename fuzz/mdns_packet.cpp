// Every datagram a host sends to the mDNS port goes through the record parser.
#include "Net/PalomirMDNSPacket.h"

#include <cstdlib>
#include <variant>

namespace {

using palomir::PalomirMDNSPacket;

void checkName(const PalomirMDNSPacket::Name& name)
{
    // At most 127 labels fit in 255 octets; no label is empty (a zero length ends the name).
    if (name.size() > 127)
        std::abort();
    for (const auto& label : name)
        if (label.empty())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    if (const auto records = PalomirMDNSPacket::parse(datagram)) {
        if (records->empty() || records->size() > PalomirMDNSPacket::kMaxRecords)
            std::abort();
        for (const auto& record : *records) {
            checkName(record.name);
            if (const auto* pointer = std::get_if<PalomirMDNSPacket::Pointer>(&record.kind))
                checkName(pointer->target);
            else if (const auto* service = std::get_if<PalomirMDNSPacket::Service>(&record.kind))
                checkName(service->target);
        }
    }
    if (size > PalomirMDNSPacket::kHeaderBytes)
        if (const auto name = PalomirMDNSPacket::readName(datagram, PalomirMDNSPacket::kHeaderBytes)) {
            checkName(name->name);
            if (name->next <= PalomirMDNSPacket::kHeaderBytes || name->next > size)
                std::abort();
        }
    return 0;
}
