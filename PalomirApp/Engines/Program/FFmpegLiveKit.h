#pragma once

#include "Engines/Program/LiveKit.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace palomir {

class LiveAudioEncoder;
class LiveAudioMixer;
class LiveVideoEncoder;

// The live-streaming kit on FFmpeg (the media core's Live/ folder): one H.264 and one AAC encode
// per go-live shared by every destination, and one flv output over rtmp or verified rtmps per
// destination, each on its session's own thread. Completions come back on the main thread, so
// without a QCoreApplication every call is refused at once. A picture the encoder drops completes
// its hand-off with an error.
class FFmpegLiveKit final : public LiveKit {
public:
    static constexpr std::string_view kNoEventLoop =
        "The live-streaming kit needs the application's event loop, which is not running.";

    struct Options {
        // Tests only: a shorter connect deadline, a CA trusted in place of the system store, and a
        // small fixed socket send buffer.
        std::optional<std::chrono::milliseconds> connectTimeout;
        std::string caFile;
        std::optional<int> sendBufferBytes;
    };

    // Installs FFmpeg's process-wide log callback (to the diagnostics log and trace output).
    explicit FFmpegLiveKit(Options options = {});

    std::shared_ptr<Mixer> makeMixer() override;
    std::shared_ptr<Connection> makeConnection(const ConnectionOptions& options) override;
    std::shared_ptr<Stream> makeStream(std::shared_ptr<Connection> connection) override;

    // Pictures the latest go-live's encoder dropped because it was still busy with earlier ones
    // (a machine too loaded to encode in real time).
    std::uint64_t droppedPictures() const;
    // Sound blocks the latest go-live encoded: once each, however many destinations it has.
    std::uint64_t encodedSoundBlocks() const;

private:
    Options options_;
    // The go-live's one video encode, its one sound encode and its audio mixer: new ones with each
    // mixer, as each go-live makes one. Its streams share all three.
    std::shared_ptr<LiveVideoEncoder> encoder_;
    std::shared_ptr<LiveAudioEncoder> audioEncoder_;
    std::shared_ptr<LiveAudioMixer> mixer_;
};

} // namespace palomir
