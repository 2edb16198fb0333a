// The publisher against nginx's RTMP module (started by the rtmp_peer CTest fixture): what it
// publishes must come out of the server's recorder as a playable file.
#include "Media/RTMPPublisher.h"

#include "Support/SecureRandom.h"
#include "TestSupport/LibavHandles.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace palomir;
using test::InputPtr;
using test::PacketPtr;
using State = RTMPPublisher::State;

namespace {

// The two ports belong to the test server: the small-chunk test dials the second, the others the
// first. The paths say where finished recordings appear and which MP4 is sent.
struct Peer {
    std::uint16_t rtmp = 0;
    std::uint16_t smallChunks = 0;
    std::filesystem::path record;
    std::filesystem::path source;
};

// Parsing a missing or empty peer.json throws, and so does a missing key, so a test without its
// fixture ends with an exception instead of dialling port 0. The source path is built from the
// directory, not read from the JSON.
Peer peer()
{
    const std::filesystem::path directory = PALOMIR_RTMP_PEER_DIR;
    std::ifstream file(directory / "peer.json");
    const auto json = nlohmann::json::parse(file);
    return {json.at("rtmp").get<std::uint16_t>(), json.at("smallChunks").get<std::uint16_t>(),
            json.at("record").get<std::string>(), directory / "source.mp4"};
}

std::string address(std::uint16_t port, const std::string& app)
{
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/" + app;
}

// The key also names the recording (key + ".flv"), so a fresh random part keeps a run from probing
// a file that an earlier run left behind.
std::string uniqueKey()
{
    return "palomir-" + SecureRandom::hex(6);
}

// The span borrows the stream's own memory, so it is valid only while the format context that owns
// the stream stays open.
std::span<const std::uint8_t> extradata(const AVStream* stream)
{
    return {stream->codecpar->extradata, static_cast<std::size_t>(stream->codecpar->extradata_size)};
}

// Sends every packet of the MP4 source (H.264 without B-frames, AAC) as fast as the connection
// takes it; the file's own avcC and audio specific configuration are the two headers.
void publishSource(RTMPPublisher& publisher, const std::filesystem::path& path)
{
    // Holds the raw pointer only until InputPtr takes ownership below. A failed open leaves it
    // null, so nothing leaks when the assertion returns. The assertions here return from this
    // function alone, and the calling test carries on to its own checks.
    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), 0) << path;
    InputPtr input(opened);
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    ASSERT_TRUE(publisher.sendVideoHeader(extradata(input->streams[video])));
    ASSERT_TRUE(publisher.sendAudioHeader(extradata(input->streams[audio])));
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        // Converts the decode time from stream ticks to milliseconds: with a time base of 1/12800,
        // a dts of 6400 becomes 500. Audio priming can make the first dts negative, which the
        // unsigned cast would turn into a huge timestamp, hence the clamp to 0.
        const auto milliseconds = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0, av_rescale_q(packet->dts, stream->time_base, AVRational {1, 1000})));
        const std::span<const std::uint8_t> bytes(packet->data, static_cast<std::size_t>(packet->size));
        // Starts as true so that packets of other streams are passed over without failing the
        // assertion.
        bool sent = true;
        if (packet->stream_index == video)
            sent = publisher.send(bytes, milliseconds, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        else if (packet->stream_index == audio)
            sent = publisher.send(bytes, milliseconds);
        // The span points into the packet, so the packet is released only after send has returned,
        // and before the next read reuses it.
        av_packet_unref(packet.get());
        ASSERT_TRUE(sent);
    }
}

// What ffprobe says of a file: its streams' codec names in order and its duration in seconds.
struct Probe {
    std::vector<std::string> codecs;
    double duration = 0;
};

// Reads ffprobe's key=value lines. If the tool cannot start or prints nothing usable, the result
// keeps no codecs and a duration of 0, which a polling caller takes as "not ready yet".
Probe probe(const std::filesystem::path& file)
{
    Probe result;
    const std::string command = "ffprobe -v error -show_entries stream=codec_name:format=duration "
                                "-of default=noprint_wrappers=1 '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return result;
    char line[256];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        // For "codec_name=h264\n" the value starts at index 11 and the last character before the
        // line end is at index 14, so 14 - 10 = 4 characters are kept.
        if (text.starts_with("codec_name="))
            result.codecs.push_back(text.substr(11, text.find_last_not_of("\r\n") - 10));
        else if (text.starts_with("duration="))
            result.duration = std::atof(text.c_str() + 9);
    }
    return result;
}

// Keeps only the newest reported state, under a lock because the reports can arrive while the test
// thread reads. The callback captures this object, so it must outlive the publisher; the tests
// declare it first so that it is destroyed last.
class StateWatch {
public:
    RTMPPublisher::OnState callback()
    {
        return [this](const State& state) {
            std::lock_guard guard(lock_);
            last_ = state;
        };
    }
    std::optional<State> last() const
    {
        std::lock_guard guard(lock_);
        return last_;
    }
    bool waitFor(State::Kind kind, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        // Compares the newest state only, so a kind that was already replaced by the time of a
        // check goes unnoticed.
        return test::waitFor([&] { return last() && last()->kind == kind; }, limit);
    }

private:
    mutable std::mutex lock_;
    std::optional<State> last_;
};

} // namespace

TEST(RTMPPeer, PublishedVideoAndAudioAreRecordedByTheServer)
{
    const auto server = peer();
    const auto key = uniqueKey();
    const auto recording = server.record / (key + ".flv");
    StateWatch watch;
    RTMPPublisher publisher;
    publisher.start({address(server.rtmp, "live"), key}, watch.callback());
    ASSERT_TRUE(watch.waitFor(State::Kind::publishing)) << watch.last()->description();
    publishSource(publisher, server.source);
    // Ending the stream before probing lets the server finish the recording.
    publisher.stop();

    Probe found;
    // The server writes the file on its own schedule, so the probe is repeated until the duration
    // passes 4.5 seconds. The last result stays in found for the exact checks below.
    EXPECT_TRUE(test::waitFor([&] {
        found = probe(recording);
        return found.duration > 4.5;
    }, std::chrono::seconds(5))) << recording;
    EXPECT_EQ(found.codecs, (std::vector<std::string> {"h264", "aac"}));
    EXPECT_NEAR(found.duration, 5.0, 0.3);
    std::filesystem::remove(recording);
}

// The "deny" application takes the connection attempt to a failed state, and the failure must
// carry a readable message.
TEST(RTMPPeer, ADeniedPublishFailsWithASentence)
{
    const auto server = peer();
    StateWatch watch;
    RTMPPublisher publisher;
    publisher.start({address(server.rtmp, "deny"), uniqueKey()}, watch.callback());
    ASSERT_TRUE(watch.waitFor(State::Kind::failed)) << watch.last()->description();
    EXPECT_FALSE(publisher.isPublishing());
    EXPECT_TRUE(watch.last()->message.starts_with("The streaming server ")) << watch.last()->message;
    // Once failed, the publisher turns down even an empty unit.
    EXPECT_FALSE(publisher.send(std::span<const std::uint8_t>(), 0));
}

// No media is sent here: reaching the publishing state already requires the server's answers to be
// put together from their chunks.
TEST(RTMPPeer, AServerSendingChunksOf128BytesIsReadWhole)
{
    const auto server = peer();
    const auto key = uniqueKey();
    StateWatch watch;
    RTMPPublisher publisher;
    publisher.start({address(server.smallChunks, "live"), key}, watch.callback());
    ASSERT_TRUE(watch.waitFor(State::Kind::publishing)) << watch.last()->description();
    publisher.stop();
    // Removing a file that was never created is not an error, so this works whether or not the
    // server recorded anything.
    std::filesystem::remove(server.record / (key + ".flv"));
}
