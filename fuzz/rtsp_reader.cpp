// What an RTSP camera sends, read the way the client reads it: arbitrary chunks appended to one
// buffer, interleaved frames cut off its front, replies and camera requests taken in between, and
// every reply's challenges, session and transport values handed on.
#include "Media/RTSP.h"
#include "Media/RTSPInterleavedFrame.h"
#include "Media/RTSPReply.h"
#include "Net/HTTPAuthorisation.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace palomir;

void use(const RTSPReply& reply)
{
    if (auto authorisation = HTTPAuthorisation::answering(reply.challenges, {"user", "pass\"word"})) {
        authorisation->value("SETUP", "rtsp://cam/track");
        authorisation->value("PLAY", "rtsp://cam/");
    }
    if (const auto session = reply.header("session"))
        RTSPReply::sessionID(*session);
    if (const auto transport = reply.header("transport"))
        RTSPReply::interleavedChannel(*transport);
}

// Consumes everything complete at the front; aborts when a parser claims more than is there.
void advance(std::vector<std::uint8_t>& buffer)
{
    std::size_t front = 0;
    for (;;) {
        const std::span<const std::uint8_t> rest(buffer.data() + front, buffer.size() - front);
        if (const auto frame = RTSPInterleavedFrame::at(rest)) {
            if (frame->length > rest.size() || frame->length != frame->payload.size() + RTSPInterleavedFrame::kHeaderBytes)
                std::abort();
            RTSP::parseRTP(frame->payload);
            front += frame->length;
            continue;
        }
        std::size_t consumed = 0;
        if (const auto reply = RTSPReply::take(rest, consumed)) {
            if (consumed == 0 || consumed > rest.size())
                std::abort();
            use(*reply);
            front += consumed;
            continue;
        }
        const auto foreign = RTSPReply::foreignMessageLength(rest);
        if (foreign > rest.size())
            std::abort();
        if (foreign == 0)
            break;
        front += foreign;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(front));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte sets the chunk size, as the socket would cut the stream.
    if (size == 0)
        return 0;
    const std::size_t chunk = std::size_t {data[0]} + 1;
    std::vector<std::uint8_t> buffer;
    for (std::size_t at = 1; at < size; at += chunk) {
        const auto end = std::min(size, at + chunk);
        buffer.insert(buffer.end(), data + at, data + end);
        advance(buffer);
    }
    return 0;
}
