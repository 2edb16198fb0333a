#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct AVCodecParameters;

namespace palomir {

class LiveSession;

// The one AAC encode of a go-live (48 kHz stereo), shared by every destination as the pictures'
// encode is: each destination hands on the mixer's blocks, the first to hand on a block has it
// encoded on its own thread, and every packet goes by reference, in order, to each session that
// joined. A block handed on again on behalf of another destination is not encoded twice. A session
// that joins later takes the packets from the next one on, on the go-live's time line.
class LiveAudioEncoder {
public:
    static constexpr int kSampleRate = 48'000;

    LiveAudioEncoder();
    ~LiveAudioEncoder();
    LiveAudioEncoder(const LiveAudioEncoder&) = delete;
    LiveAudioEncoder& operator=(const LiveAudioEncoder&) = delete;

    // Opens the encoder the first time; later calls with the same bit rate share it. None or the
    // error text.
    std::optional<std::string> open(int bitRate);
    bool isOpen() const;
    // Copies the codec parameters (with the AudioSpecificConfig as global header) for a muxer's
    // stream; false before open.
    bool copyParameters(AVCodecParameters* into) const;
    // The session takes every packet from the next one on until it leaves or forgets the encoder.
    void join(LiveSession& session);
    // Any thread, never waits for the network: encodes a 48 kHz stereo float block starting at
    // `time` unless a block at or after that time was encoded already.
    void submit(const PCMBuffer& block, AudioTime time);
    // The session stops taking packets, after every joined session got `last` (sound too short
    // for a block, or none) and what the encoder still held, so the sound of each ends together
    // and with its last sample. Those that stay go on with a fresh codec at the next block, its
    // priming packet left out so their time stamps keep rising.
    void leave(const LiveSession& session, const PCMBuffer* last = nullptr, AudioTime lastTime = {});
    // The session is gone from the encoder at once: it is ending. No packet reaches it after this
    // returns.
    void forget(const LiveSession& session);
    // Blocks encoded in this go-live, whatever the number of destinations.
    std::uint64_t encodedBlocks() const;

private:
    struct Codec;

    // A codec of the open bit rate in place of the one there; fails with its sentence.
    std::optional<std::string> openCodec();
    void encode(const PCMBuffer& block, AudioTime time);
    void deliver();

    // Held while a block is encoded and its packets handed on, so packets reach every session in
    // the order of their blocks whichever destination's thread encodes.
    mutable std::mutex lock_;
    std::optional<int> bitRate_;
    std::optional<std::string> openError_;
    std::unique_ptr<Codec> codec_;
    // Drained for a leaving session: the next block opens a fresh codec.
    bool drained_ = false;
    std::optional<std::int64_t> lastEncoded_;
    // Where the packets handed on end, at 48 kHz: a fresh codec's priming packet lies before it.
    std::optional<std::int64_t> deliveredEnd_;
    std::uint64_t encodedBlocks_ = 0;
    // Joined sessions, handed packets under the lock. No reference is taken: a session forgets
    // the encoder as it ends, and a thread left holding a session's last reference would end it.
    std::vector<LiveSession*> sessions_;
};

} // namespace palomir
