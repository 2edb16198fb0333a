#pragma once

#include "Support/UniqueFd.h"
#include "Writer/FFmpegHandles.h"
#include "Writer/MovieLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVStream;

namespace palomir {

// One QuickTime movie being written through FFmpeg's mov muxer into a descriptor we already own, so
// the muxer never opens (or truncates) a path itself. While it is written, fragments are cut every
// second and every packet is flushed to the descriptor, so a process killed mid-take leaves a file
// that plays up to its last complete fragment: with what an encoder still holds (H.264's look-ahead
// and frame threads, up to about a second), no more than two seconds are lost. A normal finish makes it an ordinary movie in
// place: one complete header after the media, the fragment boxes turned into free space.
class MovieFile {
public:
    static constexpr std::int64_t kFragmentMicroseconds = 1'000'000;

    // None when the muxer cannot be set up.
    static std::unique_ptr<MovieFile> make(UniqueFd fd);
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Adds a stream carrying the encoder's output with the given sample description tag; returns
    // its index, or -1.
    int addStream(const AVCodecContext* encoder, std::uint32_t tag, AVRational timeBase);
    // Adds a stream of packets that come already compressed (pass-through), described by `parameters`.
    int addStream(const AVCodecParameters* parameters, std::uint32_t tag, AVRational timeBase);
    // The title as one QuickTime metadata item.
    void setTitle(const std::string& title);

    // Each returns 0 or a negative AVERROR.
    int writeHeader();
    // Writes one packet stamped in `from` (the encoder's time base) to the stream. Each stream's
    // packet reaches the muxer once the next one of its stream is here (or at the finish), lasting
    // until that one: the muxer closes a fragment with its last sample's duration, so a gap after
    // a picture (pictures missed) would otherwise close up and put every later picture early.
    int write(AVPacket* packet, int stream, AVRational from);
    // Writes the trailer, the complete header, and flushes the file to the disk. When a write was
    // refused, the file is cut back to its last whole fragment and finished there if it can be.
    int finish();
    // After a failed finish: no whole fragment reached the disk, so the file holds nothing a
    // player can read (a header and a fragment cut short); its writer removes it.
    bool keptNothing() const { return keptNothing_; }
    static constexpr const char* kRemovedSentence =
        "Nothing of the take reached the disk whole, so its file was removed.";
    // The samples of `stream` the file holds as it stands: after a finish that met a refused write,
    // what the disk kept rather than what was handed over. 0 when the file cannot be read.
    std::uint64_t samplesInFile(int stream) const;

private:
    explicit MovieFile(UniqueFd fd);
    int finishAsMovie();
    int finishAsMovie(const MovieLayout& layout);
    // After a failed write: cuts the file back to its last whole fragment and finishes that;
    // false when there is none.
    bool keepWholeFragments();
    int describeStream(AVStream* stream, std::uint32_t tag, AVRational timeBase);
    // Hands the muxer the packet held for `stream`, if any.
    int writeHeld(int stream);

    UniqueFd fd_;
    int descriptor_; // what FFmpeg's I/O callbacks are handed
    OutputFormatPtr format_;
    bool headerWritten_ = false;
    std::int64_t wholeEnd_ = 0;   // the file's size after the last packet the muxer wrote
    std::vector<PacketPtr> held_; // each stream's last packet, by stream index
    std::uint32_t audioChannels_ = 0;
    bool keptNothing_ = false;
};

} // namespace palomir
