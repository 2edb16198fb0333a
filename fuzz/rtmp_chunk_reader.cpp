// The RTMP chunk reader over arbitrary bytes in arbitrary pieces: it must never crash, never hand
// on a message at or past its size limit, and read nothing after an error. Every command payload
// also goes through the command and status readers.
#include "Media/RTMP.h"
#include "Media/RTMPChunkReader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut, as a socket would deliver it.
    const std::size_t piece = data[0] == 0 ? size : data[0];
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    palomir::RTMPChunkReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.subspan(at, std::min(piece, bytes.size() - at)));
        while (auto message = reader.next()) {
            if (reader.error() || message->payload.size() >= palomir::RTMPChunkReader::kMaxMessageBytes)
                std::abort();
            if (message->type == static_cast<std::uint8_t>(palomir::RTMP::MessageType::amf0Command)) {
                palomir::RTMP::parseCommand(message->payload);
                palomir::RTMP::parseStatus(message->payload);
            }
        }
        if (reader.error() && reader.next())
            std::abort();
    }
    return 0;
}
