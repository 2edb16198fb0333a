/*
 * Tests how a fragmented movie is read, given an ordinary header and patched in place. The helpers
 * build a synthetic movie with BoxWriter and remember where each sample lies; writeFile puts it in
 * a sparse file. MovieLayoutReader turns that file into a layout, MovieHeaderBuilder makes a
 * 'moov' from the layout, and MoviePatcher applies it to the file, in that order. The results are
 * parsed again with BoxReader and the layout reader, and compared with the remembered samples.
 * Other tests feed the reader spoilt files, check BoxReader alone, and bound the CPU time for an
 * hour's take.
 */
#include "TestSupport/Sanitizers.h"
#include "TestSupport/TempHome.h"
#include "Support/UniqueFd.h"
#include "Writer/BoxReader.h"
#include "Writer/BoxWriter.h"
#include "Writer/MovieHeaderBuilder.h"
#include "Writer/MovieLayoutReader.h"
#include "Writer/MoviePatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace palomir;

namespace {

constexpr auto fourCC = BoxReader::fourCC;
using Sample = MovieLayout::Sample;

// Unpacks the code from its high byte down, so 0x6D6F6F76 gives "moov".
std::string typeName(std::uint32_t type)
{
    return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

// A fragmented movie laid out as the mov muxer writes one: 'ftyp', a header with empty sample tables
// and fragment defaults, then per fragment a 'moof' and its 'mdat', then 'mfra'. Only the boxes are
// written; the media between them is left as holes.
struct Piece {
    // Counted from the start of the file; writeFile puts the bytes exactly there.
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

enum class Sound { AAC, PCM };

// The movie to write together with the answers expected from reading it. Tests pick pieces by
// index: 0 is 'ftyp', 1 is 'moov', then each fragment adds its 'moof' and its 'mdat' header, and
// 'mfra' comes last.
struct SyntheticMovie {
    std::vector<Piece> pieces;
    // The file's full length, which also covers media that no piece holds.
    std::uint64_t end = 0;
    std::vector<Sample> video;
    std::vector<Sample> audio;
    std::uint64_t headerOffset = 0;
    // Where each 'moof' starts, in file order, and then the 'mfra' as the last entry.
    std::vector<std::uint64_t> fragmentBoxes;
};

// Writes a box whose body is a version byte, zero flags and then 32-bit words. Reading it back
// with words() therefore gives one word more than was passed here, the version and flags coming
// first.
void fullBox(BoxWriter& out, std::uint32_t type, std::initializer_list<std::uint32_t> words, std::uint8_t version = 0)
{
    out.beginFull(type, version, 0);
    for (std::uint32_t w : words)
        out.u32(w);
    out.end();
}

void emptyTables(BoxWriter& out)
{
    // A zero entry count in each table; 'stsz' takes two words, the uniform size and then the
    // count.
    fullBox(out, fourCC("stts"), {0});
    fullBox(out, fourCC("stsc"), {0});
    fullBox(out, fourCC("stsz"), {0, 0});
    fullBox(out, fourCC("stco"), {0});
}

// Builds the one entry of a track's 'stsd'. For sound, the fixed part is 28 bytes plus four
// version 1 words, 44 in all, and the child boxes follow; the tests skip those 44 bytes to reach
// 'chan'.
std::vector<std::uint8_t> sampleEntry(bool sound, Sound kind, std::uint32_t channels)
{
    BoxWriter e;
    e.begin(sound ? (kind == Sound::PCM ? fourCC("in32") : fourCC("mp4a")) : fourCC("apcn"));
    if (!sound) {
        for (int i = 0; i < 78; ++i) // a visual sample entry's fixed part
            e.u8(0);
        e.end();
        return e.take();
    }
    for (int i = 0; i < 6; ++i)
        e.u8(0);
    e.u16(1); // data reference
    e.u16(1); // sound description version 1
    e.u16(0);
    e.u32(0);
    e.u16(std::uint16_t(channels));
    e.u16(16);
    e.u16(0xFFFE);
    e.u16(0);
    // The rate is 16.16 fixed point. The unsigned literal matters, as 48000 shifted by 16 does not
    // fit a signed 32-bit int.
    e.u32(48000u << 16);
    for (std::uint32_t i = 0; i < 4; ++i)
        e.u32(i); // the version 1 fields
    fullBox(e, fourCC("chan"), {0x650002, 0, 0}); // the muxer's own, to be replaced
    e.end();
    return e.take();
}

// Writes a 'trak' with zero durations and empty tables, the state of a header written before any
// media. Every begin needs its own end, innermost first, because the boxes nest.
void track(BoxWriter& out, std::uint32_t id, std::uint32_t scale, bool sound, Sound kind, std::uint32_t channels)
{
    out.begin(fourCC("trak"));
    fullBox(out, fourCC("tkhd"), {0, 0, id, 0, 0, 0, 0, 0});
    out.begin(fourCC("edts"));
    // One edit: duration 0, the media time to start from, and a rate of 1.0 in 16.16 form. AAC
    // starts at 1024 to skip its priming samples; PCM and pictures start at 0.
    fullBox(out, fourCC("elst"), {1, 0, sound && kind == Sound::AAC ? 1024u : 0u, 0x10000});
    out.end();
    out.begin(fourCC("mdia"));
    fullBox(out, fourCC("mdhd"), {0, 0, scale, 0, 0x7FFF0000});
    fullBox(out, fourCC("hdlr"), {0, sound ? fourCC("soun") : fourCC("vide"), 0, 0, 0});
    out.begin(fourCC("minf"));
    fullBox(out, sound ? fourCC("smhd") : fourCC("vmhd"), {0, 0});
    out.begin(fourCC("stbl"));
    out.beginFull(fourCC("stsd"), 0, 0);
    out.u32(1);
    out.bytes(sampleEntry(sound, kind, channels));
    out.end();
    emptyTables(out);
    out.end(); // stbl
    out.end(); // minf
    out.end(); // mdia
    out.end(); // trak
}

// Makes the initial 'moov': pictures are track 1 at 30000 units a second, sound is track 2 at
// 48000, and the movie itself counts in 1000ths. The 'udta' box is there to show that the builder
// carries unrelated boxes over.
std::vector<std::uint8_t> header(Sound kind, std::uint32_t channels)
{
    BoxWriter out;
    out.begin(fourCC("moov"));
    fullBox(out, fourCC("mvhd"), {0, 0, 1000, 0, 0x10000, 0x01000000, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0,
                                 0x40000000, 0, 0, 0, 0, 0, 0, 3});
    track(out, 1, 30000, false, kind, 0);
    track(out, 2, 48000, true, kind, channels);
    out.begin(fourCC("mvex"));
    fullBox(out, fourCC("trex"), {1, 1, 0, 0, 0});
    // Track number, sample description, then default duration, size and flags. The default size of
    // 0 means that a sound run has to give its own sizes.
    fullBox(out, fourCC("trex"), {2, 1, 1024, 0, 0});
    out.end();
    out.begin(fourCC("udta"));
    fullBox(out, fourCC("keep"), {42});
    out.end();
    out.end();
    return out.take();
}

// The knobs of a synthetic movie. A test names only what it changes, and {} gives 15 pictures and
// 12 AAC packets over three fragments.
struct Shape {
    int fragments = 3;
    int pictures = 5; // per fragment; the first of each is a key frame
    int packets = 4;  // of sound per fragment
    Sound kind = Sound::AAC;
    std::uint32_t channels = 3;
    std::uint32_t pictureBytes = 2000;
};

// Writes one 'moof' for samples that lie pictures first, then sound. The dataOffset argument
// counts from the start of the 'moof' to the first picture. Its value never changes the box's
// length, which lets syntheticMovie call this once just to measure.
std::vector<std::uint8_t> fragmentHeader(int number, std::uint64_t at, std::uint32_t dataOffset,
                                         const std::vector<Sample>& video, const std::vector<Sample>& audio,
                                         std::uint64_t videoTime, std::uint64_t audioTime)
{
    std::uint32_t videoBytes = 0;
    for (const Sample& s : video)
        videoBytes += s.size;
    BoxWriter o;
    o.begin(fourCC("moof"));
    fullBox(o, fourCC("mfhd"), {std::uint32_t(number)});
    // Pictures: an explicit base offset, default duration and flags, the first sample's own flags.
    o.begin(fourCC("traf"));
    // The flags announce the fields that follow: 0x1 the base offset, 0x8 the default duration,
    // 0x20 the default sample flags. Flags and fields must change together, or a reader loses its
    // place.
    o.beginFull(fourCC("tfhd"), 0, 0x1 | 0x8 | 0x20);
    o.u32(1);
    o.u64(at);
    o.u32(1001);
    o.u32(0x10000); // not a sync sample
    o.end();
    // Version 1 carries a 64-bit decode time; the sound track below uses version 0 with 32 bits,
    // so both forms get read.
    o.beginFull(fourCC("tfdt"), 1, 0);
    o.u64(videoTime);
    o.end();
    // Data offset, flags for the first sample, then a size and a composition offset for each
    // sample.
    o.beginFull(fourCC("trun"), 0, 0x1 | 0x4 | 0x200 | 0x800);
    o.u32(std::uint32_t(video.size()));
    o.u32(dataOffset);
    o.u32(0); // the first is a sync sample
    for (const Sample& s : video) {
        o.u32(s.size);
        o.u32(std::uint32_t(s.compositionOffset));
    }
    o.end();
    o.end();
    // Sound: counted from the fragment's start by default, every sample with its duration and size.
    o.begin(fourCC("traf"));
    // 0x20000 makes the 'moof' itself the base of the data offset, so no base offset field
    // follows.
    o.beginFull(fourCC("tfhd"), 0, 0x20000);
    o.u32(2);
    o.end();
    o.beginFull(fourCC("tfdt"), 0, 0);
    o.u32(std::uint32_t(audioTime));
    o.end();
    o.beginFull(fourCC("trun"), 0, 0x1 | 0x100 | 0x200);
    o.u32(std::uint32_t(audio.size()));
    // Sound begins right after the last picture of the same fragment.
    o.u32(dataOffset + videoBytes);
    for (const Sample& s : audio) {
        o.u32(s.duration);
        o.u32(s.size);
    }
    o.end();
    o.end();
    o.end();
    return o.take();
}

// Lays the movie out from front to back, with `at` as the running file position. Each fragment's
// samples first get sizes and durations, then offsets once the length of the 'moof' is known, and
// only then is the 'moof' written for good.
SyntheticMovie syntheticMovie(const Shape& shape)
{
    SyntheticMovie m;
    std::uint64_t at = 0;
    // Appends a piece at the current position and moves past it. The braces evaluate left to
    // right, so the size is read before the bytes are moved away.
    auto add = [&](std::vector<std::uint8_t> bytes) {
        at += bytes.size();
        m.pieces.push_back({at - bytes.size(), std::move(bytes)});
    };
    BoxWriter ftyp;
    ftyp.begin(fourCC("ftyp"));
    ftyp.u32(fourCC("qt  "));
    ftyp.u32(0x200);
    ftyp.end();
    add(ftyp.take());
    m.headerOffset = at;
    add(header(shape.kind, shape.channels));

    std::uint64_t videoTime = 0, audioTime = 0;
    int picture = 0, packet = 0;
    for (int f = 0; f < shape.fragments; ++f) {
        std::vector<Sample> video, audio;
        // Sizes and composition offsets vary from picture to picture, so swapped or shifted
        // samples show up: with 2000 base bytes, picture 1 has 2037 bytes and an offset of 2002,
        // picture 2 has 2074 and 0.
        for (int i = 0; i < shape.pictures; ++i, ++picture)
            video.push_back({0, shape.pictureBytes + std::uint32_t(picture * 37 % 500), 1001,
                             picture % 3 == 1 ? 2002 : 0, i == 0});
        for (int i = 0; i < shape.packets; ++i, ++packet) {
            // PCM packets alternate between two lengths, so one chunk description cannot fit them
            // all. A frame takes 4 bytes per channel: 1600 stereo frames make 12800 bytes.
            std::uint32_t duration = shape.kind == Sound::PCM ? (packet % 2 ? 1602 : 1600) : 1024;
            std::uint32_t size = shape.kind == Sound::PCM ? duration * 4 * shape.channels : 200 + packet % 50;
            audio.push_back({0, size, duration, 0, true});
        }
        // A first pass with data offset 0, only to learn the length; the offsets below depend on
        // it.
        auto moofSize = std::uint32_t(fragmentHeader(f + 1, at, 0, video, audio, videoTime, audioTime).size());
        // The media starts after the 'moof' and the 8-byte header of the 'mdat'.
        std::uint64_t data = at + moofSize + 8;
        for (auto* samples : {&video, &audio}) {
            for (Sample& s : *samples) {
                s.offset = data;
                data += s.size;
            }
        }
        m.fragmentBoxes.push_back(at);
        add(fragmentHeader(f + 1, at, moofSize + 8, video, audio, videoTime, audioTime));
        BoxWriter mdat;
        mdat.begin(fourCC("mdat"));
        mdat.end();
        std::vector<std::uint8_t> mdatHeader = mdat.take();
        // By now `at` is the start of the 'mdat', so the size covers its header and all of the
        // fragment's media. BoxWriter saw an empty box, hence the big-endian size is written over
        // its first four bytes.
        std::uint32_t size = std::uint32_t(data - at);
        for (int i = 0; i < 4; ++i)
            mdatHeader[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
        add(std::move(mdatHeader));
        at = data; // the media itself is a hole
        for (const Sample& s : video)
            videoTime += s.duration;
        for (const Sample& s : audio)
            audioTime += s.duration;
        m.video.insert(m.video.end(), video.begin(), video.end());
        m.audio.insert(m.audio.end(), audio.begin(), audio.end());
    }
    BoxWriter mfra;
    mfra.begin(fourCC("mfra"));
    fullBox(mfra, fourCC("mfro"), {16});
    mfra.end();
    // The index box counts as a fragment box too: the patched file has 'free' in its place.
    m.fragmentBoxes.push_back(at);
    add(mfra.take());
    m.end = at;
    return m;
}

// Writes the pieces at their offsets and returns the descriptor open for reading and writing,
// since the patcher works through it. Truncating on open clears what an earlier case left under
// the same name.
UniqueFd writeFile(const std::filesystem::path& path, const SyntheticMovie& movie)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    for (const Piece& p : movie.pieces)
        EXPECT_EQ(::pwrite(fd.get(), p.bytes.data(), p.bytes.size(), off_t(p.offset)), ssize_t(p.bytes.size()));
    // Sets the exact length: it adds the hole after the last piece, or cuts the file where a
    // spoilt movie ends early.
    EXPECT_EQ(::ftruncate(fd.get(), off_t(movie.end)), 0);
    return fd;
}

// Compares field by field. A difference in count ends only this function, not the calling test,
// and keeps the loop from indexing past the shorter list.
void expectSamples(const std::vector<Sample>& got, const std::vector<Sample>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(got[i].offset, expected[i].offset);
        EXPECT_EQ(got[i].size, expected[i].size);
        EXPECT_EQ(got[i].duration, expected[i].duration);
        EXPECT_EQ(got[i].compositionOffset, expected[i].compositionOffset);
        EXPECT_EQ(got[i].sync, expected[i].sync);
    }
}

// The body of the first box of each type along the path.
std::span<const std::uint8_t> at(std::span<const std::uint8_t> bytes, std::initializer_list<const char*> path)
{
    for (const char* type : path) {
        // fourCC takes an array of five characters, so every name in a path must be a literal of
        // exactly four letters. A missing box anywhere along the path gives an empty span.
        auto box = BoxReader::find(bytes, fourCC(*reinterpret_cast<const char(*)[5]>(type)));
        if (!box)
            return {};
        bytes = box->body;
    }
    return bytes;
}

// The body of track `n` (from 0) in a movie header body.
std::span<const std::uint8_t> trackBody(std::span<const std::uint8_t> moov, int n)
{
    BoxReader reader(moov);
    while (auto box = reader.nextBox()) {
        // The counter goes down only on a 'trak', as the type is tested first; other boxes between
        // the tracks do not count.
        if (box->type == fourCC("trak") && n-- == 0)
            return box->body;
    }
    return {};
}

// Reads a body as big-endian 32-bit words and drops up to three bytes left at the end. For a full
// box the first word is the version and flags, which is why expected lists often start with 0.
std::vector<std::uint32_t> words(std::span<const std::uint8_t> body)
{
    BoxReader reader(body);
    std::vector<std::uint32_t> result;
    while (reader.remaining() >= 4)
        result.push_back(reader.u32());
    return result;
}

// Gives every test a fixture object of its own, and with it a home_ to put its movies in.
class MovieBoxes : public testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return home_.root() / name; }
    test::TempHome home_;
};

TEST(BoxReader, ReadsNestedAndLargeBoxesAndStopsAtTheEnd)
{
    BoxWriter out;
    out.begin(fourCC("moov"));
    out.beginFull(fourCC("mvhd"), 1, 0x000002);
    out.u64(0x0102030405060708);
    out.end();
    out.end();
    // A box in the 64-bit size form.
    out.u32(1);
    out.u32(fourCC("mdat"));
    // A size of 1 sends the reader to this 64-bit one, which counts the whole box: 16 bytes of
    // header and 4 of body.
    out.u64(20);
    out.u32(0xCAFEF00D);
    std::vector<std::uint8_t> bytes = out.take();

    BoxReader reader(bytes);
    auto moov = reader.nextBox();
    ASSERT_TRUE(moov);
    EXPECT_EQ(moov->type, fourCC("moov"));
    auto mvhd = BoxReader::find(moov->body, fourCC("mvhd"));
    ASSERT_TRUE(mvhd);
    BoxReader inner(mvhd->body);
    // Version 1 and flags 2 share one word.
    EXPECT_EQ(inner.u32(), 0x01000002u);
    EXPECT_EQ(inner.u64(), 0x0102030405060708u);
    EXPECT_FALSE(inner.overrun());
    EXPECT_EQ(inner.u32(), 0u); // past the end
    EXPECT_TRUE(inner.overrun());
    auto mdat = reader.nextBox();
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->type, fourCC("mdat"));
    EXPECT_EQ(words(mdat->body), std::vector<std::uint32_t>{0xCAFEF00D});
    EXPECT_FALSE(reader.nextBox());
    EXPECT_FALSE(reader.overrun());

    // A box claiming more than there is.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    // The 'moov' is still whole, but the 'mdat' claims 20 bytes where 19 remain. The overrun flag
    // is what tells this from the clean end above.
    BoxReader shortReader(cut);
    EXPECT_TRUE(shortReader.nextBox());
    EXPECT_FALSE(shortReader.nextBox());
    EXPECT_TRUE(shortReader.overrun());
}

TEST(MovieHeaderBuilder, ChannelLayoutTags)
{
    EXPECT_EQ(MovieHeaderBuilder::channelLayoutTag(1), 0x640001u);
    EXPECT_EQ(MovieHeaderBuilder::channelLayoutTag(2), 0x650002u);
    // The low half of a tag is the channel count, so 3 channels give 0x930003.
    for (std::uint32_t channels = 3; channels <= 16; ++channels)
        EXPECT_EQ(MovieHeaderBuilder::channelLayoutTag(channels), 0x930000u | channels);
}

TEST_F(MovieBoxes, TheReaderFindsEverySampleOfEveryFragment)
{
    SyntheticMovie movie = syntheticMovie({});
    UniqueFd fd = writeFile(file("take.mov"), movie);
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->headerOffset, movie.headerOffset);
    // The layout keeps the whole 'moov', its size and type included.
    EXPECT_EQ(layout->header, movie.pieces[1].bytes);
    EXPECT_EQ(layout->fragmentBoxes, movie.fragmentBoxes);
    EXPECT_EQ(layout->end, movie.end);
    ASSERT_EQ(layout->tracks.size(), 2u);
    EXPECT_EQ(layout->tracks[0].id, 1u);
    EXPECT_EQ(layout->tracks[1].id, 2u);
    expectSamples(layout->tracks[0].samples, movie.video);
    expectSamples(layout->tracks[1].samples, movie.audio);
}

TEST_F(MovieBoxes, TheReaderRefusesWhatItCannotFinish)
{
    SyntheticMovie movie = syntheticMovie({});
    struct Case {
        const char* what;
        std::function<void(SyntheticMovie&)> spoil;
    };
    // Indexes assume the default three fragments: piece 2 is the first 'moof' and piece 4 the
    // second, so keeping five pieces and 20 more bytes ends the file inside the second 'moof'.
    const Case cases[] = {
        {"cut inside the last media", [](SyntheticMovie& m) { m.end = m.fragmentBoxes.back() - 10; m.pieces.pop_back(); }},
        {"cut inside a fragment header", [](SyntheticMovie& m) { m.end = m.fragmentBoxes[1] + 20; m.pieces.resize(5); }},
        {"no movie header", [](SyntheticMovie& m) { m.pieces[1].bytes[7] = 'x'; }},
        // The finished header goes after the end, inside such a box.
        {"a last box sized to run to the end", [](SyntheticMovie& m) {
             // A size of 0 means that the box runs to the end of the file, so anything appended
             // would become part of it.
             std::fill_n(m.pieces.back().bytes.begin(), 4, 0);
         }},
        {"sound samples counted without sizes", [](SyntheticMovie& m) {
             auto& moof = m.pieces[2].bytes;
             // The sound run is the second 'trun' of the 'moof', hence the search for the last
             // match. From the type, byte 4 is the version and bytes 5 to 7 are the flags.
             auto trun = std::find_end(moof.begin(), moof.end(), std::begin("trun"), std::begin("trun") + 4);
             trun[6] = 0x00; // only the data offset: no per-sample size, and the default size is 0
             trun[7] = 0x01;
         }},
        {"a fragment of an unknown track", [](SyntheticMovie& m) {
             auto& moof = m.pieces[2].bytes;
             auto tfhd = std::search(moof.begin(), moof.end(), std::begin("tfhd"), std::begin("tfhd") + 4);
             tfhd[11] = 9; // the track number's last byte
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case spoils a fresh copy, so the damage does not add up.
        SyntheticMovie spoilt = movie;
        c.spoil(spoilt);
        UniqueFd fd = writeFile(file("spoilt.mov"), spoilt);
        EXPECT_FALSE(MovieLayoutReader::read(fd.get()));
    }
}

TEST(MovieLayoutReader, ASampleTableListsOnlyMediaTheFileHolds)
{
    // A million one-byte samples in one chunk.
    auto table = [](std::uint32_t chunkOffset) {
        BoxWriter out;
        fullBox(out, fourCC("stsz"), {1, 1'000'000});
        fullBox(out, fourCC("stts"), {1, 1'000'000, 1});
        fullBox(out, fourCC("stsc"), {1, 1, 1'000'000, 1});
        fullBox(out, fourCC("stco"), {1, chunkOffset});
        return out.take();
    };
    // The last sample lies at 999,999 and ends exactly at the file's length, the furthest that is
    // allowed.
    auto read = MovieLayoutReader::sampleTable(table(0), 1'000'000);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1'000'000u);
    EXPECT_EQ(read->back().offset, 999'999u);
    EXPECT_FALSE(MovieLayoutReader::sampleTable(table(0), 999'999)); // more bytes than the file has
    EXPECT_FALSE(MovieLayoutReader::sampleTable(table(1), 1'000'000)); // the last one past its end
}

// Version 1 'mvhd', 'tkhd' and 'mdhd': the 64-bit duration after the field(s) that follow the times.
std::uint64_t duration(std::span<const std::uint8_t> body, int fields)
{
    std::vector<std::uint32_t> w = words(body);
    EXPECT_EQ(w[0] >> 24, 1u);
    // Word 0 is the version and flags and words 1 to 4 are two 64-bit times. With one field after
    // them, as in 'mdhd', the duration is in words 6 and 7.
    return std::uint64_t(w[std::size_t(5 + fields)]) << 32 | w[std::size_t(6 + fields)];
}

TEST_F(MovieBoxes, TheHeaderListsEverySampleWhereItLies)
{
    SyntheticMovie movie = syntheticMovie({});
    UniqueFd fd = writeFile(file("take.mov"), movie);
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    std::optional<std::vector<std::uint8_t>> built = MovieHeaderBuilder::build(*layout, 3);
    ASSERT_TRUE(built);
    BoxReader reader(*built);
    auto moov = reader.nextBox();
    ASSERT_TRUE(moov && moov->type == fourCC("moov"));
    EXPECT_FALSE(reader.nextBox());
    // With 'mvex' left in, the header would still announce fragments.
    EXPECT_FALSE(BoxReader::find(moov->body, fourCC("mvex")));
    EXPECT_EQ(words(at(moov->body, {"udta", "keep"})), (std::vector<std::uint32_t>{0, 42}));

    auto video = trackBody(moov->body, 0);
    auto audio = trackBody(moov->body, 1);
    auto videoTable = MovieLayoutReader::sampleTable(at(video, {"mdia", "minf", "stbl"}), movie.end);
    auto audioTable = MovieLayoutReader::sampleTable(at(audio, {"mdia", "minf", "stbl"}), movie.end);
    ASSERT_TRUE(videoTable && audioTable);
    expectSamples(*videoTable, movie.video);
    expectSamples(*audioTable, movie.audio);
    // A fragment's pictures follow each other: one chunk each. Key frames and reordering are listed.
    EXPECT_EQ(words(at(video, {"mdia", "minf", "stbl", "stsc"})), (std::vector<std::uint32_t>{0, 1, 1, 5, 1}));
    // Three key frames, numbered from 1: the first of every five pictures.
    EXPECT_EQ(words(at(video, {"mdia", "minf", "stbl", "stss"})), (std::vector<std::uint32_t>{0, 3, 1, 6, 11}));
    EXPECT_FALSE(at(video, {"mdia", "minf", "stbl", "ctts"}).empty());

    // Durations cover the whole take: 15 pictures, 12 AAC packets less the 1024 priming samples.
    EXPECT_EQ(duration(at(video, {"mdia", "mdhd"}), 1), 15u * 1001);
    EXPECT_EQ(duration(at(audio, {"mdia", "mdhd"}), 1), 12u * 1024);
    EXPECT_EQ(duration(at(video, {"tkhd"}), 2), 501u); // 0.5005 s, rounded up to whole milliseconds
    std::vector<std::uint32_t> audioEdit = words(at(audio, {"edts", "elst"}));
    // The edit lasts 12 * 1024 - 1024 = 11264 samples, 0.2347 s at 48000 a second, rounded up to
    // 235 ms. It starts at media time 1024, and both numbers take two words in version 1.
    EXPECT_EQ(audioEdit, (std::vector<std::uint32_t>{0x01000000, 1, 0, 235, 0, 1024, 0x10000}));
    // The movie lasts as long as its longer track, here the pictures.
    EXPECT_EQ(duration(at(moov->body, {"mvhd"}), 1), 501u);

    // Exactly one channel layout record: discrete channels in order.
    auto entry = at(audio, {"mdia", "minf", "stbl", "stsd"}).subspan(8);
    auto mp4a = BoxReader::find(entry, fourCC("mp4a"));
    ASSERT_TRUE(mp4a);
    BoxReader children(mp4a->body.subspan(44));
    int records = 0;
    while (auto child = children.nextBox()) {
        if (child->type == fourCC("chan")) {
            ++records;
            EXPECT_EQ(words(child->body), (std::vector<std::uint32_t>{0, 0x930003, 0, 0}));
        }
    }
    EXPECT_EQ(records, 1);
}

TEST_F(MovieBoxes, EmptySamplesAreListedOneByOne)
{
    SyntheticMovie movie = syntheticMovie({.fragments = 1});
    UniqueFd fd = writeFile(file("take.mov"), movie);
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    // All sizes are now equal, but a uniform size of 0 in 'stsz' announces a list of sizes, so the
    // zeros must be written out. The offsets stay as they were and must survive as well.
    for (Sample& s : layout->tracks[0].samples)
        s.size = 0;
    std::optional<std::vector<std::uint8_t>> built = MovieHeaderBuilder::build(*layout, 3);
    ASSERT_TRUE(built);
    auto moov = BoxReader::find(*built, fourCC("moov"));
    ASSERT_TRUE(moov);
    auto table = MovieLayoutReader::sampleTable(at(trackBody(moov->body, 0), {"mdia", "minf", "stbl"}), movie.end);
    ASSERT_TRUE(table);
    expectSamples(*table, layout->tracks[0].samples);
}

TEST_F(MovieBoxes, UncompressedSoundIsListedFrameByFrameAPacketPerChunk)
{
    SyntheticMovie movie = syntheticMovie({.fragments = 2, .packets = 3, .kind = Sound::PCM, .channels = 2});
    UniqueFd fd = writeFile(file("pcm.mov"), movie);
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    std::optional<std::vector<std::uint8_t>> built = MovieHeaderBuilder::build(*layout, 2);
    ASSERT_TRUE(built);
    auto moov = BoxReader::find(*built, fourCC("moov"));
    ASSERT_TRUE(moov);
    auto stbl = at(trackBody(moov->body, 1), {"mdia", "minf", "stbl"});
    // Six packets, three of each length: 9606 frames in all.
    constexpr std::uint32_t kFrames = 3 * 1600 + 3 * 1602;
    EXPECT_EQ(words(at(stbl, {"stts"})), (std::vector<std::uint32_t>{0, 1, kFrames, 1}));
    // A uniform size of 8 bytes, 4 for each of two channels, so no list follows the count.
    EXPECT_EQ(words(at(stbl, {"stsz"})), (std::vector<std::uint32_t>{0, 8, kFrames}));
    // Both lists open with the version word and the count of 6; the loop adds one entry per
    // packet.
    std::vector<std::uint32_t> chunks{0, 6};
    std::vector<std::uint32_t> offsets{0, 6};
    for (std::uint32_t c = 0; c < 6; ++c) {
        chunks.insert(chunks.end(), {c + 1, c % 2 ? 1602u : 1600u, 1});
        offsets.push_back(std::uint32_t(movie.audio[c].offset));
    }
    EXPECT_EQ(words(at(stbl, {"stsc"})), chunks);
    EXPECT_EQ(words(at(stbl, {"stco"})), offsets);
    auto in32 = BoxReader::find(at(stbl, {"stsd"}).subspan(8), fourCC("in32"));
    ASSERT_TRUE(in32);
    EXPECT_EQ(words(at(in32->body.subspan(44), {"chan"})), (std::vector<std::uint32_t>{0, 0x650002, 0, 0}));
}

// Reads the file into memory and lists its outermost boxes. No overrun at the end means that the
// box sizes fill the given length exactly.
std::vector<std::string> topLevelTypes(int fd, std::uint64_t end)
{
    std::vector<std::uint8_t> bytes(end);
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), ssize_t(end));
    std::vector<std::string> types;
    BoxReader reader(bytes);
    while (auto box = reader.nextBox())
        types.push_back(typeName(box->type));
    EXPECT_FALSE(reader.overrun());
    return types;
}

TEST_F(MovieBoxes, ThePatchedFileIsAnOrdinaryMovieOverTheSameMedia)
{
    SyntheticMovie movie = syntheticMovie({});
    UniqueFd fd = writeFile(file("take.mov"), movie);
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    std::optional<std::vector<std::uint8_t>> built = MovieHeaderBuilder::build(*layout, 3);
    ASSERT_TRUE(built);
    ASSERT_EQ(MoviePatcher::apply(fd.get(), *layout, *built), 0);

    // The old 'moov', the three 'moof' boxes and the 'mfra' have become 'free', while every 'mdat'
    // stays where it was. The new header begins at the old end of the file.
    EXPECT_EQ(topLevelTypes(fd.get(), movie.end + built->size()),
              (std::vector<std::string>{"ftyp", "free", "free", "mdat", "free", "mdat", "free", "mdat", "free", "moov"}));
    std::optional<MovieLayout> patched = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(patched);
    // Read again, the file no longer counts as fragmented, and its samples come from the tables
    // alone.
    EXPECT_TRUE(patched->fragmentBoxes.empty());
    EXPECT_EQ(patched->headerOffset, movie.end);
    EXPECT_EQ(patched->header, *built);
    ASSERT_EQ(patched->tracks.size(), 2u);
    expectSamples(patched->tracks[0].samples, movie.video);
    expectSamples(patched->tracks[1].samples, movie.audio);
}

// Counts only the calling thread's time, so work handed to another thread would not show.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(MovieBoxes, AnHourLongTakeFinishesWellUnderASecond)
{
    // An hour of 1080p29.97 ProRes 422 with AAC: 1800 two-second fragments, 22 GB of (sparse) media.
    SyntheticMovie movie = syntheticMovie({.fragments = 1800, .pictures = 60, .packets = 94, .pictureBytes = 200'000});
    UniqueFd fd = writeFile(file("hour.mov"), movie);
    ASSERT_EQ(::fdatasync(fd.get()), 0); // the take's media and fragments reached the disk while it was written
    // Wall time is only reported; the limit below applies to CPU time.
    auto start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds cpuStart = threadCpuTime();
    std::optional<MovieLayout> layout = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(layout);
    std::optional<std::vector<std::uint8_t>> built = MovieHeaderBuilder::build(*layout, 2);
    ASSERT_TRUE(built);
    ASSERT_EQ(MoviePatcher::apply(fd.get(), *layout, *built), 0);
    auto cpu = std::chrono::duration_cast<std::chrono::milliseconds>(threadCpuTime() - cpuStart);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("finish_ms", int(elapsed.count()));
    RecordProperty("finish_cpu_ms", int(cpu.count()));
    std::cout << "finished an hour's take in " << elapsed.count() << " ms (" << cpu.count() << " ms of CPU), header "
              << built->size() << " bytes\n";
    // The work itself, which a busy machine can delay but not enlarge.
#if !defined(PALOMIR_UNDER_TSAN)
    // The bound speaks of the code as shipped: ThreadSanitizer multiplies every memory access.
    EXPECT_LT(cpu, std::chrono::milliseconds(1000));
#endif

    auto moov = BoxReader::find(*built, fourCC("moov"));
    ASSERT_TRUE(moov);
    auto stbl = at(trackBody(moov->body, 0), {"mdia", "minf", "stbl"});
    // 32-bit chunk offsets cannot reach that far, so the table has to be the 64-bit one.
    EXPECT_FALSE(at(stbl, {"co64"}).empty()); // media past 4 GiB
    // Word 2 is the sample count: 1800 fragments of 60 pictures.
    EXPECT_EQ(words(at(stbl, {"stsz"}))[2], 108'000u);
    std::optional<MovieLayout> patched = MovieLayoutReader::read(fd.get());
    ASSERT_TRUE(patched);
    expectSamples(patched->tracks[0].samples, movie.video);
    expectSamples(patched->tracks[1].samples, movie.audio);
}

} // namespace
