/*
 * Turns DNS datagrams into typed records and service names into PTR queries. Parsing steps over
 * the header and the questions, then walks the answer, authority and additional records as one
 * run, with readName decoding owner names and the names inside record data. Each length is checked
 * against the bytes left before it is used, and an offset handed on never passes the end of the
 * datagram. Encoding splits a dotted name into labels and writes them uncompressed.
 */
#include "Net/PalomirMDNSPacket.h"

#include "Support/UTF8.h"

namespace palomir {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Both top bits set in a length byte mark a compression pointer; the other 14 bits are an offset
// from the start of the datagram.
constexpr std::uint8_t kPointerMark = 0xC0;
constexpr std::size_t kRecordFixedBytes = 10; // type, class, time to live, data length
constexpr std::size_t kQuestionFixedBytes = 4; // type, class
constexpr std::uint16_t kClassIN = 1;

// Reads big-endian: bytes 14 E9 give 0x14E9, 5353. There is no bounds check, so the caller must
// know that both bytes exist.
std::uint16_t read16(Bytes bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void append16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Expects data and length to lie inside the datagram, as parse has checked. Names are read from
// the whole datagram, not just the record's data, because a compression pointer may lead back to
// earlier bytes.
std::optional<PalomirMDNSPacket::RecordKind> recordKind(Bytes datagram, std::uint16_t type, std::size_t data,
                                                       std::size_t length)
{
    switch (type) {
    case PalomirMDNSPacket::kTypeA:
        if (length != 4)
            return std::nullopt;
        return PalomirMDNSPacket::Address {std::to_string(datagram[data]) + "." + std::to_string(datagram[data + 1])
                                           + "." + std::to_string(datagram[data + 2]) + "."
                                           + std::to_string(datagram[data + 3])};
    case PalomirMDNSPacket::kTypeSRV: {
        // Priority, weight and port take two bytes each, and the target name needs at least one
        // more. Priority and weight are not kept.
        if (length < 7)
            return std::nullopt;
        auto target = PalomirMDNSPacket::readName(datagram, data + 6);
        if (!target)
            return std::nullopt;
        return PalomirMDNSPacket::Service {std::move(target->name), read16(datagram, data + 4)};
    }
    case PalomirMDNSPacket::kTypePTR: {
        auto target = PalomirMDNSPacket::readName(datagram, data);
        if (!target)
            return std::nullopt;
        return PalomirMDNSPacket::Pointer {std::move(target->name)};
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<PalomirMDNSPacket::NameRead> PalomirMDNSPacket::readName(Bytes datagram, std::size_t offset)
{
    Name name;
    // Set at the first pointer only. The name's bytes end there in the original position, however
    // many further jumps the labels take.
    std::optional<std::size_t> afterFirstJump;
    int pointers = 0;
    std::size_t wireLength = 1; // the final zero byte
    while (offset < datagram.size()) {
        const std::uint8_t c = datagram[offset];
        if (c == 0)
            return NameRead {std::move(name), afterFirstJump.value_or(offset + 1)};
        if (c >= kPointerMark) {
            if (offset + 1 >= datagram.size() || ++pointers > kMaxPointers)
                return std::nullopt;
            if (!afterFirstJump)
                afterFirstJump = offset + 2;
            // Bytes C0 0C give offset 12, the first byte after the header. An offset past the end
            // stops the loop and the read fails.
            offset = static_cast<std::size_t>(c & 0x3F) << 8 | datagram[offset + 1];
            continue;
        }
        // Values 64 to 191 are neither a plain label length nor a pointer.
        if (c > kMaxLabelBytes)
            return std::nullopt;
        wireLength += 1 + c;
        // The loop condition keeps offset below the size, so this unsigned subtraction cannot
        // wrap.
        if (wireLength > kMaxNameOctets || datagram.size() - offset - 1 < c)
            return std::nullopt;
        const auto* label = reinterpret_cast<const char*>(datagram.data() + offset + 1);
        name.push_back(UTF8::repaired(std::string_view(label, c)));
        offset += 1 + c;
    }
    return std::nullopt;
}

std::optional<std::vector<PalomirMDNSPacket::Record>> PalomirMDNSPacket::parse(Bytes datagram)
{
    if (datagram.size() < kHeaderBytes)
        return std::nullopt;
    const std::size_t questions = read16(datagram, 4);
    const std::size_t total = std::size_t {read16(datagram, 6)} + read16(datagram, 8) + read16(datagram, 10);
    if (total == 0 || total > kMaxRecords)
        return std::nullopt;

    std::size_t offset = kHeaderBytes;
    for (std::size_t i = 0; i < questions; ++i) {
        auto question = readName(datagram, offset);
        // The next offset is at most the datagram's size, so the subtraction stays at zero or
        // above. A bad question fails the whole parse, since the start of the records is then
        // unknown.
        if (!question || datagram.size() - question->next < kQuestionFixedBytes)
            return std::nullopt;
        offset = question->next + kQuestionFixedBytes;
    }

    std::vector<Record> records;
    for (std::size_t i = 0; i < total; ++i) {
        auto owner = readName(datagram, offset);
        if (!owner || datagram.size() - owner->next < kRecordFixedBytes)
            break;
        const std::size_t fixed = owner->next;
        const std::uint16_t type = read16(datagram, fixed);
        const std::size_t length = read16(datagram, fixed + 8);
        const std::size_t data = fixed + kRecordFixedBytes;
        if (datagram.size() - data < length)
            break;
        // An unsupported type or unusable data skips just this record; the walk goes on.
        if (auto kind = recordKind(datagram, type, data, length))
            records.push_back(Record {std::move(owner->name), std::move(*kind)});
        // Advances by the declared length, not by what recordKind read, so records of unknown
        // types are stepped over too.
        offset = data + length;
    }
    if (records.empty())
        return std::nullopt;
    return records;
}

std::vector<std::uint8_t> PalomirMDNSPacket::encodeName(std::string_view name)
{
    std::vector<std::uint8_t> out;
    // For "_onvif._tcp.local" this writes 6, 4 and 5 before the labels and a final zero, 19 bytes
    // in all.
    for (const auto& label : labels(name)) {
        if (label.size() > kMaxLabelBytes)
            continue;
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> PalomirMDNSPacket::encodeQuery(std::string_view name)
{
    std::vector<std::uint8_t> out;
    append16(out, 0); // ID
    append16(out, 0); // flags: standard query
    append16(out, 1); // questions
    append16(out, 0);
    append16(out, 0);
    append16(out, 0);
    const auto question = encodeName(name);
    out.insert(out.end(), question.begin(), question.end());
    append16(out, kTypePTR);
    // The top bit (unicast answer wanted) stays clear: answers come by multicast.
    append16(out, kClassIN);
    return out;
}

PalomirMDNSPacket::Name PalomirMDNSPacket::labels(std::string_view dotted)
{
    Name pieces;
    while (!dotted.empty()) {
        const auto dot = dotted.find('.');
        const auto piece = dotted.substr(0, dot);
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (dot == std::string_view::npos)
            break;
        dotted.remove_prefix(dot + 1);
    }
    return pieces;
}

} // namespace palomir
