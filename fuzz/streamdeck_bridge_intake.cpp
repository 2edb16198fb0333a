// The Stream Deck bridge's byte intake over one to three connections fed arbitrary chunks: no
// connection ever holds more than the longest line, and every handled line gets exactly one
// response (fewer only on a connection the bridge closed itself).
//
// Input: [clock step] [connection count] then chunks of [header] [length] [bytes...]. The header's
// low bits pick the connection; 0x40 repeats the bytes 300 times (long lines from short inputs);
// 0x80 ends that connection first and opens a new one in its place. "@T" in a chunk becomes the
// newest token the bridge issued, so paired commands are reached.
#include "Panels/StreamDeck/StreamDeckBridge.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace palomir;
using namespace std::chrono_literals;

constexpr const char* kPairingCode = "123456";
constexpr std::size_t kRepeat = 300;
constexpr int kMaximumConnections = 12;
constexpr std::string_view kTokenMark = "@T";
constexpr std::string_view kTokenKey = "\"token\":\"";
constexpr std::size_t kTokenLength = 64;
constexpr auto kResponseWait = 2s;

// The newest token seen in any "pair" response.
std::mutex tokenLock;
std::string latestToken;

SettingsStore& settings()
{
    static SettingsStore* store = [] {
        char folder[] = "/tmp/palomir-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        auto* made = new SettingsStore(std::filesystem::path(folder) / "settings.json");
        made->setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
        return made;
    }();
    return *store;
}

// One fake connection: the bridge writes into one end of a socket pair, a thread counts the
// response lines arriving at the other.
struct FakeConnection {
    FakeConnection(std::uint64_t id)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            std::abort();
        connection = std::make_shared<PalomirTCPConnection>(SharedFd(ends[0]), id, "127.0.0.1", 40000);
        peer = ends[1];
        reader = std::thread([this] {
            char buffer[65536];
            std::string line;
            for (ssize_t got; (got = ::read(peer, buffer, sizeof buffer)) > 0;) {
                for (const char byte : std::string_view(buffer, static_cast<std::size_t>(got))) {
                    if (byte != '\n') {
                        line.push_back(byte);
                        continue;
                    }
                    noteToken(line);
                    line.clear();
                    ++responses;
                }
            }
        });
    }

    ~FakeConnection() { end(); }

    static void noteToken(const std::string& line)
    {
        const auto at = line.find(kTokenKey);
        if (at == std::string::npos || line.size() < at + kTokenKey.size() + kTokenLength)
            return;
        std::lock_guard guard(tokenLock);
        latestToken = line.substr(at + kTokenKey.size(), kTokenLength);
    }

    // Waits (bounded) until the reader has counted every response to the lines handled so far,
    // or the bridge's writer has closed the connection after its last line.
    void catchUp()
    {
        const auto deadline = std::chrono::steady_clock::now() + kResponseWait;
        while (responses < handled && connection->isOpen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!connection->isOpen())
            closedByBridge = true;
    }

    void end()
    {
        if (!reader.joinable())
            return;
        connection->close();
        reader.join();
        ::close(peer);
    }

    std::shared_ptr<PalomirTCPConnection> connection;
    int peer = -1;
    std::thread reader;
    std::atomic<std::size_t> responses = 0;
    std::size_t handled = 0;
    bool closedByBridge = false;
};

// Responses are written by the bridge's writer after `received` returns, and a lost connection
// takes its unwritten lines with it: each connection catches up before it is reported lost.
void disconnect(StreamDeckBridge& bridge, FakeConnection& fake)
{
    fake.catchUp();
    bridge.disconnected(fake.connection);
}

void check(FakeConnection& fake)
{
    fake.end();
    const bool exact = !fake.closedByBridge;
    if (exact ? fake.responses != fake.handled : fake.responses > fake.handled)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto step = std::chrono::milliseconds(400) * (data[0] % 4);
    const std::size_t count = data[1] % 3 + 1;
    auto now = StreamDeckBridge::Clock::time_point();
    StreamDeckBridge bridge(settings(), [&now, step] { return now += step; });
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
    std::vector<std::unique_ptr<FakeConnection>> connections;
    for (std::size_t i = 0; i < count; ++i, ++opened)
        connections.push_back(std::make_unique<FakeConnection>(nextID++));

    std::size_t at = 2;
    while (at + 2 <= size) {
        const std::uint8_t header = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* bytes = data + at + 2;
        at += 2 + length;
        auto& slot = connections[header % count];
        if ((header & 0x80) && opened < kMaximumConnections) {
            disconnect(bridge, *slot);
            check(*slot);
            slot = std::make_unique<FakeConnection>(nextID++);
            ++opened;
        }
        std::string piece(reinterpret_cast<const char*>(bytes), length);
        if (piece.find(kTokenMark) != std::string::npos) {
            // The token is only known once its "pair" response has been read.
            for (const auto& fake : connections)
                fake->catchUp();
            std::lock_guard guard(tokenLock);
            for (auto mark = piece.find(kTokenMark); mark != std::string::npos; mark = piece.find(kTokenMark, mark))
                piece.replace(mark, kTokenMark.size(), latestToken);
        }
        std::vector<std::uint8_t> chunk(piece.begin(), piece.end());
        if (header & 0x40)
            for (std::size_t n = 1; n < kRepeat; ++n)
                chunk.insert(chunk.end(), piece.begin(), piece.end());

        FakeConnection& fake = *slot;
        const std::uint64_t id = fake.connection->id();
        const bool overflow = bridge.bufferedBytes(id) + chunk.size() > StreamDeckProtocol::maximumLineBytes;
        const auto lines = overflow ? 1 : static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        const bool wasOpen = fake.connection->isOpen();
        bridge.received(std::move(chunk), fake.connection);
        if (wasOpen)
            fake.handled += lines;
        if (!fake.connection->isOpen())
            fake.closedByBridge = true;
        if (bridge.bufferedBytes(id) > StreamDeckProtocol::maximumLineBytes)
            std::abort();
    }
    for (auto& fake : connections) {
        disconnect(bridge, *fake);
        check(*fake);
    }
    return 0;
}
