#pragma once

#include "Media/AMF0Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The bytes of RTMP publishing as our own client speaks it: the simple handshake, chunked messages
// with full headers, protocol control and AMF0 command messages, and a reader for the commands a
// server sends back. Stateless and total: readers answer with no value, never an exception.
namespace palomir::RTMP {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t version = 3;
constexpr std::size_t handshakeSize = 1536;
constexpr std::uint32_t defaultChunkSize = 128;
constexpr std::uint32_t preferredChunkSize = 4096;
// Objects nested deeper than this in a server's reply are refused rather than followed.
constexpr int kMaxObjectDepth = 32;
// Entries read per object, the end marker included.
constexpr int kMaxObjectEntries = 4096;

enum class MessageType : std::uint8_t {
    setChunkSize = 1,
    abort = 2,
    acknowledgement = 3,
    userControl = 4,
    windowAcknowledgementSize = 5,
    setPeerBandwidth = 6,
    audio = 8,
    video = 9,
    amf0Data = 18,
    amf0Command = 20,
};
std::optional<MessageType> messageType(std::uint8_t id);

enum class ChunkStream : std::uint32_t { control = 2, command = 3, audio = 4, video = 6 };
std::optional<ChunkStream> chunkStream(std::uint32_t id);

// A command a server sent: its name, transaction id and the numbers among its arguments.
struct Command {
    std::string name;
    double transaction = 0;
    std::vector<double> values;
};

// The information object of a status command ("onStatus"): what the server says happened.
struct Status {
    std::string level; // "status", "warning" or "error"
    std::string code;  // e.g. "NetStream.Publish.Start"
    std::string description;
};

// The message as chunks: a full header on the first, one-byte headers on the rest.
Bytes chunk(std::span<const std::uint8_t> message, MessageType type, ChunkStream stream,
            std::uint32_t messageStreamID, std::uint32_t timestamp, std::uint32_t chunkSize);
Bytes command(const std::string& name, double transaction, const std::vector<AMF0Value>& arguments,
              ChunkStream stream, std::uint32_t messageStreamID, std::uint32_t chunkSize);
Bytes acknowledgement(std::uint32_t sequenceNumber);
Bytes windowAcknowledgementSize(std::uint32_t size);
Bytes setChunkSize(std::uint32_t size);
Bytes connectCommand(const std::string& app, const std::string& tcURL, std::uint32_t chunkSize);
Bytes handshakeC0C1(std::uint32_t time, std::span<const std::uint8_t> random);
Bytes handshakeC2(std::span<const std::uint8_t> s1);

std::optional<Command> parseCommand(std::span<const std::uint8_t> payload);
// The string properties level, code and description of the first object after the command name,
// transaction id and null command object; none when there is no whole object there.
std::optional<Status> parseStatus(std::span<const std::uint8_t> payload);
// Readers start at `position` and advance it only when they succeed.
std::optional<std::string> readAMF0String(std::span<const std::uint8_t> bytes, std::size_t& position);
std::optional<double> readAMF0Number(std::span<const std::uint8_t> bytes, std::size_t& position);
bool skipAMF0Object(std::span<const std::uint8_t> bytes, std::size_t& position);

} // namespace palomir::RTMP
