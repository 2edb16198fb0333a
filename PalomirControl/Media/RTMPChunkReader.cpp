/*
 * Turns bytes that arrive in arbitrary pieces into whole RTMP messages. append() adds to one
 * buffer; next() has readChunk() take chunks off its front until a message is complete, then lets
 * applyControl() act on it and returns it if it was not meant for the reader itself. Fields a
 * chunk header leaves out come from the last header on the same chunk stream, so chunks must be
 * read strictly in order. A chunk is consumed whole or not at all, which lets next() simply be
 * called again after more bytes arrive.
 */
#include "Media/RTMPChunkReader.h"

#include <algorithm>
#include <array>

namespace palomir {

namespace {

constexpr std::uint32_t kExtendedTimestampMark = 0xFFFFFF;
// Message header sizes of formats 0 to 3.
constexpr std::array<std::size_t, 4> kHeaderSizes {11, 7, 3, 0};
constexpr std::uint32_t kChunkSizeMask = 0x7FFFFFFF;

// The caller must have checked that count bytes exist from at on. Example: 00 01 2C with count 3
// gives 300.
std::uint32_t readBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::uint32_t readLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

} // namespace

void RTMPChunkReader::append(std::span<const std::uint8_t> bytes)
{
    // Bytes already read are dropped here in one go, so reading a chunk only has to move front_.
    if (front_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(front_));
        front_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<RTMPChunkReader::Message> RTMPChunkReader::next()
{
    while (!error_) {
        std::uint32_t id = 0;
        const Step step = readChunk(id);
        if (step == Step::incomplete || step == Step::failed)
            return std::nullopt;
        if (step == Step::chunkRead)
            continue;
        Stream& stream = streams_[id];
        Message message {id, stream.header.type, stream.header.messageStreamID, stream.header.timestamp,
                         std::move(stream.payload)};
        // A moved-from payload has no promised content, so it is emptied explicitly. The header
        // stays, because later short headers build on it.
        stream.payload = {};
        // A new chunk size applies from the very next chunk, even to messages half gathered on
        // other streams. If the control message set error_, the loop ends here.
        if (!applyControl(message))
            return message;
    }
    return std::nullopt;
}

RTMPChunkReader::Step RTMPChunkReader::readChunk(std::uint32_t& completedStream)
{
    const auto bytes = std::span<const std::uint8_t>(buffer_).subspan(front_);
    if (bytes.empty())
        return Step::incomplete;
    const int format = bytes[0] >> 6;
    std::uint32_t id = bytes[0] & 0x3F;
    std::size_t at = 1;
    // Ids 0 and 1 announce the two- and three-byte forms, for ids from 64 up.
    if (id < 2) {
        const std::size_t extra = id == 0 ? 1 : 2;
        if (bytes.size() < 1 + extra)
            return Step::incomplete;
        // Examples: bytes 00 0A give id 74, and 01 0A 02 give 64 + 10 + 512 = 586.
        id = 64 + bytes[1] + (extra == 2 ? static_cast<std::uint32_t>(bytes[2]) * 256 : 0);
        at += extra;
    }
    const auto found = streams_.find(id);
    const bool known = found != streams_.end();
    // A stream's first chunk must be format 0, since the shorter forms borrow fields from an
    // earlier header.
    if (!known && (format != 0 || streams_.size() >= kMaxChunkStreams)) {
        error_ = Error::malformed;
        return Step::failed;
    }

    Header header = known ? found->second.header : Header {};
    const std::size_t headerSize = kHeaderSizes[static_cast<std::size_t>(format)];
    if (bytes.size() - at < headerSize)
        return Step::incomplete;
    std::uint32_t field = format <= 2 ? readBigEndian(bytes, at, 3) : 0;
    if (format <= 1) {
        header.length = readBigEndian(bytes, at + 3, 3);
        header.type = bytes[at + 6];
        if (header.length >= kMaxMessageBytes) {
            error_ = Error::tooLarge;
            return Step::failed;
        }
    }
    if (format == 0)
        header.messageStreamID = readLittleEndian32(bytes, at + 7);
    at += headerSize;
    // A format 3 chunk repeats the extended field whenever its stream's last header carried one.
    if (format <= 2)
        header.extendedTimestamp = field == kExtendedTimestampMark;
    // For format 3 the four bytes are stepped over and their value goes unused; left in place,
    // they would be taken for payload.
    if (header.extendedTimestamp) {
        if (bytes.size() - at < 4)
            return Step::incomplete;
        field = readBigEndian(bytes, at, 4);
        at += 4;
    }

    const bool continuing = format == 3 && known && found->second.gathering;
    if (format == 0) {
        // A format 3 chunk that starts the next message adds the format 0 timestamp again.
        header.timestamp = field;
        header.timestampDelta = field;
    } else if (format <= 2) {
        // Example: format 0 with 1000, then format 1 with 20, gives 1020; a format 3 chunk
        // starting another message gives 1040.
        header.timestampDelta = field;
        header.timestamp += field;
    } else if (!continuing) {
        header.timestamp += header.timestampDelta;
    }

    const std::size_t gathered = continuing ? found->second.payload.size() : 0;
    // A gathering stream holds less than header.length, so this cannot go below zero. A 300-byte
    // message at chunk size 128 comes as 128, 128 and 44.
    const std::size_t piece = std::min<std::size_t>(header.length - gathered, chunkSize_);
    if (bytes.size() - at < piece)
        return Step::incomplete;
    const std::size_t elsewhere = gatheredBytes() - (known ? found->second.payload.size() : 0);
    if (elsewhere + gathered + piece >= kMaxMessageBytes) {
        error_ = Error::tooLarge;
        return Step::failed;
    }

    // Stored state changes only from here on, so an incomplete chunk can be parsed again from its
    // first byte.
    Stream& stream = streams_[id];
    stream.header = header;
    if (!continuing)
        stream.payload = {}; // a new header ends whatever was gathered on this stream
    const auto content = bytes.subspan(at, piece);
    stream.payload.insert(stream.payload.end(), content.begin(), content.end());
    stream.gathering = stream.payload.size() < header.length;
    front_ += at + piece;
    if (stream.gathering)
        return Step::chunkRead;
    completedStream = id;
    return Step::messageDone;
}

bool RTMPChunkReader::applyControl(const Message& message)
{
    const auto type = RTMP::messageType(message.type);
    if (type != RTMP::MessageType::setChunkSize && type != RTMP::MessageType::abort)
        return false;
    // A payload under four bytes counts as 0: malformed as a chunk size, and without effect as an
    // abort, since no stream has id 0.
    const std::uint32_t value = message.payload.size() >= 4 ? readBigEndian(message.payload, 0, 4) : 0;
    if (type == RTMP::MessageType::setChunkSize) {
        if ((value & kChunkSizeMask) == 0)
            error_ = Error::malformed;
        else
            chunkSize_ = value & kChunkSizeMask;
        return true;
    }
    if (const auto aborted = streams_.find(value); aborted != streams_.end()) {
        aborted->second.payload = {};
        aborted->second.gathering = false;
    }
    return true;
}

std::size_t RTMPChunkReader::gatheredBytes() const
{
    std::size_t total = 0;
    for (const auto& [id, stream] : streams_)
        total += stream.payload.size();
    return total;
}

} // namespace palomir
