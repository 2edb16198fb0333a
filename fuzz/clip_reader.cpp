// A movie file as the clip reader meets it: opened, read from the start, sought into the middle and
// read again. The input is handed over as a file (a memfd), as the demuxers read clips from disk.
#include "Clip/ClipReader.h"
#include "FuzzScratch.h"
#include "PixelBuffer/PixelBuffer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Pictures and sound buffers read after each seek: enough to reach every decoder, bounded so one
// input stays well inside the time limit.
constexpr int kReadsPerSeek = 6;

void readSome(palomir::ClipReader& reader)
{
    for (int i = 0; i < kReadsPerSeek; ++i) {
        if (auto frame = reader.nextFrame()) {
            const auto& buffer = *frame->buffer;
            if (buffer.width() > palomir::ClipReader::kMaxPictureSide || buffer.height() > palomir::ClipReader::kMaxPictureSide)
                std::abort();
        }
        if (auto sound = reader.nextAudio()) {
            if (sound->sampleRate() != palomir::ClipReader::kSoundRate || !sound->hasFloatChannels())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    // A file that cannot be read is noted in the diagnostics log, kept in the run's own folder.
    palomir::fuzz::scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = memfd_create("clip", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    {
        palomir::ClipReader reader({.threads = 1, .deliveredChannelLimit = 0});
        const palomir::ClipReader::Opened opened = reader.open("/proc/self/fd/" + std::to_string(fd));
        if (!opened.failure) {
            reader.seek(0);
            readSome(reader);
            reader.seek(opened.duration / 2);
            readSome(reader);
        }
    }
    ::close(fd);
    palomir::fuzz::writeDiagnostics();
    return 0;
}
