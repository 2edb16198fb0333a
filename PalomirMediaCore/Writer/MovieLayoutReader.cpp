/*
 * Reads the top-level boxes of a QuickTime file once, from start to end, and works out where every
 * sample lies. The movie header has to come before the fragments, because it sets up the tracks
 * and the defaults they refer to; each fragment then adds its samples to those tracks. `Reading`
 * carries what is known from one box to the next, above all the time each track has reached. Media
 * data is stepped over, never read. A sample found to reach past the end of the file fails the
 * whole read instead of giving a shorter list.
 */
#include "Writer/MovieLayoutReader.h"

#include "Writer/BoxReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace palomir {

namespace {

constexpr std::uint32_t kMoov = BoxReader::fourCC("moov");
constexpr std::uint32_t kMoof = BoxReader::fourCC("moof");
constexpr std::uint32_t kMfra = BoxReader::fourCC("mfra");

// Movie and fragment headers are read whole; ours are a few megabytes for an hour.
constexpr std::uint64_t kMaxHeaderBytes = 256u << 20;
// A sample table listing more samples than this is not one of ours (an hour of 48 kHz PCM listed
// sample by sample is 173 million).
constexpr std::uint64_t kMaxTableSamples = 1u << 28;
// Size and type take 8 bytes, and a 64-bit size, when there is one, takes 8 more.
constexpr std::size_t kLargestBoxHeader = 16;

// Fragment header ('tfhd') and run ('trun') flags.
constexpr std::uint32_t kBaseDataOffset = 0x1;
// Each of these flags announces an optional field of the box, and the fields follow in the order
// of the bits; `kBaseIsMoof` alone has no field and only changes how offsets are counted.
constexpr std::uint32_t kSampleDescription = 0x2;
constexpr std::uint32_t kDefaultDuration = 0x8;
constexpr std::uint32_t kDefaultSize = 0x10;
constexpr std::uint32_t kDefaultFlags = 0x20;
constexpr std::uint32_t kBaseIsMoof = 0x20000;
constexpr std::uint32_t kDataOffset = 0x1;
constexpr std::uint32_t kFirstSampleFlags = 0x4;
constexpr std::uint32_t kSampleDuration = 0x100;
constexpr std::uint32_t kSampleSize = 0x200;
constexpr std::uint32_t kSampleFlags = 0x400;
constexpr std::uint32_t kCompositionOffset = 0x800;
// A bit of a sample's own flags word, not of a box's flags: when set, the sample cannot be decoded
// on its own.
constexpr std::uint32_t kNonSyncSample = 0x10000;

// Values for samples that do not carry their own. They come from 'trex', a fragment's 'tfhd' can
// replace them, and the fields of a single sample win over both.
struct Defaults {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

struct Reading {
    MovieLayout layout;
    // From a track's number to its place in `layout.tracks` and `decodeEnd`, which are filled
    // together and must stay in step.
    std::map<std::uint32_t, std::size_t> trackIndex;
    std::map<std::uint32_t, Defaults> defaults;
    std::vector<std::uint64_t> decodeEnd; // per track: where its next sample is decoded
};

// Fills the whole buffer or fails. `pread` may return less than was asked for, so it is repeated
// from where it stopped, and it leaves the descriptor's file position alone.
bool readAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        ssize_t n = ::pread(fd, into, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the file ends before the buffer is full, which is as much a failure here as
        // an error.
        if (n <= 0)
            return false;
        into += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Reads the file in windows: a fragment header and the media box header after it come in one read.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t end) : fd_(fd), end_(end) {}

    // The span points into the window and holds only until the next call, which may refill it. The
    // caller makes sure that `at + size` does not pass the end of the file.
    std::optional<std::span<const std::uint8_t>> bytes(std::uint64_t at, std::uint64_t size)
    {
        // A range that lies only partly in the window is read again from its own start: with 16384
        // bytes held from 0, asking for 16 at 16380 refills from 16380.
        if (at < start_ || at + size > start_ + window_.size()) {
            // A box larger than the window gets a window of its own size, and near the end of the
            // file it shrinks to what is left, as `readAt` fails on a short read.
            window_.resize(std::size_t(std::min(std::max(size, kWindowBytes), end_ - at)));
            start_ = at;
            if (!readAt(fd_, window_.data(), window_.size(), at)) {
                // The buffer holds no usable bytes now; emptied, it cannot answer a later call.
                window_.clear();
                return std::nullopt;
            }
        }
        return std::span<const std::uint8_t>(window_).subspan(std::size_t(at - start_), std::size_t(size));
    }

private:
    // Ours are about 2 KB for a two-second fragment of pictures and sound.
    static constexpr std::uint64_t kWindowBytes = 16 * 1024;

    int fd_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

// Splits the first word of a full box: the version is returned and the lower 24 bits go to
// `flags`.
std::uint32_t versionAndFlags(BoxReader& reader, std::uint32_t& flags)
{
    std::uint32_t word = reader.u32();
    flags = word & 0xFFFFFF;
    return word >> 24;
}

std::optional<std::uint32_t> trackId(std::span<const std::uint8_t> trak)
{
    auto tkhd = BoxReader::find(trak, BoxReader::fourCC("tkhd"));
    if (!tkhd)
        return std::nullopt;
    BoxReader reader(tkhd->body);
    std::uint32_t flags = 0;
    // The two times take 8 bytes each in version 1 and 4 in version 0. The call in the argument
    // has already moved the reader past the version word when the skip is made.
    reader.skip(versionAndFlags(reader, flags) == 1 ? 16 : 8); // creation and modification times
    std::uint32_t id = reader.u32();
    return reader.overrun() ? std::nullopt : std::optional(id);
}

std::optional<std::span<const std::uint8_t>> path(std::span<const std::uint8_t> bytes,
                                                  std::initializer_list<std::uint32_t> types)
{
    // Each type is looked for inside the box found before it, so {mdia, minf, stbl} goes down
    // three levels.
    for (std::uint32_t type : types) {
        auto box = BoxReader::find(bytes, type);
        if (!box)
            return std::nullopt;
        bytes = box->body;
    }
    return bytes;
}

// Sets up the tracks, in the header's order, with the samples the header itself lists, and
// collects the defaults for fragments.
bool readHeader(Reading& r, std::span<const std::uint8_t> moov)
{
    BoxReader children(moov);
    while (auto box = children.nextBox()) {
        if (box->type == BoxReader::fourCC("trak")) {
            auto id = trackId(box->body);
            auto stbl = path(box->body, {BoxReader::fourCC("mdia"), BoxReader::fourCC("minf"), BoxReader::fourCC("stbl")});
            auto samples = stbl ? MovieLayoutReader::sampleTable(*stbl, r.layout.end) : std::nullopt;
            // A repeated track number is refused, since a fragment names its track by that number
            // alone.
            if (!id || !samples || r.trackIndex.count(*id))
                return false;
            // Fragments go on from where the header's own samples end; with an empty table that is
            // 0.
            std::uint64_t end = 0;
            for (const auto& sample : *samples)
                end += sample.duration;
            r.trackIndex[*id] = r.layout.tracks.size();
            r.layout.tracks.push_back({*id, std::move(*samples)});
            r.decodeEnd.push_back(end);
        } else if (box->type == BoxReader::fourCC("mvex")) {
            BoxReader extends(box->body);
            while (auto trex = extends.nextBox()) {
                if (trex->type != BoxReader::fourCC("trex"))
                    continue;
                BoxReader reader(trex->body);
                reader.skip(4);
                std::uint32_t id = reader.u32();
                reader.skip(4); // sample description
                // Braces evaluate their members from left to right, so the three reads land in
                // duration, size and flags as they are stored. Parentheses would not promise that
                // order.
                Defaults d{reader.u32(), reader.u32(), reader.u32()};
                if (reader.overrun())
                    return false;
                // Kept by track number and not in the track, so 'mvex' may come before or after
                // the 'trak' it speaks of.
                r.defaults[id] = d;
            }
        }
    }
    return !children.overrun();
}

// Position within one track's part of a fragment, handed from each 'trun' to the next.
struct Run {
    std::uint64_t base = 0;   // where the fragment's data is counted from
    std::uint64_t cursor = 0; // where the next sample lies
    bool firstRun = true;
};

// Adds the samples of one 'trun' to the track, placing them one after the other from the run's
// start.
bool readRun(Reading& r, std::size_t track, const Defaults& d, Run& run, std::span<const std::uint8_t> trun)
{
    BoxReader reader(trun);
    std::uint32_t flags = 0;
    std::uint32_t version = versionAndFlags(reader, flags);
    std::uint32_t count = reader.u32();
    // The offset is signed and counted from the base: 200 with a base of 5000 gives 5200. Without
    // one, the first run starts at the base and a later run goes on where the one before it
    // stopped.
    if (flags & kDataOffset)
        run.cursor = run.base + std::uint64_t(std::int64_t(std::int32_t(reader.u32())));
    else if (run.firstRun)
        run.cursor = run.base;
    run.firstRun = false;
    // Lets a run mark its first sample as a sync sample while the default marks the others as not.
    std::uint32_t firstFlags = flags & kFirstSampleFlags ? reader.u32() : d.flags;
    // Each flag that is set adds one 4-byte field to every sample: duration and size together make
    // 8 bytes.
    std::size_t perSample = std::size_t(std::popcount(flags & (kSampleDuration | kSampleSize | kSampleFlags | kCompositionOffset))) * 4;
    // The count is held against the bytes that are left before any sample is added, so 1000
    // samples of 8 bytes need 8000 bytes in the box.
    if (reader.overrun() || count > kMaxTableSamples || std::uint64_t(count) * perSample > reader.remaining())
        return false;
    // Samples counted with neither their own sizes nor a default one hold nothing of the file, and
    // nothing else would bound how many a few bytes claim.
    if (!(flags & kSampleSize) && d.size == 0 && count != 0)
        return false;
    auto& samples = r.layout.tracks[track].samples;
    for (std::uint32_t i = 0; i < count; ++i) {
        MovieLayout::Sample s;
        s.duration = flags & kSampleDuration ? reader.u32() : d.duration;
        s.size = flags & kSampleSize ? reader.u32() : d.size;
        // The optional fields are stored as duration, size, flags and composition offset, so the
        // reads have to keep this order. A sample's own flags win over the first-sample flags.
        std::uint32_t sampleFlags = flags & kSampleFlags ? reader.u32() : (i == 0 ? firstFlags : d.flags);
        if (flags & kCompositionOffset) {
            std::uint32_t offset = reader.u32();
            // Version 0 offsets are unsigned, so one too large for the signed field is held at its
            // maximum; in version 1 the same bits are a negative number.
            s.compositionOffset = version == 0 && offset > INT32_MAX ? INT32_MAX : std::int32_t(offset);
        }
        s.sync = !(sampleFlags & kNonSyncSample);
        s.offset = run.cursor;
        run.cursor += s.size;
        if (run.cursor > r.layout.end)
            return false; // media the file does not hold
        r.decodeEnd[track] += s.duration;
        samples.push_back(s);
    }
    return !reader.overrun();
}

// Reads one track's part of a fragment: first the values its header overrides, then any gap before
// it, then its runs.
bool readTrackFragment(Reading& r, std::uint64_t moofOffset, std::uint64_t& previousEnd, bool first,
                       std::span<const std::uint8_t> traf)
{
    auto tfhd = BoxReader::find(traf, BoxReader::fourCC("tfhd"));
    if (!tfhd)
        return false;
    BoxReader header(tfhd->body);
    std::uint32_t flags = 0;
    versionAndFlags(header, flags);
    std::uint32_t id = header.u32();
    auto found = r.trackIndex.find(id);
    if (found == r.trackIndex.end())
        return false;
    std::size_t track = found->second;
    // A copy, so that what 'tfhd' overrides lasts for this fragment only. A track without a 'trex'
    // gets zeros.
    Defaults d = r.defaults[id];
    Run run;
    // The first track's data is counted from the fragment's start. A later track's is counted from
    // where the previous track's data ended, unless the flag says that it, too, starts from the
    // fragment.
    run.base = first || (flags & kBaseIsMoof) ? moofOffset : previousEnd;
    // A base written out in the header is a place in the file and takes the place of the one
    // chosen above.
    if (flags & kBaseDataOffset)
        run.base = header.u64();
    if (flags & kSampleDescription)
        header.skip(4);
    if (flags & kDefaultDuration)
        d.duration = header.u32();
    if (flags & kDefaultSize)
        d.size = header.u32();
    if (flags & kDefaultFlags)
        d.flags = header.u32();
    if (header.overrun())
        return false;

    if (auto tfdt = BoxReader::find(traf, BoxReader::fourCC("tfdt"))) {
        BoxReader reader(tfdt->body);
        std::uint32_t ignored = 0;
        std::uint64_t start = versionAndFlags(reader, ignored) == 1 ? reader.u64() : reader.u32();
        auto& samples = r.layout.tracks[track].samples;
        // A gap before this fragment lengthens the last sample before it: a sample table has no
        // other way to say so.
        if (!reader.overrun() && start > r.decodeEnd[track] && !samples.empty()) {
            // If the samples so far end at 3000, this fragment starts at 4000 and the last sample
            // lasts 1000, that sample now lasts 2000. This has to happen before the runs are read,
            // while `samples.back()` is still the one before the gap.
            std::uint64_t longer = samples.back().duration + (start - r.decodeEnd[track]);
            if (longer > UINT32_MAX)
                return false;
            samples.back().duration = std::uint32_t(longer);
            r.decodeEnd[track] = start;
        }
    }

    BoxReader children(traf);
    while (auto box = children.nextBox()) {
        if (box->type == BoxReader::fourCC("trun") && !readRun(r, track, d, run, box->body))
            return false;
    }
    // A track without a run has taken up no data, so the next one is counted from this one's base.
    previousEnd = run.firstRun ? run.base : run.cursor;
    return !children.overrun();
}

bool readFragment(Reading& r, std::uint64_t offset, std::span<const std::uint8_t> moof)
{
    BoxReader children(moof);
    // Passed from track to track, as a later track's data may be counted from the end of the one
    // before it.
    std::uint64_t previousEnd = offset;
    bool first = true;
    while (auto box = children.nextBox()) {
        if (box->type != BoxReader::fourCC("traf"))
            continue;
        if (!readTrackFragment(r, offset, previousEnd, first, box->body))
            return false;
        first = false;
    }
    return !children.overrun();
}

} // namespace

// Expands a sample table into one entry per sample: sizes first, since they fix the number, then
// times and sync marks, and at last the places, which are added up from chunk offsets and sizes.
std::optional<std::vector<MovieLayout::Sample>> MovieLayoutReader::sampleTable(std::span<const std::uint8_t> stbl,
                                                                             std::uint64_t end)
{
    std::vector<MovieLayout::Sample> samples;
    auto stsz = BoxReader::find(stbl, BoxReader::fourCC("stsz"));
    if (!stsz)
        return std::nullopt;
    BoxReader sizes(stsz->body);
    sizes.skip(4);
    std::uint32_t constantSize = sizes.u32();
    std::uint32_t count = sizes.u32();
    // A constant size of 0 means that sizes are listed, 4 bytes each, and the list must be there
    // in full. These tests come before the `resize` below, so a false count cannot ask for a huge
    // vector.
    if (sizes.overrun() || count > kMaxTableSamples || (constantSize == 0 && sizes.remaining() / 4 < count))
        return std::nullopt;
    // Dividing keeps clear of a product that overflows 32 bits. In a file of 3000 bytes, 1000
    // samples of 4 bytes are refused, as 3000 / 4 is only 750.
    if (constantSize != 0 && count > end / constantSize)
        return std::nullopt; // more media than the file holds
    if (count == 0)
        return samples; // a fragmented movie's header: everything is in the fragments
    samples.resize(count);
    for (auto& s : samples)
        s.size = constantSize != 0 ? constantSize : sizes.u32();

    // Run-length tables: each entry is a count and a value.
    auto runs = [&](std::uint32_t type, auto apply) {
        // An absent table passes and leaves the samples at their defaults, as with 'ctts' when no
        // sample is shown at another time than it is decoded.
        auto box = BoxReader::find(stbl, type);
        if (!box)
            return true;
        BoxReader reader(box->body);
        reader.skip(4);
        std::uint32_t entries = reader.u32();
        std::size_t at = 0;
        for (std::uint32_t e = 0; e < entries && !reader.overrun(); ++e) {
            std::uint32_t n = reader.u32();
            std::uint32_t value = reader.u32();
            for (std::uint32_t i = 0; i < n && at < samples.size(); ++i)
                apply(samples[at++], value);
        }
        // The runs must reach the last sample. Those that go further are cut off at it by the
        // inner loop.
        return !reader.overrun() && at == samples.size();
    };
    // The composition offset's bits are taken as signed whatever the box's version is.
    if (!runs(BoxReader::fourCC("stts"), [](auto& s, std::uint32_t v) { s.duration = v; })
        || !runs(BoxReader::fourCC("ctts"), [](auto& s, std::uint32_t v) { s.compositionOffset = std::int32_t(v); }))
        return std::nullopt;

    // Without this box all samples keep their default, sync. With it only the listed ones are, so
    // all are cleared first.
    if (auto stss = BoxReader::find(stbl, BoxReader::fourCC("stss"))) {
        BoxReader reader(stss->body);
        reader.skip(4);
        std::uint32_t entries = reader.u32();
        for (auto& s : samples)
            s.sync = false;
        for (std::uint32_t e = 0; e < entries && !reader.overrun(); ++e) {
            std::uint32_t number = reader.u32();
            // Numbers start at 1, and one that names no sample is passed over.
            if (number >= 1 && number <= samples.size())
                samples[number - 1].sync = true;
        }
        if (reader.overrun())
            return std::nullopt;
    }

    std::vector<std::uint64_t> chunks;
    bool wide = false;
    auto stco = BoxReader::find(stbl, BoxReader::fourCC("stco"));
    // The two boxes differ only in the width of their offsets, which `wide` remembers for the
    // reads below.
    if (!stco) {
        stco = BoxReader::find(stbl, BoxReader::fourCC("co64"));
        wide = true;
    }
    auto stsc = BoxReader::find(stbl, BoxReader::fourCC("stsc"));
    if (!stco || !stsc)
        return std::nullopt;
    BoxReader offsets(stco->body);
    offsets.skip(4);
    std::uint32_t chunkCount = offsets.u32();
    if (offsets.remaining() / (wide ? 8 : 4) < chunkCount)
        return std::nullopt;
    for (std::uint32_t c = 0; c < chunkCount; ++c)
        chunks.push_back(wide ? offsets.u64() : offsets.u32());

    BoxReader perChunk(stsc->body);
    perChunk.skip(4);
    std::uint32_t entries = perChunk.u32();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> firstChunkAndCount;
    for (std::uint32_t e = 0; e < entries && !perChunk.overrun(); ++e) {
        std::uint32_t firstChunk = perChunk.u32();
        std::uint32_t samplesPerChunk = perChunk.u32();
        // The index of the sample description, which the layout has no place for.
        perChunk.skip(4);
        firstChunkAndCount.emplace_back(firstChunk, samplesPerChunk);
    }
    if (perChunk.overrun())
        return std::nullopt;
    std::size_t at = 0;
    std::size_t entry = 0;
    for (std::uint32_t c = 0; c < chunks.size() && at < samples.size(); ++c) {
        // An entry holds until the next one's first chunk. `c` starts at 0 and the table at 1:
        // with (1, 1024) and (3, 512), chunks 1 and 2 hold 1024 samples and those from 3 on hold
        // 512.
        while (entry + 1 < firstChunkAndCount.size() && firstChunkAndCount[entry + 1].first <= c + 1)
            ++entry;
        if (firstChunkAndCount.empty())
            return std::nullopt;
        std::uint64_t offset = chunks[c];
        for (std::uint32_t i = 0; i < firstChunkAndCount[entry].second && at < samples.size(); ++i) {
            // Written as a subtraction, so an offset near the top of 64 bits cannot wrap round;
            // the first test keeps the subtraction itself from going below 0.
            if (offset > end || samples[at].size > end - offset)
                return std::nullopt; // media the file does not hold
            samples[at].offset = offset;
            // Adds the size of the sample just placed and then moves on to the next one.
            offset += samples[at++].size;
        }
    }
    // The chunks ran out first, which would leave the remaining samples without a place.
    if (at != samples.size())
        return std::nullopt;
    return samples;
}

std::optional<MovieLayout> MovieLayoutReader::read(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    Reading r;
    // Taken once, so bytes added to the file during the read are not looked at.
    auto end = std::uint64_t(st.st_size);
    r.layout.end = end;
    FileWindow file(fd, end);
    bool haveHeader = false;
    std::uint64_t at = 0;
    while (at < end) {
        // The last box may be shorter than the longest header, so no more than what is left is
        // asked for.
        auto head = file.bytes(at, std::min<std::uint64_t>(kLargestBoxHeader, end - at));
        if (!head)
            return std::nullopt;
        BoxReader reader(*head);
        std::uint64_t size = reader.u32();
        std::uint32_t type = reader.u32();
        // A size of 1 says that the real one follows the type in 64 bits, as for media of more
        // than 4 GB.
        if (size == 1)
            size = reader.u64();
        // A box of size 0 runs to the end of the file: it would swallow the finished header that is
        // appended there, so such a file is not finished.
        if (reader.overrun() || size < 8 || size > end - at)
            return std::nullopt;

        if (type == kMoov || type == kMoof || type == kMfra) {
            // Exactly one movie header is accepted, ahead of any fragment. A file with a second
            // one is refused, not merged.
            if ((type == kMoov && haveHeader) || (type != kMoov && !haveHeader) || size > kMaxHeaderBytes)
                return std::nullopt;
            // Of an 'mfra' only the start is wanted, so its first bytes will do. For the others
            // this call may refill the window, after which `head` is no longer valid.
            auto box = type == kMfra ? head : file.bytes(at, size);
            auto parsed = box ? BoxReader(*box).nextBox() : std::nullopt;
            // Comes before the test of `parsed`, because an 'mfra' seen only by its first bytes
            // need not parse.
            if (type == kMfra) {
                r.layout.fragmentBoxes.push_back(at);
            } else if (!parsed) {
                return std::nullopt;
            } else if (type == kMoov) {
                if (!readHeader(r, parsed->body))
                    return std::nullopt;
                // Copied out, as the window these bytes lie in is used again for the next box.
                r.layout.header.assign(box->begin(), box->end());
                r.layout.headerOffset = at;
                haveHeader = true;
            } else {
                if (!readFragment(r, at, parsed->body))
                    return std::nullopt;
                r.layout.fragmentBoxes.push_back(at);
            }
        }
        // The size is at least 8 and no more than what is left, so each turn moves on and `at`
        // ends exactly at `end`.
        at += size;
    }
    if (!haveHeader)
        return std::nullopt;
    return std::move(r.layout);
}

} // namespace palomir
