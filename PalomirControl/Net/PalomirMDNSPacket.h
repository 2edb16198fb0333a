#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace palomir {

// The DNS wire format as the service browser needs it: PTR queries out, PTR, SRV and A records in.
// Pure functions over bytes; nothing here throws, logs or touches a socket.
class PalomirMDNSPacket {
public:
    // A domain name as its labels, each decoded as UTF-8 (invalid bytes become U+FFFD). Labels
    // are kept apart because a label may itself contain a dot (an instance named "Cam 1.2").
    using Name = std::vector<std::string>;

    struct Pointer {
        Name target;
        bool operator==(const Pointer&) const = default;
    };
    struct Service {
        Name target;
        std::uint16_t port = 0;
        bool operator==(const Service&) const = default;
    };
    struct Address {
        std::string host; // dotted decimal IPv4
        bool operator==(const Address&) const = default;
    };
    using RecordKind = std::variant<Pointer, Service, Address>;

    struct Record {
        Name name; // the owner name
        RecordKind kind;
        bool operator==(const Record&) const = default;
    };

    struct NameRead {
        Name name;
        std::size_t next = 0; // the offset just after the name where it started
    };

    static constexpr std::size_t kHeaderBytes = 12;
    // More answer, authority and additional records than this: the datagram is ignored.
    static constexpr std::size_t kMaxRecords = 511;
    // Compression pointers followed per name; one more fails (this also ends pointer loops).
    static constexpr int kMaxPointers = 16;
    // A name's wire length (length bytes, labels and the final zero) may not pass this.
    static constexpr std::size_t kMaxNameOctets = 255;
    static constexpr std::size_t kMaxLabelBytes = 63;

    static constexpr std::uint16_t kTypeA = 1;
    static constexpr std::uint16_t kTypePTR = 12;
    static constexpr std::uint16_t kTypeSRV = 33;

    // The answer, authority and additional records of one datagram that are PTR, SRV or A, in
    // packet order; absent when the datagram is malformed before any such record or holds none.
    // Records after a fault are dropped, those before it kept.
    static std::optional<std::vector<Record>> parse(std::span<const std::uint8_t> datagram);

    // The (possibly compressed) name at `offset`; absent when it cannot be read.
    static std::optional<NameRead> readName(std::span<const std::uint8_t> datagram, std::size_t offset);

    // A standard query (ID 0, multicast answer wanted) with one PTR question for `name`.
    static std::vector<std::uint8_t> encodeQuery(std::string_view name);

    // `name` split at "." (empty pieces dropped), each piece a length byte and its bytes, then a
    // zero byte. A piece over 63 bytes cannot be written and is left out.
    static std::vector<std::uint8_t> encodeName(std::string_view name);

    // The pieces of a dotted name, empty ones dropped.
    static Name labels(std::string_view dotted);
};

} // namespace palomir
