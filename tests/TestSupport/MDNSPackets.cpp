/*
 * Assembles DNS messages byte by byte for tests. Names and record data are made first as plain
 * byte strings, then added to the question, answer or additional section, which are kept apart so
 * that calls may come in any order. The header is written only when the message is requested, from
 * counters that normally follow the added entries but can be overridden.
 */
#include "MDNSPackets.h"

#include <arpa/inet.h>

namespace palomir::test {

namespace {

// High byte first, as DNS sends numbers: 0x8400 becomes 84 00.
void append16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Each dot starts a new label: "cam.local" becomes 3 "cam" 5 "local" 0, 11 bytes in all. A label
// that itself contains a dot has to be built from separate labels instead.
Bytes dottedName(std::string_view dotted)
{
    Bytes out;
    while (!dotted.empty()) {
        const auto dot = dotted.find('.');
        const auto label = dotted.substr(0, dot);
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    out.push_back(0);
    return out;
}

} // namespace

Bytes MDNSPacketBuilder::name(std::initializer_list<std::string_view> labels)
{
    Bytes out;
    for (auto label : labels) {
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

Bytes MDNSPacketBuilder::aData(std::string_view dottedIPv4)
{
    // Zeroed first, so text that is not an IPv4 address yields 0.0.0.0. The string copy below
    // supplies the terminating null a string_view may lack.
    in_addr address {};
    ::inet_pton(AF_INET, std::string(dottedIPv4).c_str(), &address);
    // Already in network order, so the bytes are taken as they lie in memory.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    return Bytes(raw, raw + 4);
}

Bytes MDNSPacketBuilder::srvData(std::uint16_t port, const Bytes& target)
{
    Bytes out;
    append16(out, 0); // priority
    append16(out, 0); // weight
    append16(out, port);
    out.insert(out.end(), target.begin(), target.end());
    return out;
}

// Leaves the counters alone; the caller raises the one for its section.
void MDNSPacketBuilder::record(Bytes& section, const Bytes& owner, std::uint16_t type, const Bytes& data)
{
    section.insert(section.end(), owner.begin(), owner.end());
    append16(section, type);
    append16(section, 0x8001); // IN with the cache-flush bit, as responders send it
    append16(section, 0); // time to live: 120 s
    append16(section, 120);
    append16(section, static_cast<std::uint16_t>(data.size()));
    section.insert(section.end(), data.begin(), data.end());
}

MDNSPacketBuilder& MDNSPacketBuilder::question(const Bytes& owner, std::uint16_t type)
{
    questionBytes_.insert(questionBytes_.end(), owner.begin(), owner.end());
    append16(questionBytes_, type);
    // Class IN, with the top bit clear: in an mDNS question that bit would ask for a unicast
    // reply.
    append16(questionBytes_, 1);
    ++questions_;
    return *this;
}

MDNSPacketBuilder& MDNSPacketBuilder::answer(const Bytes& owner, std::uint16_t type, const Bytes& data)
{
    record(recordBytes_, owner, type, data);
    ++answers_;
    return *this;
}

MDNSPacketBuilder& MDNSPacketBuilder::additional(const Bytes& owner, std::uint16_t type, const Bytes& data)
{
    record(additionalBytes_, owner, type, data);
    ++additionals_;
    return *this;
}

MDNSPacketBuilder& MDNSPacketBuilder::counts(std::uint16_t answers, std::uint16_t authorities, std::uint16_t additionals)
{
    // Only the header changes, so it can disagree with the records present. Entries added
    // afterwards still raise these numbers, so call this last for exact values.
    answers_ = answers;
    authorities_ = authorities;
    additionals_ = additionals;
    return *this;
}

Bytes MDNSPacketBuilder::bytes() const
{
    Bytes out;
    // The message ID, zero as usual in multicast DNS. The header is six 16-bit fields, 12 bytes;
    // authority records have a count but no bytes here.
    append16(out, 0);
    append16(out, 0x8400); // response, authoritative
    append16(out, questions_);
    append16(out, answers_);
    append16(out, authorities_);
    append16(out, additionals_);
    out.insert(out.end(), questionBytes_.begin(), questionBytes_.end());
    out.insert(out.end(), recordBytes_.begin(), recordBytes_.end());
    out.insert(out.end(), additionalBytes_.begin(), additionalBytes_.end());
    return out;
}

Bytes mdnsResponse(std::string_view instance, std::string_view type, std::string_view host, std::uint16_t port,
                   std::string_view address)
{
    Bytes serviceType = dottedName(std::string(type) + ".local");
    // The instance goes in as a single label, so "Cam 1.2" keeps its dot. `type` gets ".local"
    // appended, whereas `host` must already be complete.
    Bytes full {static_cast<std::uint8_t>(instance.size())};
    full.insert(full.end(), instance.begin(), instance.end());
    full.insert(full.end(), serviceType.begin(), serviceType.end());
    const Bytes target = dottedName(host);
    // Types 12, 33, 16 and 1 are PTR, SRV, TXT and A. The TXT data is one empty string, since a
    // TXT record may not have no data at all.
    return MDNSPacketBuilder()
        .answer(serviceType, 12, full)
        .additional(full, 33, MDNSPacketBuilder::srvData(port, target))
        .additional(full, 16, Bytes {0})
        .additional(target, 1, MDNSPacketBuilder::aData(address))
        .bytes();
}

} // namespace palomir::test
