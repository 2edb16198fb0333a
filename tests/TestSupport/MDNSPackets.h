#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::test {

using Bytes = std::vector<std::uint8_t>;

// Builds DNS datagrams for tests: uncompressed names, records counted into the header.
class MDNSPacketBuilder {
public:
    // A name on the wire: each label as a length byte and its bytes, then the zero byte.
    static Bytes name(std::initializer_list<std::string_view> labels);
    static Bytes aData(std::string_view dottedIPv4);
    static Bytes srvData(std::uint16_t port, const Bytes& target);

    MDNSPacketBuilder& question(const Bytes& owner, std::uint16_t type = 12);
    MDNSPacketBuilder& answer(const Bytes& owner, std::uint16_t type, const Bytes& data);
    MDNSPacketBuilder& additional(const Bytes& owner, std::uint16_t type, const Bytes& data);
    // Overrides the three record counts of the header (answer, authority, additional).
    MDNSPacketBuilder& counts(std::uint16_t answers, std::uint16_t authorities, std::uint16_t additionals);

    Bytes bytes() const;

private:
    static void record(Bytes& section, const Bytes& owner, std::uint16_t type, const Bytes& data);

    std::uint16_t questions_ = 0, answers_ = 0, authorities_ = 0, additionals_ = 0;
    Bytes questionBytes_, recordBytes_, additionalBytes_;
};

// A service's whole answer as responders send it: the PTR record, then SRV, TXT and A records of
// the instance and its host.
Bytes mdnsResponse(std::string_view instance, std::string_view type, std::string_view host, std::uint16_t port,
                   std::string_view address);

} // namespace palomir::test
