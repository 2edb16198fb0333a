/*
 * Builds outgoing RTMP bytes and reads the AMF0 commands that come back, without keeping state
 * between calls. On the way out, command and controlMessage prepare a payload and hand it to
 * chunk, which adds headers and splits it; the handshake bytes bypass chunk. On the way in,
 * parseCommand and parseStatus expect a payload already joined from its chunks and move one offset
 * through it with the AMF0 readers. Objects are walked by walkObject and skipValue, which call
 * each other for nested ones, within a depth and an entry limit.
 */
#include "Media/RTMP.h"

#include "Support/UTF8.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace palomir::RTMP {

namespace {

// The largest 24-bit value also signals that a 4-byte timestamp follows, so a timestamp equal to
// it needs the long form too.
constexpr std::uint32_t kMaxHeaderTimestamp = 0xFFFFFF;
constexpr std::uint8_t kContinuationFormat = 0xC0;
constexpr std::size_t kC1RandomSize = handshakeSize - 8;

void appendBigEndian(Bytes& out, std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

Bytes controlMessage(MessageType type, std::uint32_t value)
{
    Bytes payload;
    appendBigEndian(payload, value, 4);
    return chunk(payload, type, ChunkStream::control, 0, 0, defaultChunkSize);
}

// Sees one property of an object: reads its value and advances `at` past it when it wants the
// value, or leaves `at` alone to have the value skipped.
using PropertyVisitor = std::function<void(std::string_view key, std::span<const std::uint8_t> bytes, std::size_t& at)>;

bool walkObject(std::span<const std::uint8_t> bytes, std::size_t& position, int depth, const PropertyVisitor& visit);

// Steps over one value inside an object; false when it cannot be read whole.
bool skipValue(std::span<const std::uint8_t> bytes, std::size_t& at, int depth)
{
    auto skip = [&](std::size_t count) {
        if (bytes.size() - at < count)
            return false;
        at += count;
        return true;
    };
    if (at >= bytes.size())
        return false;
    // The counts include the marker: 1 for null or undefined, 2 for a boolean, 9 for a number. An
    // unlisted marker gives no length to step over, so the walk ends there.
    switch (bytes[at]) {
    case 0x05:
    case 0x06:
        return skip(1);
    case 0x01:
        return skip(2);
    case 0x00:
        return skip(9);
    case 0x02:
    case 0x0C:
        return readAMF0String(bytes, at).has_value();
    case 0x03:
    case 0x08:
        // The empty visitor makes the nested walk skip its values, and the added level lets the
        // depth limit end the recursion.
        return walkObject(bytes, at, depth + 1, {});
    default:
        return false;
    }
}

// Walks the pairs of an object or ECMA array and moves `position` past the end marker on success
// alone. The visitor runs before the object is known to be whole, so what it stored must be
// dropped when this returns false.
bool walkObject(std::span<const std::uint8_t> bytes, std::size_t& position, int depth, const PropertyVisitor& visit)
{
    if (depth > kMaxObjectDepth || position >= bytes.size())
        return false;
    // An ECMA array has a 4-byte count after its marker. It is passed over, since the end marker
    // decides where the pairs stop. This can put `at` past the end, hence the first test in the
    // loop.
    std::size_t at = position + (bytes[position] == 0x08 ? 5 : 1);
    for (int entry = 0; entry < kMaxObjectEntries; ++entry) {
        if (at > bytes.size() || bytes.size() - at < 2)
            return false;
        std::size_t keyLength = readBigEndian(bytes, at, 2);
        at += 2;
        if (keyLength == 0) {
            if (at >= bytes.size() || bytes[at] != 0x09)
                return false;
            position = at + 1;
            return true;
        }
        if (bytes.size() - at < keyLength)
            return false;
        std::string_view key(reinterpret_cast<const char*>(bytes.data() + at), keyLength);
        at += keyLength;
        const std::size_t valueAt = at;
        if (visit)
            visit(key, bytes, at);
        if (at == valueAt && !skipValue(bytes, at, depth))
            return false;
    }
    return false;
}

} // namespace

std::optional<MessageType> messageType(std::uint8_t id)
{
    switch (id) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 18: case 20:
        return static_cast<MessageType>(id);
    default:
        return std::nullopt;
    }
}

std::optional<ChunkStream> chunkStream(std::uint32_t id)
{
    switch (id) {
    case 2: case 3: case 4: case 6:
        return static_cast<ChunkStream>(id);
    default:
        return std::nullopt;
    }
}

Bytes chunk(std::span<const std::uint8_t> message, MessageType type, ChunkStream stream,
            std::uint32_t messageStreamID, std::uint32_t timestamp, std::uint32_t chunkSize)
{
    const auto streamID = static_cast<std::uint8_t>(stream);
    const bool extended = timestamp >= kMaxHeaderTimestamp;
    // A chunk size of 0 would divide by zero below and never advance the loop.
    const std::size_t size = std::max<std::uint32_t>(chunkSize, 1);
    Bytes out;
    out.reserve(message.size() + 16 + message.size() / size * 5);
    out.push_back(streamID);
    appendBigEndian(out, std::min(timestamp, kMaxHeaderTimestamp), 3);
    appendBigEndian(out, message.size(), 3);
    out.push_back(static_cast<std::uint8_t>(type));
    // Unlike the other header fields, the message stream id goes lowest byte first.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(messageStreamID >> shift));
    if (extended)
        appendBigEndian(out, timestamp, 4);
    // With a timestamp below the limit, 300 bytes at chunk size 128 go out as 128, 128 and 44: 12
    // + 300 + 2 = 314 bytes with the headers. An empty message is a header alone.
    for (std::size_t at = 0; at < message.size(); at += size) {
        if (at > 0) {
            out.push_back(kContinuationFormat | streamID);
            // The extended timestamp is repeated in continuations; a peer that expects it there
            // would otherwise take four payload bytes for it.
            if (extended)
                appendBigEndian(out, timestamp, 4);
        }
        auto piece = message.subspan(at, std::min(size, message.size() - at));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// Lays the name, the transaction number and the arguments end to end as separate AMF0 values, the
// layout parseCommand reads. The message timestamp is 0.
Bytes command(const std::string& name, double transaction, const std::vector<AMF0Value>& arguments,
              ChunkStream stream, std::uint32_t messageStreamID, std::uint32_t chunkSize)
{
    Bytes payload = AMF0Value::string(name).encoded();
    append(payload, AMF0Value::number(transaction).encoded());
    for (const auto& argument : arguments)
        append(payload, argument.encoded());
    return chunk(payload, MessageType::amf0Command, stream, messageStreamID, 0, chunkSize);
}

Bytes acknowledgement(std::uint32_t sequenceNumber)
{
    return controlMessage(MessageType::acknowledgement, sequenceNumber);
}

Bytes windowAcknowledgementSize(std::uint32_t size)
{
    return controlMessage(MessageType::windowAcknowledgementSize, size);
}

Bytes setChunkSize(std::uint32_t size)
{
    // The top bit of this field has to be zero.
    return controlMessage(MessageType::setChunkSize, size & 0x7FFFFFFF);
}

Bytes connectCommand(const std::string& app, const std::string& tcURL, std::uint32_t chunkSize)
{
    auto object = AMF0Value::object({
        {"app", AMF0Value::string(app)},
        {"type", AMF0Value::string("nonprivate")},
        {"flashVer", AMF0Value::string("FMLE/3.0 (compatible; Palomir)")},
        {"tcUrl", AMF0Value::string(tcURL)},
        {"fpad", AMF0Value::boolean(false)},
        {"capabilities", AMF0Value::number(239)},
        {"audioCodecs", AMF0Value::number(3575)},
        {"videoCodecs", AMF0Value::number(252)},
        {"videoFunction", AMF0Value::number(1)},
    });
    // Goes out as transaction 1 on message stream 0, since no stream has been created yet at
    // connect.
    return command("connect", 1, {object}, ChunkStream::command, 0, chunkSize);
}

Bytes handshakeC0C1(std::uint32_t time, std::span<const std::uint8_t> random)
{
    Bytes out {version};
    appendBigEndian(out, time, 4);
    appendBigEndian(out, 0, 4);
    // Surplus random bytes are cut at 1528, and the resize fills a shortfall with zeros, so the
    // result is 1537 bytes for any input.
    auto taken = random.first(std::min(random.size(), kC1RandomSize));
    out.insert(out.end(), taken.begin(), taken.end());
    out.resize(1 + handshakeSize, 0);
    return out;
}

Bytes handshakeC2(std::span<const std::uint8_t> s1)
{
    auto echoed = s1.first(std::min(s1.size(), handshakeSize));
    return Bytes(echoed.begin(), echoed.end());
}

std::optional<std::string> readAMF0String(std::span<const std::uint8_t> bytes, std::size_t& position)
{
    if (position >= bytes.size())
        return std::nullopt;
    const bool isLong = bytes[position] == 0x0C;
    if (bytes[position] != 0x02 && !isLong)
        return std::nullopt;
    const std::size_t lengthBytes = isLong ? 4 : 2;
    if (bytes.size() - position < 1 + lengthBytes)
        return std::nullopt;
    const std::size_t length = readBigEndian(bytes, position + 1, static_cast<int>(lengthBytes));
    const std::size_t start = position + 1 + lengthBytes;
    // The header is known to be present, so `start` is at most the size and the subtraction cannot
    // wrap.
    if (bytes.size() - start < length)
        return std::nullopt;
    std::string_view raw(reinterpret_cast<const char*>(bytes.data() + start), length);
    position = start + length;
    return UTF8::repaired(raw);
}

std::optional<double> readAMF0Number(std::span<const std::uint8_t> bytes, std::size_t& position)
{
    if (position >= bytes.size() || bytes[position] != 0x00 || bytes.size() - position < 9)
        return std::nullopt;
    double value = std::bit_cast<double>(readBigEndian(bytes, position + 1, 8));
    position += 9;
    return value;
}

// The marker byte is not checked, so call this where it is 0x03 or 0x08, as parseCommand does.
bool skipAMF0Object(std::span<const std::uint8_t> bytes, std::size_t& position)
{
    return walkObject(bytes, position, 0, {});
}

// Gives none just when the name or transaction is unreadable. A later argument that cannot be read
// ends the loop, and the numbers found so far are kept. Other values are stepped over, so
// "_result", 4, null, 1 yields values {1}.
std::optional<Command> parseCommand(std::span<const std::uint8_t> payload)
{
    std::size_t at = 0;
    auto name = readAMF0String(payload, at);
    if (!name)
        return std::nullopt;
    auto transaction = readAMF0Number(payload, at);
    if (!transaction)
        return std::nullopt;
    Command result {std::move(*name), *transaction, {}};
    while (at < payload.size()) {
        const std::uint8_t marker = payload[at];
        bool read = true;
        if (marker == 0x00) {
            auto number = readAMF0Number(payload, at);
            if ((read = number.has_value()))
                result.values.push_back(*number);
        } else if (marker == 0x01) {
            read = payload.size() - at >= 2;
            at += read ? 2 : 0;
        } else if (marker == 0x05 || marker == 0x06) {
            ++at;
        } else if (marker == 0x02 || marker == 0x0C) {
            read = readAMF0String(payload, at).has_value();
        } else if (marker == 0x03 || marker == 0x08) {
            read = skipAMF0Object(payload, at);
        } else {
            read = false;
        }
        if (!read)
            break;
    }
    return result;
}

std::optional<Status> parseStatus(std::span<const std::uint8_t> payload)
{
    std::size_t at = 0;
    if (!readAMF0String(payload, at) || !readAMF0Number(payload, at))
        return std::nullopt;
    // The information object comes after the command object, which is null.
    while (at < payload.size() && payload[at] == 0x05)
        ++at;
    if (at >= payload.size() || (payload[at] != 0x03 && payload[at] != 0x08))
        return std::nullopt;
    Status status;
    // A known key whose value is not a string leaves `valueAt` in place, so walkObject skips the
    // value and the field stays as it was. A repeated key overwrites the earlier text.
    auto visit = [&status](std::string_view key, std::span<const std::uint8_t> bytes, std::size_t& valueAt) {
        std::string* field = key == "level" ? &status.level
                             : key == "code" ? &status.code
                             : key == "description" ? &status.description
                                                    : nullptr;
        if (!field)
            return;
        if (auto text = readAMF0String(bytes, valueAt))
            *field = std::move(*text);
    };
    if (!walkObject(payload, at, 0, visit))
        return std::nullopt;
    return status;
}

} // namespace palomir::RTMP
