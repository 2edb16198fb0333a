/*
 * Turns the 'moov' of a fragmented file into one that describes the whole take, in two passes over
 * the same boxes. The first pass plans each track: it finds the track's samples in the layout and
 * works out its durations and edit list. The second copies the box tree and puts new boxes only
 * where the plan or the sample list calls for them. Planning comes first because the movie header
 * needs the longest track's duration, wherever it stands among the tracks. Plans are matched to
 * tracks by order, and a failure in either pass leaves `build` with no result, whatever was
 * already written.
 */
#include "Writer/MovieHeaderBuilder.h"

#include "Writer/BoxReader.h"
#include "Writer/BoxWriter.h"

#include <algorithm>
#include <array>
#include <map>

namespace palomir {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr auto fourCC = BoxReader::fourCC;

// The low 16 bits of a tag are the channel count: 1 and 2 are fixed here, and the discrete tag
// leaves them clear for `channelLayoutTag` to fill in.
constexpr std::uint32_t kMonoTag = 0x640001;
constexpr std::uint32_t kStereoTag = 0x650002;
constexpr std::uint32_t kDiscreteInOrder = 0x930000;

// Sound descriptions whose samples are single sample frames of a fixed size.
constexpr std::array kUncompressedAudio = {fourCC("lpcm"), fourCC("in24"), fourCC("in32"), fourCC("twos"),
                                           fourCC("sowt"), fourCC("fl32"), fourCC("fl64"), fourCC("raw ")};

// The sample entry's fixed part before its child boxes, by sound description version.
constexpr std::size_t kSoundEntryBytes[] = {28, 44, 64};
// Reserved bytes and the data reference index; the sound description's version follows them.
// `kSoundEntryBytes` counts from the same place, the entry's body, so these 8 bytes are part of
// its 28, 44 and 64.
constexpr std::size_t kSampleEntryHeader = 8;

// Boxes of the sample table that are rebuilt, or dropped because they list samples by number.
constexpr std::array kRebuiltTables = {fourCC("stts"), fourCC("ctts"), fourCC("cslg"), fourCC("stss"),
                                       fourCC("stps"), fourCC("sdtp"), fourCC("stsc"), fourCC("stsz"),
                                       fourCC("stz2"), fourCC("stco"), fourCC("co64"), fourCC("sbgp"),
                                       fourCC("sgpd")};

// mvhd, tkhd and mdhd: version and flags, creation and modification times, a field (the time scale,
// or tkhd's track number and a reserved word), the duration, then the rest.
struct TimedHeader {
    std::uint32_t flags = 0;
    // Kept at 64 bits whichever form was read, so `writeTimed` can write the wide form without
    // asking.
    std::uint64_t creation = 0;
    std::uint64_t modification = 0;
    std::vector<std::uint32_t> fields;
    // A view into the header that was read, not a copy: the layout has to outlive every
    // `TimedHeader` made from it.
    Bytes rest;
};

// Takes one of the timed headers apart around its duration, so that it can be written back with a
// new one. `fieldCount` is 1 for mvhd and mdhd and 2 for tkhd; a wrong count would shift the
// duration and everything after it.
std::optional<TimedHeader> readTimed(Bytes body, int fieldCount)
{
    BoxReader reader(body);
    std::uint32_t word = reader.u32();
    // Version 1 stores the two times and the duration in 8 bytes each, version 0 in 4; the fields
    // between them are 4 bytes in both.
    bool wide = word >> 24 == 1;
    TimedHeader header;
    header.flags = word & 0xFFFFFF;
    header.creation = wide ? reader.u64() : reader.u32();
    header.modification = wide ? reader.u64() : reader.u32();
    for (int i = 0; i < fieldCount; ++i)
        header.fields.push_back(reader.u32());
    reader.skip(wide ? 8 : 4); // the duration being replaced
    header.rest = reader.take(reader.remaining());
    // The reads above are not checked one by one: a body too short for any of them is caught here.
    return reader.overrun() ? std::nullopt : std::optional(header);
}

// Always the 64-bit form, so an hour at 48 kHz or a day at any scale fits.
void writeTimed(BoxWriter& out, std::uint32_t type, const TimedHeader& header, std::uint64_t duration)
{
    // Version 1 whatever the source had, since the times and the duration below are written as 64
    // bits; the flags are carried over.
    out.beginFull(type, 1, header.flags);
    out.u64(header.creation);
    out.u64(header.modification);
    for (std::uint32_t field : header.fields)
        out.u32(field);
    out.u64(duration);
    out.bytes(header.rest);
    out.end();
}

// Rounded up, so a duration in the coarser movie time scale still covers the last media sample.
std::uint64_t rescale(std::uint64_t value, std::uint32_t from, std::uint32_t to)
{
    // The product is formed in 128 bits, as a 64-bit duration times a 32-bit scale can overflow
    // 64. With 1001 at a scale of 30000 going to 1000, (1001000 + 29999) / 30000 gives 34, where
    // plain division would give 33. `from` must not be 0.
    return std::uint64_t(((unsigned __int128)value * to + from - 1) / from);
}

// One edit list entry. The duration is in the movie's time scale but the media time is in the
// track's own, and a negative media time marks an empty edit, which shows nothing.
struct Edit {
    std::uint64_t duration;
    std::int64_t mediaTime;
    std::uint32_t rate;
};

// What the second pass needs to know of one track. `samples` points into the layout, so a plan
// must not outlive it.
struct TrackPlan {
    const std::vector<MovieLayout::Sample>* samples = nullptr;
    std::uint32_t mediaScale = 0;
    // In the track's own time scale, for mdhd; `movieDuration` is the same track in the movie's
    // scale with its edits applied, for tkhd and mvhd.
    std::uint64_t mediaDuration = 0;
    std::uint64_t movieDuration = 0;
    bool sound = false;
    bool uncompressedAudio = false;
    // Absent when the track has no edit list that can be read; its 'edts' box is then left out of
    // the new header.
    std::optional<std::vector<Edit>> edits;
};

// Reads a track's edit list in either width. A list that is cut short counts as none, and the
// track then shows its media from the start to the end.
std::optional<std::vector<Edit>> readEdits(Bytes trak)
{
    auto edts = BoxReader::find(trak, fourCC("edts"));
    auto elst = edts ? BoxReader::find(edts->body, fourCC("elst")) : std::nullopt;
    if (!elst)
        return std::nullopt;
    BoxReader reader(elst->body);
    bool wide = reader.u32() >> 24 == 1;
    std::uint32_t count = reader.u32();
    std::vector<Edit> edits;
    // The count comes from the file, so the loop also stops at the first read past the box instead
    // of trusting it.
    for (std::uint32_t i = 0; i < count && !reader.overrun(); ++i) {
        Edit e{};
        e.duration = wide ? reader.u64() : reader.u32();
        // The 32-bit form goes through a signed type so that the sign survives widening: an empty
        // edit's 0xFFFFFFFF has to become -1, not 4294967295.
        e.mediaTime = wide ? std::int64_t(reader.u64()) : std::int32_t(reader.u32());
        e.rate = reader.u32();
        edits.push_back(e);
    }
    if (reader.overrun())
        return std::nullopt;
    return edits;
}

// Gathers a track's samples and durations without writing anything. Absent when a box it depends
// on is missing, or when the layout has no track of this number.
std::optional<TrackPlan> planTrack(const MovieLayout& layout, Bytes trak, std::uint32_t movieScale)
{
    auto tkhd = BoxReader::find(trak, fourCC("tkhd"));
    auto mdia = BoxReader::find(trak, fourCC("mdia"));
    auto mdhd = mdia ? BoxReader::find(mdia->body, fourCC("mdhd")) : std::nullopt;
    auto hdlr = mdia ? BoxReader::find(mdia->body, fourCC("hdlr")) : std::nullopt;
    auto minf = mdia ? BoxReader::find(mdia->body, fourCC("minf")) : std::nullopt;
    auto stbl = minf ? BoxReader::find(minf->body, fourCC("stbl")) : std::nullopt;
    auto stsd = stbl ? BoxReader::find(stbl->body, fourCC("stsd")) : std::nullopt;
    auto track = tkhd ? readTimed(tkhd->body, 2) : std::nullopt;
    auto media = mdhd ? readTimed(mdhd->body, 1) : std::nullopt;
    // A media time scale of 0 is refused here because `rescale` divides by it.
    if (!track || !media || !hdlr || !stsd || media->fields[0] == 0)
        return std::nullopt;

    TrackPlan plan;
    std::uint32_t id = track->fields[0];
    // Matched by the track number in tkhd, not by position, so the samples belong to this track
    // even if the layout lists its tracks in another order.
    auto found = std::find_if(layout.tracks.begin(), layout.tracks.end(), [&](const auto& t) { return t.id == id; });
    if (found == layout.tracks.end())
        return std::nullopt;
    plan.samples = &found->samples;
    plan.mediaScale = media->fields[0];
    // The old header's duration is not used: it covers at most what was known before the fragments
    // were written.
    for (const auto& sample : *plan.samples)
        plan.mediaDuration += sample.duration;

    BoxReader handler(hdlr->body);
    // Version and flags, then the component type; the next word is the media type, 'soun' for
    // sound.
    handler.skip(8);
    plan.sound = handler.u32() == fourCC("soun");
    BoxReader description(stsd->body);
    description.skip(8 + 4); // version, flags, count; the first entry's size
    std::uint32_t format = description.u32();
    // Only the first sample description is looked at. The answer decides whether
    // `writeSampleTable` lists the track by sample frames or by packets.
    plan.uncompressedAudio = plan.sound && std::find(kUncompressedAudio.begin(), kUncompressedAudio.end(), format)
                                               != kUncompressedAudio.end();

    plan.edits = readEdits(trak);
    // With no edits the track is shown whole, so its movie duration is its media duration, only
    // rescaled.
    if (!plan.edits) {
        plan.movieDuration = rescale(plan.mediaDuration, plan.mediaScale, movieScale);
        return plan;
    }
    // The last edit that shows media runs to the end of the media; the others stand as written.
    auto last = std::find_if(plan.edits->rbegin(), plan.edits->rend(), [](const Edit& e) { return e.mediaTime >= 0; });
    if (last != plan.edits->rend()) {
        auto start = std::uint64_t(last->mediaTime);
        // With 480000 units of media at 48000, a start of 1024 and a movie scale of 1000, 478976
        // units are left, which round up to 9979. A start past the end of the media gives 0
        // instead of wrapping round.
        last->duration = rescale(plan.mediaDuration > start ? plan.mediaDuration - start : 0, plan.mediaScale, movieScale);
    }
    // Empty edits count too: a track that starts late takes up that much more of the movie.
    for (const Edit& e : *plan.edits)
        plan.movieDuration += e.duration;
    return plan;
}

// Writes the list in its 64-bit form, so that the lengthened last edit fits whatever form the list
// was read in.
void writeEdits(BoxWriter& out, const std::vector<Edit>& edits)
{
    out.begin(fourCC("edts"));
    out.beginFull(fourCC("elst"), 1, 0);
    out.u32(std::uint32_t(edits.size()));
    for (const Edit& e : edits) {
        out.u64(e.duration);
        // The cast keeps the bits, so an empty edit's -1 is written as 64 set bits and reads back
        // as -1.
        out.u64(std::uint64_t(e.mediaTime));
        out.u32(e.rate);
    }
    out.end();
    out.end();
}

// Run-length pairs of (count, value).
template <typename Value>
void writeRuns(BoxWriter& out, const std::vector<MovieLayout::Sample>& samples, Value value)
{
    // The table starts with its number of entries, so the runs are collected before anything is
    // written. Durations 512, 512, 512, 1024 become (3, 512) and (1, 1024).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const auto& s : samples) {
        std::uint32_t v = value(s);
        if (!runs.empty() && runs.back().second == v)
            ++runs.back().first;
        else
            runs.emplace_back(1, v);
    }
    out.u32(std::uint32_t(runs.size()));
    for (auto [count, v] : runs) {
        out.u32(count);
        out.u32(v);
    }
}

// Samples that lie one straight after the other in the file, from `offset` on; a reader finds the
// later ones by adding up the sizes.
struct Chunk {
    std::uint64_t offset;
    std::uint32_t samples;
};

void writeChunks(BoxWriter& out, const std::vector<Chunk>& chunks)
{
    out.beginFull(fourCC("stsc"), 0, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // first chunk (from 1), samples per chunk
    // An entry holds until the next one's first chunk, so one is added only where the count
    // changes. Chunks of 1024, 1024 and 512 samples give (1, 1024) and (3, 512).
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        if (runs.empty() || runs.back().second != chunks[c].samples)
            runs.emplace_back(std::uint32_t(c + 1), chunks[c].samples);
    }
    out.u32(std::uint32_t(runs.size()));
    for (auto [first, count] : runs) {
        out.u32(first);
        out.u32(count);
        out.u32(1); // the one sample description
    }
    out.end();
}

void writeChunkOffsets(BoxWriter& out, const std::vector<Chunk>& chunks)
{
    // The box type sets one width for the whole table, so a single chunk past 4 GB moves all the
    // offsets to 'co64'.
    bool wide = std::any_of(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.offset > UINT32_MAX; });
    out.beginFull(wide ? fourCC("co64") : fourCC("stco"), 0, 0);
    out.u32(std::uint32_t(chunks.size()));
    for (const Chunk& c : chunks) {
        if (wide)
            out.u64(c.offset);
        else
            out.u32(std::uint32_t(c.offset));
    }
    out.end();
}

// Here the layout's samples are packets: each becomes a chunk, and its duration is taken as its
// number of sample frames. False when the packets do not fit that picture.
bool writeUncompressedAudioTables(BoxWriter& out, const std::vector<MovieLayout::Sample>& packets)
{
    std::uint32_t frameBytes = 0;
    std::uint64_t frames = 0;
    std::vector<Chunk> chunks;
    for (const auto& p : packets) {
        // The tests for 0 come first because the divisions need them. A packet of 8192 bytes
        // lasting 1024 has frames of 8 bytes, and every other packet must agree, since 'stsz'
        // below has room for one size only.
        if (p.duration == 0 || p.size == 0 || p.size % p.duration != 0 || (frameBytes != 0 && p.size / p.duration != frameBytes))
            return false;
        frameBytes = p.size / p.duration;
        frames += p.duration;
        chunks.push_back({p.offset, p.duration});
    }
    // Both 'stts' and 'stsz' count frames in 32 bits. This is settled before the first box is
    // begun.
    if (frames > UINT32_MAX)
        return false;
    out.beginFull(fourCC("stts"), 0, 0);
    // Every frame lasts one unit, so a single entry covers the whole track; a track without
    // packets gets an empty table.
    out.u32(frames ? 1 : 0);
    if (frames) {
        out.u32(std::uint32_t(frames));
        out.u32(1);
    }
    out.end();
    writeChunks(out, chunks);
    out.beginFull(fourCC("stsz"), 0, 0);
    // A size other than 0 here stands for all samples, so no list follows, however many frames
    // there are.
    out.u32(frameBytes);
    out.u32(std::uint32_t(frames));
    out.end();
    writeChunkOffsets(out, chunks);
    return true;
}

// Writes the tables for tracks whose packets are samples in their own right: pictures, compressed
// sound and whatever is not in `kUncompressedAudio`.
void writeTables(BoxWriter& out, const std::vector<MovieLayout::Sample>& samples)
{
    out.beginFull(fourCC("stts"), 0, 0);
    writeRuns(out, samples, [](const auto& s) { return s.duration; });
    out.end();

    // Without a 'ctts' box decoding and showing times are the same, so it is written only when
    // some sample differs.
    if (std::any_of(samples.begin(), samples.end(), [](const auto& s) { return s.compositionOffset != 0; })) {
        bool negative = std::any_of(samples.begin(), samples.end(), [](const auto& s) { return s.compositionOffset < 0; });
        // Version 1 declares the offsets signed. The cast below keeps the bits, so -512 is stored
        // as 0xFFFFFE00 and only a version 1 reader gets -512 back.
        out.beginFull(fourCC("ctts"), negative ? 1 : 0, 0);
        writeRuns(out, samples, [](const auto& s) { return std::uint32_t(s.compositionOffset); });
        out.end();
    }

    // A missing 'stss' means that every sample is a sync sample, while an empty one means that
    // none is, so the box may be left out only when all of them are.
    if (std::any_of(samples.begin(), samples.end(), [](const auto& s) { return !s.sync; })) {
        out.beginFull(fourCC("stss"), 0, 0);
        auto count = std::count_if(samples.begin(), samples.end(), [](const auto& s) { return s.sync; });
        out.u32(std::uint32_t(count));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Samples are numbered from 1 in this table.
            if (samples[i].sync)
                out.u32(std::uint32_t(i + 1));
        }
        out.end();
    }

    // A chunk is a run of samples that follow each other in the file.
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sample of 500 bytes at 1000 is joined by one at 1500; one at 4000 starts a new chunk,
        // as other data lies between. The first sample has none before it, so `chunks` is never
        // empty when `follows` is true.
        bool follows = i > 0 && samples[i].offset == samples[i - 1].offset + samples[i - 1].size;
        if (follows)
            ++chunks.back().samples;
        else
            chunks.push_back({samples[i].offset, 1});
    }
    writeChunks(out, chunks);

    // A constant size of 0 would mean "sizes listed", so empty samples are listed one by one.
    bool constant = !samples.empty() && samples[0].size != 0
        && std::all_of(samples.begin(), samples.end(), [&](const auto& s) { return s.size == samples[0].size; });
    out.beginFull(fourCC("stsz"), 0, 0);
    out.u32(constant ? samples[0].size : 0);
    out.u32(std::uint32_t(samples.size()));
    if (!constant) {
        for (const auto& s : samples)
            out.u32(s.size);
    }
    out.end();
    writeChunkOffsets(out, chunks);
}

void writeChannelLayout(BoxWriter& out, std::uint32_t channels)
{
    out.beginFull(fourCC("chan"), 0, 0);
    out.u32(MovieHeaderBuilder::channelLayoutTag(channels));
    out.u32(0); // no channel bitmap
    out.u32(0); // no channel descriptions
    out.end();
}

// The sample descriptions, with the channel layout record of sound descriptions replaced.
bool writeDescriptions(BoxWriter& out, Bytes stsd, std::uint32_t audioChannels)
{
    // Copies each sound description but leaves out its old layout record, wherever it stood, and
    // adds the new one as the last child.
    BoxReader reader(stsd);
    std::uint32_t versionAndFlags = reader.u32();
    std::uint32_t count = reader.u32();
    out.begin(fourCC("stsd"));
    out.u32(versionAndFlags);
    out.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto entry = reader.nextBox();
        if (!entry)
            return false;
        BoxReader fixed(entry->body);
        fixed.skip(kSampleEntryHeader);
        std::uint16_t version = fixed.u16();
        // The version decides where the child boxes start. One outside the table is refused, since
        // a wrong start would read fixed fields as boxes; the bound is tested before the version
        // is used as an index.
        if (fixed.overrun() || version >= std::size(kSoundEntryBytes) || entry->body.size() < kSoundEntryBytes[version])
            return false;
        out.begin(entry->type);
        out.bytes(entry->body.first(kSoundEntryBytes[version]));
        BoxReader children(entry->body.subspan(kSoundEntryBytes[version]));
        while (auto child = children.nextBox()) {
            if (child->type != fourCC("chan"))
                out.box(child->type, child->body);
        }
        // `nextBox` also stops at a damaged child, so the end of the loop alone does not show that
        // all of them were copied.
        if (children.overrun())
            return false;
        writeChannelLayout(out, audioChannels);
        out.end();
    }
    out.end();
    return !reader.overrun();
}

// Keeps the boxes that do not depend on the number of samples, the descriptions above all, and
// then adds the new tables once, after them.
bool writeSampleTable(BoxWriter& out, Bytes stbl, const TrackPlan& plan, std::uint32_t audioChannels)
{
    out.begin(fourCC("stbl"));
    BoxReader children(stbl);
    while (auto child = children.nextBox()) {
        if (std::find(kRebuiltTables.begin(), kRebuiltTables.end(), child->type) != kRebuiltTables.end())
            continue;
        // With `audioChannels` at 0 the descriptions are copied as they stand, and so are those of
        // tracks that are not sound.
        if (child->type == fourCC("stsd") && plan.sound && audioChannels != 0) {
            if (!writeDescriptions(out, child->body, audioChannels))
                return false;
        } else {
            out.box(child->type, child->body);
        }
    }
    if (plan.uncompressedAudio) {
        if (!writeUncompressedAudioTables(out, *plan.samples))
            return false;
    } else {
        writeTables(out, *plan.samples);
    }
    out.end();
    return !children.overrun();
}

// Copies a container box, handing each child to `child`, which answers whether it wrote it.
template <typename Child>
bool rewriteContainer(BoxWriter& out, std::uint32_t type, Bytes body, Child child)
{
    out.begin(type);
    BoxReader children(body);
    while (auto box = children.nextBox()) {
        // Three answers are possible: absent stops the whole rewrite, false has the box copied
        // unchanged, and true means it is dealt with, either written anew or left out on purpose.
        auto written = child(*box);
        if (!written.has_value())
            return false;
        if (!*written)
            out.box(box->type, box->body);
    }
    out.end();
    return !children.overrun();
}

// Goes down from 'trak' through 'mdia' and 'minf' to 'stbl', one nested callback for each level,
// and copies whatever lies beside that path.
bool writeTrack(BoxWriter& out, Bytes trak, const TrackPlan& plan, std::uint32_t audioChannels)
{
    using Box = BoxReader::Box;
    auto media = [&](const Box& box) -> std::optional<bool> {
        if (box.type == fourCC("mdhd")) {
            auto header = readTimed(box.body, 1);
            if (!header)
                return std::nullopt;
            // The media header counts in the track's own scale and the track header below in the
            // movie's, so the two durations must not be swapped.
            writeTimed(out, box.type, *header, plan.mediaDuration);
            return true;
        }
        if (box.type != fourCC("minf"))
            return false;
        bool ok = rewriteContainer(out, box.type, box.body, [&](const Box& inner) -> std::optional<bool> {
            if (inner.type != fourCC("stbl"))
                return false;
            // A table that could not be written becomes an absent answer, not false: false would
            // have the old box copied in after the half-written one.
            return writeSampleTable(out, inner.body, plan, audioChannels) ? std::optional(true) : std::nullopt;
        });
        return ok ? std::optional(true) : std::nullopt;
    };
    return rewriteContainer(out, fourCC("trak"), trak, [&](const Box& box) -> std::optional<bool> {
        if (box.type == fourCC("tkhd")) {
            auto header = readTimed(box.body, 2);
            if (!header)
                return std::nullopt;
            writeTimed(out, box.type, *header, plan.movieDuration);
            return true;
        }
        if (box.type == fourCC("edts")) {
            if (plan.edits)
                writeEdits(out, *plan.edits);
            // True even when nothing was written, which drops an edit list that could not be read.
            return true;
        }
        if (box.type != fourCC("mdia"))
            return false;
        return rewriteContainer(out, box.type, box.body, media) ? std::optional(true) : std::nullopt;
    });
}

} // namespace

// Six channels give 0x930006. The mask keeps a large count from running into the upper half, which
// names the layout.
std::uint32_t MovieHeaderBuilder::channelLayoutTag(std::uint32_t channels)
{
    if (channels == 1)
        return kMonoTag;
    if (channels == 2)
        return kStereoTag;
    return kDiscreteInOrder | (channels & 0xFFFF);
}

std::optional<std::vector<std::uint8_t>> MovieHeaderBuilder::build(const MovieLayout& layout, std::uint32_t audioChannels)
{
    BoxReader file(layout.header);
    auto moov = file.nextBox();
    auto mvhd = moov ? BoxReader::find(moov->body, fourCC("mvhd")) : std::nullopt;
    auto movie = mvhd ? readTimed(mvhd->body, 1) : std::nullopt;
    // The box type is checked along with the rest, since the header bytes could hold some other
    // box. A movie time scale of 0 would turn every movie duration into 0.
    if (!moov || moov->type != fourCC("moov") || !movie || movie->fields[0] == 0)
        return std::nullopt;
    std::uint32_t movieScale = movie->fields[0];

    std::vector<TrackPlan> plans;
    std::uint64_t movieDuration = 0;
    BoxReader tracks(moov->body);
    while (auto box = tracks.nextBox()) {
        if (box->type != fourCC("trak"))
            continue;
        auto plan = planTrack(layout, box->body, movieScale);
        if (!plan)
            return std::nullopt;
        // The movie lasts as long as its longest track.
        movieDuration = std::max(movieDuration, plan->movieDuration);
        plans.push_back(std::move(*plan));
    }

    BoxWriter out;
    // Index of the next plan. Both loops walk the same bytes and pick out the same 'trak' boxes,
    // so the index cannot run past `plans`; a filter added to one loop has to be added to the
    // other.
    std::size_t next = 0;
    bool ok = rewriteContainer(out, fourCC("moov"), moov->body, [&](const BoxReader::Box& box) -> std::optional<bool> {
        if (box.type == fourCC("mvhd")) {
            // `movie` was read before the first pass and only its duration changes.
            writeTimed(out, box.type, *movie, movieDuration);
            return true;
        }
        if (box.type == fourCC("mvex"))
            return true; // fragments are gone
        if (box.type != fourCC("trak"))
            return false;
        return writeTrack(out, box.body, plans[next++], audioChannels) ? std::optional(true) : std::nullopt;
    });
    if (!ok)
        return std::nullopt;
    return out.take();
}

} // namespace palomir
