#pragma once

#include "Audio/PCMBuffer.h"
#include "Clip/ClipReader.h"

#include <functional>
#include <optional>
#include <string>

namespace palomir {

// A clip's reader as the clip awaits it: each operation runs in the reader's own order and its
// answer arrives later on the main thread, never inside the call. The clip owns its reader, so no
// answer outlives the clip.
class ClipReading {
public:
    using Frame = ClipReader::Frame;

    virtual ~ClipReading() = default;

    virtual void open(std::string path, std::function<void(ClipReader::Opened)> done) = 0;
    // The failure's sentence, or nothing when the read starts afresh at `seconds`: the next frame
    // is the picture on show there.
    virtual void seek(double seconds, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void nextFrame(std::function<void(std::optional<Frame>)> done) = 0;
    virtual void nextAudio(std::function<void(PCMBufferRef)> done) = 0;
};

} // namespace palomir
