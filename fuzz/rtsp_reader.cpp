// What an RTSP camera sends, read by the RTSP client itself: the input is the camera's side of the
// connection, handed to the client in chunks as a socket would cut it and then ended, while the
// client runs its handshake (with a log-in to answer challenges), cuts interleaved frames and
// hands the depacketised media to its sinks. Each chunk is one job on the client's executor,
// standing for the socket's thread, so the client acts on replies between chunks as it would.
#include "Media/RTSPClient.h"
#include "Net/ExecutorConnection.h"
#include "Support/SerialExecutor.h"

#include <cstdlib>
#include <future>
#include <latch>
#include <memory>
#include <vector>

namespace {

using namespace palomir;

// The camera's bytes in the order they arrive, and the end of the connection after them.
struct Delivery {
    std::vector<std::vector<std::uint8_t>> chunks;
    std::optional<std::string> endReason;
    std::promise<void> done; // every chunk and the end have been handed over (or dropped)
};

// Plays the delivery into the client on its executor, after the client's first request.
class PlayedConnection final : public ExecutorConnection {
public:
    PlayedConnection(WorkerPool& executor, std::shared_ptr<Delivery> delivery)
        : executor_(executor), delivery_(std::move(delivery))
    {
    }

    // Each job plays one chunk and posts the next (the executor's queue is bounded, and an input
    // may hold thousands of chunks), stopping once the client closes the connection.
    void connect(const std::string&, std::uint16_t, double, Handlers handlers) override
    {
        play(0, ++generation_, std::move(handlers));
    }
    bool send(std::string_view) override { return generation_ != closedAt_; }
    void close() override { closedAt_ = generation_; }
    bool isOpen() const override { return generation_ != closedAt_; }

private:
    bool isCurrent(std::uint64_t generation) const { return generation == generation_ && generation != closedAt_; }

    void play(std::size_t index, std::uint64_t generation, Handlers handlers)
    {
        const bool posted = executor_.post([this, index, generation, handlers, delivery = delivery_] {
            const auto owner = handlers.owner.lock();
            if (!owner || !isCurrent(generation))
                return delivery->done.set_value();
            if (index == delivery->chunks.size()) {
                handlers.onClosed(delivery->endReason);
                return delivery->done.set_value();
            }
            const auto& chunk = delivery->chunks[index];
            if (handlers.onArrival)
                handlers.onArrival(chunk);
            else
                handlers.onBytes(chunk);
            play(index + 1, generation, handlers);
        });
        if (!posted)
            delivery_->done.set_value();
    }

    WorkerPool& executor_;
    std::shared_ptr<Delivery> delivery_;
    std::uint64_t generation_ = 0;
    std::uint64_t closedAt_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte sets the chunk size (low seven bits) and whether the end carries a reason.
    if (size == 0)
        return 0;
    auto delivery = std::make_shared<Delivery>();
    const std::size_t chunk = std::size_t {data[0] & 0x7Fu} + 1;
    if (data[0] & 0x80u)
        delivery->endReason = "the connection was reset by camera:554";
    for (std::size_t at = 1; at < size; at += chunk)
        delivery->chunks.emplace_back(data + at, data + std::min(size, at + chunk));
    auto done = delivery->done.get_future();

    // One executor for every input: a thread made per input would cost more than the input. It
    // lives as long as the process, so the per-thread state OpenSSL keeps for its digests stays
    // reachable and the leak check at exit does not report it.
    static auto* const executor = new SerialExecutor("rtsp_reader fuzz");
    {
        RTSPClient::Options options;
        options.executor = executor;
        options.makeConnection = [delivery](WorkerPool& executor) {
            return std::make_unique<PlayedConnection>(executor, delivery);
        };
        RTSPClient client("rtsp://camera:554/stream", RTSPCredentials {"user", "pass\"word"}, options);
        std::size_t received = 0;
        client.startEncoded(
            [&received](const RTPVideoDepacketiser::EncodedFrame& frame) {
                for (const auto byte : frame.data)
                    received += byte;
            },
            [&received](const RTPAudioDepacketiser::DecodedAudio&) { ++received; },
            [](const RTSPClient::State& state) {
                if (state.kind == RTSPClient::State::Kind::failed && state.message.empty())
                    std::abort(); // every failure carries its sentence
            });
        done.wait();
        client.stop();
    }
    // The client's last jobs end, and free what they hold, before the input does: freed after it, it
    // looks like a leak to libFuzzer, whose leak check costs far more than the input.
    std::latch idle(1);
    if (executor->post([&idle] { idle.count_down(); }))
        idle.wait();
    return 0;
}
