/*
 * Turns the parameter sets of a stream into a read-only format object with its decoder
 * configuration record. The sets are checked for count and length, then the sequence parameter set
 * is parsed for the picture size, chroma format and bit depths, and last the record is packed byte
 * by byte. The packing helpers check nothing themselves and rely on those earlier steps. A failed
 * check gives a null pointer, not a partly filled format.
 */
#include "Media/VideoFormat.h"

#include "Media/SequenceParameterSet.h"

namespace palomir {

namespace {

constexpr std::size_t kMaxParameterSetBytes = 0xFFFF;
constexpr std::uint8_t kConfigurationVersion = 1;
constexpr std::uint8_t kLengthSizeMinusOne = VideoFormat::kLengthPrefixBytes - 1;

// High byte first: 300 is stored as 01 2C. The length must already fit 16 bits.
void putLength16(std::vector<std::uint8_t>& out, std::size_t length)
{
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
}

void putNal(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& nal)
{
    putLength16(out, nal.size());
    out.insert(out.end(), nal.begin(), nal.end());
}

bool hasChromaExtension(std::uint8_t profile) { return profile == 100 || profile == 110 || profile == 122 || profile == 144; }

std::vector<std::uint8_t> avcC(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps,
                               const SequenceParameterSet& parsed)
{
    // Bytes 1 to 3 are the profile, constraint flags and level, present because make demands four
    // bytes. 0xFC | 3 announces 4-byte length prefixes; 0xE1 is a count of one SPS under three set
    // reserved bits.
    std::vector<std::uint8_t> out = {kConfigurationVersion, sps[1], sps[2], sps[3],
                                     static_cast<std::uint8_t>(0xFC | kLengthSizeMinusOne), 0xE1};
    putNal(out, sps);
    out.push_back(1);
    putNal(out, pps);
    if (hasChromaExtension(sps[1])) {
        // The reserved high bits are set to one: 4:2:0 gives 0xFD here, and a 10-bit depth gives
        // 0xFA below.
        out.push_back(static_cast<std::uint8_t>(0xFC | parsed.chromaFormat));
        out.push_back(static_cast<std::uint8_t>(0xF8 | (parsed.bitDepthLuma - 8)));
        out.push_back(static_cast<std::uint8_t>(0xF8 | (parsed.bitDepthChroma - 8)));
        out.push_back(0); // no SPS extensions
    }
    return out;
}

std::vector<std::uint8_t> hvcC(const std::vector<std::vector<std::uint8_t>>& sets, const SequenceParameterSet& parsed)
{
    std::vector<std::uint8_t> out = {kConfigurationVersion};
    out.insert(out.end(), parsed.generalProfileTierLevel.begin(), parsed.generalProfileTierLevel.end());
    // The byte before the array count packs three values: one sub-layer with nesting gives 8 | 4 |
    // 3 = 0x0F.
    out.insert(out.end(), {
        0xF0, 0x00, // min_spatial_segmentation_idc 0
        0xFC,       // parallelismType unknown
        static_cast<std::uint8_t>(0xFC | parsed.chromaFormat),
        static_cast<std::uint8_t>(0xF8 | (parsed.bitDepthLuma - 8)),
        static_cast<std::uint8_t>(0xF8 | (parsed.bitDepthChroma - 8)),
        0x00, 0x00, // avgFrameRate unknown
        static_cast<std::uint8_t>((parsed.maxSubLayers << 3) | (parsed.temporalIdNesting ? 0x04 : 0) | kLengthSizeMinusOne),
        static_cast<std::uint8_t>(sets.size()),
    });
    for (const auto& nal : sets) {
        constexpr std::uint8_t kArrayComplete = 0x80;
        // The NAL type sits in bits 1 to 6 of the first byte: 0x42 gives 33, stored with the flag
        // as 0xA1.
        out.push_back(static_cast<std::uint8_t>(kArrayComplete | ((nal[0] >> 1) & 0x3F)));
        putLength16(out, 1);
        putNal(out, nal);
    }
    return out;
}

} // namespace

std::shared_ptr<const VideoFormat> VideoFormat::make(Codec codec, std::vector<std::vector<std::uint8_t>> parameterSets)
{
    const std::size_t expected = codec == Codec::h264 ? 2 : 3;
    constexpr std::size_t kMinSPSBytes = 4; // header and the profile bytes the records copy
    if (parameterSets.size() != expected)
        return nullptr;
    for (const auto& nal : parameterSets)
        if (nal.empty() || nal.size() > kMaxParameterSetBytes)
            return nullptr;
    // Sets are told apart by position, not by their NAL type: the SPS is at index 0 for H.264 and
    // 1 for H.265.
    const auto& sps = parameterSets[expected - 2];
    if (sps.size() < kMinSPSBytes)
        return nullptr;
    const auto parsed = codec == Codec::h264 ? SequenceParameterSet::parseH264(sps) : SequenceParameterSet::parseHEVC(sps);
    if (!parsed)
        return nullptr;

    auto format = std::make_shared<VideoFormat>();
    format->codec = codec;
    format->width = parsed->width;
    format->height = parsed->height;
    format->extradata = codec == Codec::h264 ? avcC(sps, parameterSets[1], *parsed) : hvcC(parameterSets, *parsed);
    // Moved last, since sps refers into this vector and the record above is built from it.
    format->parameterSets = std::move(parameterSets);
    return format;
}

} // namespace palomir
