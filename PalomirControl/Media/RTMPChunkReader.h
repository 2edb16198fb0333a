#pragma once

#include "Media/RTMP.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace palomir {

// Cuts the chunk stream a server sends into whole messages: every header form (0 to 3), the one-,
// two- and three-byte basic headers, extended timestamps, messages interleaved across chunk
// streams, and the server's own Set Chunk Size and Abort (applied here, never handed on). A pure
// reader: it never throws, and after an error it reads nothing more.
class RTMPChunkReader {
public:
    // Messages of this size or more are refused, as is holding this much in unfinished messages.
    static constexpr std::size_t kMaxMessageBytes = 1'048'576;
    // Chunk streams a server may open; a server needs a handful.
    static constexpr std::size_t kMaxChunkStreams = 64;

    struct Message {
        std::uint32_t chunkStream = 0;
        std::uint8_t type = 0;
        std::uint32_t messageStreamID = 0;
        std::uint32_t timestamp = 0;
        RTMP::Bytes payload;
    };

    enum class Error {
        tooLarge,  // a message, or the unfinished ones together, reached kMaxMessageBytes
        malformed, // a header that refers to nothing, too many chunk streams, a chunk size of 0
    };

    void append(std::span<const std::uint8_t> bytes);
    // The next whole message, or none until more bytes arrive (or after an error).
    std::optional<Message> next();

    std::optional<Error> error() const { return error_; }
    std::uint32_t chunkSize() const { return chunkSize_; }
    // Bytes appended and not yet read into a chunk.
    std::size_t bufferedBytes() const { return buffer_.size() - front_; }

private:
    // What the last header on one chunk stream said.
    struct Header {
        std::uint32_t timestamp = 0;
        std::uint32_t timestampDelta = 0;
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        std::uint32_t messageStreamID = 0;
        bool extendedTimestamp = false;
    };
    // One chunk stream: its last header and the message being gathered on it.
    struct Stream {
        Header header;
        bool gathering = false;
        RTMP::Bytes payload;
    };

    enum class Step { incomplete, chunkRead, messageDone, failed };

    Step readChunk(std::uint32_t& completedStream);
    bool applyControl(const Message& message);
    std::size_t gatheredBytes() const;

    RTMP::Bytes buffer_;
    std::size_t front_ = 0;
    std::map<std::uint32_t, Stream> streams_;
    std::uint32_t chunkSize_ = RTMP::defaultChunkSize;
    std::optional<Error> error_;
};

} // namespace palomir
