// The Stream Deck bridge's byte intake over one to three connections fed arbitrary chunks: no
// connection ever holds more than the longest line, every response leaves as one whole line, and
// every handled line gets exactly one response (fewer only on a connection the bridge closed
// itself). The bridge hands its lines to an outlet on this thread, so nothing waits on a thread or
// a socket.
//
// Input: [clock step] [connection count] then chunks of [header] [length] [bytes...]. The header's
// low bits pick the connection; 0x40 puts 299 copies of the bytes, line feeds left out, before
// them (long lines from short inputs);
// 0x80 ends that connection first and opens a new one in its place. "@T" in a chunk becomes the
// newest token the bridge issued, so paired commands are reached.
#include "FuzzScratch.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace palomir;

constexpr const char* kPairingCode = "123456";
constexpr std::size_t kRepeat = 300;
constexpr int kMaximumConnections = 12;
constexpr std::string_view kTokenMark = "@T";
constexpr std::string_view kTokenKey = "\"token\":\"";
constexpr std::size_t kTokenLength = 64;

SettingsStore& settings()
{
    static SettingsStore* store = [] {
        auto* made = new SettingsStore(fuzz::scratch() / "settings.json");
        made->setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
        return made;
    }();
    return *store;
}

// What one connection was sent and what came back through the outlet.
struct Tally {
    std::size_t handled = 0;
    std::size_t responses = 0;
    bool closedByBridge = false;
};

// Every connection's tally by id, and the newest token seen in any "pair" response.
struct Outlet {
    std::map<std::uint64_t, Tally> tallies;
    std::string latestToken;

    void take(const StreamDeckBridge::Connection& connection, std::optional<std::string_view> line)
    {
        Tally& tally = tallies[connection->id()];
        if (!line) {
            tally.closedByBridge = true;
            return;
        }
        if (line->empty() || line->back() != '\n' || line->find('\n') != line->size() - 1)
            std::abort();
        ++tally.responses;
        noteToken(*line);
    }

    void noteToken(std::string_view line)
    {
        const auto at = line.find(kTokenKey);
        if (at != std::string_view::npos && line.size() >= at + kTokenKey.size() + kTokenLength)
            latestToken = line.substr(at + kTokenKey.size(), kTokenLength);
    }
};

StreamDeckBridge::Connection makeConnection(std::uint64_t id)
{
    return std::make_shared<PalomirTCPConnection>(SharedFd(), id, "127.0.0.1", 40000);
}

void check(const Tally& tally)
{
    if (tally.closedByBridge ? tally.responses > tally.handled : tally.responses != tally.handled)
        std::abort();
}

// Hands the bytes to the bridge as one delivery and counts the lines it has to answer.
void deliver(StreamDeckBridge& bridge, Outlet& outlet, const StreamDeckBridge::Connection& connection,
             std::string_view bytes)
{
    const std::uint64_t id = connection->id();
    const bool overflow = bridge.bufferedBytes(id) + bytes.size() > StreamDeckProtocol::maximumLineBytes;
    const auto lines = overflow ? 1 : static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    const bool wasOpen = connection->isOpen();
    bridge.received(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), connection);
    Tally& tally = outlet.tallies[id];
    if (wasOpen)
        tally.handled += lines;
    if (!connection->isOpen())
        tally.closedByBridge = true;
    if (bridge.bufferedBytes(id) > StreamDeckProtocol::maximumLineBytes)
        std::abort();
    check(tally);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto step = std::chrono::milliseconds(400) * (data[0] % 4);
    const std::size_t count = data[1] % 3 + 1;
    auto now = StreamDeckBridge::Clock::time_point();
    Outlet outlet;
    StreamDeckBridge bridge(settings(), [&now, step] { return now += step; },
                            [&outlet](const StreamDeckBridge::Connection& connection,
                                      std::optional<std::string_view> line) { outlet.take(connection, line); });
    bridge.setOnCommand([](const StreamDeckProtocol::Request& request, StreamDeckBridge::CommandReply reply) {
        StreamDeckBridge::Snapshot snapshot;
        snapshot.program = request.value.value_or(0);
        reply(snapshot);
    });
    bridge.setOnPresetThumbnail([](std::int64_t preset, StreamDeckBridge::ThumbnailReply reply) {
        if (preset % 2 == 0)
            reply(std::nullopt);
        else
            reply(std::vector<std::uint8_t>(static_cast<std::size_t>(preset) * 10, 0xD8));
    });

    std::uint64_t nextID = 1;
    int opened = 0;
    std::vector<StreamDeckBridge::Connection> connections;
    for (std::size_t i = 0; i < count; ++i, ++opened)
        connections.push_back(makeConnection(nextID++));

    std::size_t at = 2;
    while (at + 2 <= size) {
        const std::uint8_t header = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* bytes = data + at + 2;
        at += 2 + length;
        auto& connection = connections[header % count];
        if ((header & 0x80) && opened < kMaximumConnections) {
            bridge.disconnected(connection);
            check(outlet.tallies[connection->id()]);
            connection = makeConnection(nextID++);
            ++opened;
        }
        std::string piece(reinterpret_cast<const char*>(bytes), length);
        for (auto mark = piece.find(kTokenMark); mark != std::string::npos; mark = piece.find(kTokenMark, mark))
            piece.replace(mark, kTokenMark.size(), outlet.latestToken);
        std::string chunk;
        if (header & 0x40) {
            // Copies without their line feeds before the piece itself: one long line, not hundreds
            // of short ones.
            std::string unbroken = piece;
            std::erase(unbroken, '\n');
            chunk.reserve(unbroken.size() * (kRepeat - 1) + piece.size());
            for (std::size_t n = 1; n < kRepeat; ++n)
                chunk += unbroken;
        }
        deliver(bridge, outlet, connection, chunk += piece);
    }
    for (const auto& connection : connections) {
        bridge.disconnected(connection);
        check(outlet.tallies[connection->id()]);
    }
    return 0;
}
