/*
 * Cuts a raw H.264 or H.265 byte stream into samples, one for each access unit, and can have
 * ffmpeg make such a stream. The stream is first split at its start codes, then each unit is
 * sorted by type: a delimiter closes the sample being built, parameter sets are gathered, and
 * other units are appended with a length. The gathered sets become a format at the next unit that
 * is not a set, and later samples take that format over.
 */
#include "TestSupport/AnnexBSamples.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace palomir::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The NAL units between start codes, without the codes.
std::vector<Bytes> annexBUnits(const Bytes& stream)
{
    std::vector<Bytes> units;
    std::size_t start = std::string::npos;
    // Adding to i, rather than subtracting from the size, keeps a stream shorter than 3 bytes from
    // wrapping round.
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
            continue;
        if (start != std::string::npos) {
            // Zeros before a start code belong to a 4-byte code or to padding, since a NAL unit
            // never ends in zero. In 65 88 00 00 00 01 the match is at index 3 and the unit is
            // trimmed to 65 88.
            std::size_t end = i;
            while (end > start && stream[end - 1] == 0)
                --end;
            units.emplace_back(stream.begin() + long(start), stream.begin() + long(end));
        }
        start = i + 3;
        i += 2;
    }
    if (start != std::string::npos && start < stream.size())
        units.emplace_back(stream.begin() + long(start), stream.end());
    return units;
}

int annexBType(const Bytes& unit, VideoFormat::Codec codec)
{
    // H.264 keeps the type in the low five bits (0x65 gives 5), H.265 in the six below the top bit
    // (0x26 gives 19). The unit must not be empty.
    return codec == VideoFormat::Codec::h264 ? unit[0] & 0x1f : (unit[0] >> 1) & 0x3f;
}

} // namespace

std::vector<EncodedVideoSample> annexBSamples(const std::filesystem::path& file, VideoFormat::Codec codec)
{
    std::ifstream in(file, std::ios::binary);
    const Bytes stream {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bool h264 = codec == VideoFormat::Codec::h264;
    const int delimiter = h264 ? 9 : 35;
    std::vector<Bytes> sets;
    std::vector<EncodedVideoSample> samples;
    EncodedVideoSample current;
    // Stores the sample only if it has data, so a leading delimiter makes none. The next time
    // comes from the count stored: 90000 / 25 = 3600 ticks a picture, the rate encodeAnnexB uses,
    // so the third sample is at 7200.
    auto flush = [&] {
        if (!current.data.empty())
            samples.push_back(std::move(current));
        current = {};
        current.timeScale = 90'000;
        current.presentationTime = std::int64_t(samples.size()) * 3600;
    };
    // Nothing is stored here; the call only gives the first sample its time scale and time zero.
    flush();
    for (const Bytes& unit : annexBUnits(stream)) {
        if (unit.empty())
            continue;
        const int type = annexBType(unit, codec);
        if (type == delimiter) {
            flush();
            continue;
        }
        // H.264 types 7 and 8 are SPS and PPS; H.265 types 32 to 34 are VPS, SPS and PPS.
        const bool isSet = h264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
        if (isSet) {
            sets.push_back(unit);
            continue;
        }
        // An IDR slice in H.264, or one of the H.265 random access types (BLA, IDR, CRA), makes
        // the whole sample a keyframe.
        if (h264 ? type == 5 : (type >= 16 && type <= 21))
            current.isKeyframe = true;
        if (!sets.empty()) {
            current.format = VideoFormat::make(codec, sets);
            sets.clear();
        } else if (!current.format && !samples.empty()) {
            current.format = samples.back().format;
        }
        // The length is written big-endian: 300 bytes become 00 00 01 2C.
        const auto size = std::uint32_t(unit.size());
        current.data.insert(current.data.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                                 std::uint8_t(size >> 8), std::uint8_t(size)});
        current.data.insert(current.data.end(), unit.begin(), unit.end());
    }
    // No delimiter follows the last access unit, so it is stored here.
    flush();
    return samples;
}

bool encodeAnnexB(const std::filesystem::path& file, VideoFormat::Codec codec, int width, int height,
                  double seconds)
{
    const bool h264 = codec == VideoFormat::Codec::h264;
    std::ostringstream command;
    // Without B frames the stream order is the display order, which the evenly rising times of
    // annexBSamples rely on.
    command << "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" << width << 'x' << height
            << ":rate=25 -t " << seconds << " -pix_fmt yuv420p "
            << (h264 ? "-c:v libx264 -bf 0 -x264-params aud=1 -f h264 "
                     : "-c:v libx265 -x265-params bframes=0:aud=1:log-level=error -f hevc ")
            << '\'' << file.string() << '\'';
    return std::system(command.str().c_str()) == 0;
}

} // namespace palomir::test
