// A take read back to be finished: cut short by a crash or a full disk, or damaged. The input is
// handed over as a file (a memfd), as the writer reads its own descriptor. Whatever reads as a
// layout and gets a header is patched in place, and the patched file must read as an ordinary
// movie of the same tracks over the same media.
#include "Writer/MovieHeaderBuilder.h"
#include "Writer/MovieLayoutReader.h"
#include "Writer/MoviePatcher.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using palomir::MovieLayout;

struct Totals {
    std::uint64_t bytes = 0;
    std::uint64_t duration = 0;
};

Totals totals(const MovieLayout::Track& track)
{
    Totals t;
    for (const auto& sample : track.samples) {
        t.bytes += sample.size;
        t.duration += sample.duration;
    }
    return t;
}

// The patched header lists a track's samples where the fragments put them; uncompressed sound is
// listed frame by frame, so only its totals compare.
void compare(const MovieLayout& fragmented, const MovieLayout& patched)
{
    if (patched.tracks.size() != fragmented.tracks.size() || !patched.fragmentBoxes.empty())
        std::abort();
    for (std::size_t i = 0; i < patched.tracks.size(); ++i) {
        const auto& before = fragmented.tracks[i];
        const auto& after = patched.tracks[i];
        const Totals a = totals(before), b = totals(after);
        if (after.id != before.id || a.bytes != b.bytes || a.duration != b.duration)
            std::abort();
        if (after.samples.size() != before.samples.size())
            continue;
        for (std::size_t s = 0; s < after.samples.size(); ++s) {
            const auto& x = before.samples[s];
            const auto& y = after.samples[s];
            if (x.offset != y.offset || x.size != y.size || x.duration != y.duration
                || x.compositionOffset != y.compositionOffset || x.sync != y.sync)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fd = ::memfd_create("take", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    if (auto layout = palomir::MovieLayoutReader::read(fd)) {
        if (layout->end != size || layout->header.empty())
            std::abort();
        if (auto header = palomir::MovieHeaderBuilder::build(*layout, 2)) {
            if (palomir::MoviePatcher::apply(fd, *layout, *header) != 0)
                std::abort();
            auto patched = palomir::MovieLayoutReader::read(fd);
            if (!patched || patched->header != *header)
                std::abort();
            compare(*layout, *patched);
        }
    }
    ::close(fd);
    return 0;
}
