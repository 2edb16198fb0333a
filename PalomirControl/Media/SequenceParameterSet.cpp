/*
 * Reads the picture size, chroma format and bit depths out of an H.264 or H.265 sequence parameter
 * set. Both parsers first strip the NAL header and the emulation-prevention bytes, then walk the
 * fields strictly in coded order. Many fields have variable length, so even those whose values are
 * unused must be read to reach the next. A field that cannot be read or fails its range check
 * gives no result. Last, the crop offsets are scaled to luma samples and taken off the coded size.
 */
#include "Media/SequenceParameterSet.h"

#include "Media/BitReader.h"

#include <vector>

namespace palomir {

namespace {

constexpr int kH264HeaderBytes = 1;
constexpr int kHEVCHeaderBytes = 2;
constexpr std::uint32_t kMaxChromaFormat = 3;
// Both depth limits count from 8 bits: up to 14 bits for H.264 and 16 for H.265.
constexpr std::uint32_t kMaxH264BitDepthMinus8 = 6;
constexpr std::uint32_t kMaxHEVCBitDepthMinus8 = 8;
constexpr std::uint32_t kMaxPocCycleLength = 255;
constexpr std::uint32_t kMaxLog2Minus4 = 12;
constexpr int kMacroblockSize = 16;

// The payload with the emulation-prevention bytes (0x03 after two zero bytes) taken out.
std::vector<std::uint8_t> rbsp(std::span<const std::uint8_t> nal, std::size_t headerBytes)
{
    std::vector<std::uint8_t> out;
    if (nal.size() <= headerBytes)
        return out;
    out.reserve(nal.size() - headerBytes);
    int zeros = 0;
    for (std::size_t i = headerBytes; i < nal.size(); ++i) {
        const auto byte = nal[i];
        // 00 00 03 01 becomes 00 00 01. The count restarts after a dropped byte, so another 03
        // goes only after two new zeros.
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

// These profiles code the chroma format, bit depths and scaling lists in the set. For the others
// the fields are not read and the defaults stand: 4:2:0 at 8 bits.
bool isHighProfile(std::uint64_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

bool skipScalingList(BitReader& bits, int size)
{
    std::int64_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        // Once next is 0 the list has no more coded deltas, so the values must be tracked even
        // though they are dropped. From the start value 8, a delta of -8 gives 0 and nothing more
        // is read for this list.
        if (next != 0) {
            const auto delta = bits.readSE();
            if (!delta || *delta < -128 || *delta > 127)
                return false;
            next = (last + *delta + 256) % 256;
        }
        if (next != 0)
            last = next;
    }
    return true;
}

// Picture size after cropping; false when the sizes are out of range or the crop eats it all.
bool applyCrop(SequenceParameterSet& sps, std::uint64_t codedWidth, std::uint64_t codedHeight,
               std::uint64_t cropX, std::uint64_t cropY)
{
    // Rejecting a crop as large as the picture keeps the unsigned subtractions below from
    // wrapping, and the size limit makes the results fit an int.
    if (codedWidth == 0 || codedHeight == 0 || codedWidth > SequenceParameterSet::kMaxDimension
        || codedHeight > SequenceParameterSet::kMaxDimension || cropX >= codedWidth || cropY >= codedHeight)
        return false;
    sps.width = static_cast<int>(codedWidth - cropX);
    sps.height = static_cast<int>(codedHeight - cropY);
    return true;
}

// Offsets in crop units, not samples; the parsers scale them.
struct Crop {
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
};

std::optional<Crop> readCrop(BitReader& bits)
{
    const auto present = bits.read(1);
    if (!present)
        return std::nullopt;
    // With the flag 0 the crop stays all zero, which is a valid answer; none means that a field
    // could not be read.
    Crop crop;
    if (*present) {
        const auto left = bits.readUE(), right = bits.readUE(), top = bits.readUE(), bottom = bits.readUE();
        if (!left || !right || !top || !bottom)
            return std::nullopt;
        crop = {*left, *right, *top, *bottom};
    }
    return crop;
}

// The picture order count type decides what follows: type 0 has one number, type 1 a flag, two
// offsets and a counted list of offsets, type 2 nothing.
bool skipPocFields(BitReader& bits)
{
    const auto pocType = bits.readUE();
    if (!pocType || *pocType > 2)
        return false;
    if (*pocType == 0) {
        const auto log2MaxPocLsb = bits.readUE();
        return log2MaxPocLsb && *log2MaxPocLsb <= kMaxLog2Minus4;
    }
    if (*pocType == 1) {
        if (!bits.skip(1) || !bits.readSE() || !bits.readSE())
            return false;
        const auto cycle = bits.readUE();
        if (!cycle || *cycle > kMaxPocCycleLength)
            return false;
        for (std::uint32_t i = 0; i < *cycle; ++i)
            if (!bits.readSE())
                return false;
    }
    return true;
}

// chroma_format_idc and the bit depths of the high profiles, with their scaling matrices read past.
bool readH264HighFields(BitReader& bits, SequenceParameterSet& sps, bool& separateColourPlane)
{
    const auto chroma = bits.readUE();
    if (!chroma || *chroma > kMaxChromaFormat)
        return false;
    sps.chromaFormat = static_cast<int>(*chroma);
    // The flag is coded only for 4:4:4; reading it for another format would shift the fields after
    // it.
    if (*chroma == 3) {
        const auto separate = bits.read(1);
        if (!separate)
            return false;
        separateColourPlane = *separate == 1;
    }
    const auto lumaMinus8 = bits.readUE(), chromaMinus8 = bits.readUE();
    if (!lumaMinus8 || !chromaMinus8 || *lumaMinus8 > kMaxH264BitDepthMinus8 || *chromaMinus8 > kMaxH264BitDepthMinus8)
        return false;
    sps.bitDepthLuma = static_cast<int>(*lumaMinus8) + 8;
    sps.bitDepthChroma = static_cast<int>(*chromaMinus8) + 8;
    if (!bits.skip(1)) // qpprime_y_zero_transform_bypass_flag
        return false;
    const auto matrixPresent = bits.read(1);
    if (!matrixPresent)
        return false;
    if (*matrixPresent) {
        // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64; 4:4:4 has six of the
        // larger ones instead of two.
        const int lists = *chroma != 3 ? 8 : 12;
        for (int i = 0; i < lists; ++i) {
            const auto listPresent = bits.read(1);
            if (!listPresent || (*listPresent && !skipScalingList(bits, i < 6 ? 16 : 64)))
                return false;
        }
    }
    return true;
}

// SubWidthC and SubHeightC, or 1 when the chroma planes are coded apart (ChromaArrayType 0).
int subWidth(int chromaFormat, bool separate) { return !separate && (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1; }
// 4:2:0 (1) halves both directions, 4:2:2 (2) only the width.
int subHeight(int chromaFormat, bool separate) { return !separate && chromaFormat == 1 ? 2 : 1; }

bool skipHEVCSubLayers(BitReader& bits, int maxSubLayersMinus1)
{
    constexpr int kSubLayerProfileBits = 88;
    constexpr int kSubLayerLevelBits = 8;
    constexpr int kMaxSubLayerSlots = 8;
    // Indexes stay inside these arrays because parseHEVC admits at most 6 sub-layers here.
    bool profilePresent[kMaxSubLayerSlots] = {};
    bool levelPresent[kMaxSubLayerSlots] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        const auto profile = bits.read(1), level = bits.read(1);
        if (!profile || !level)
            return false;
        profilePresent[i] = *profile == 1;
        levelPresent[i] = *level == 1;
    }
    // The flag pairs are padded to 8 slots when there is at least one. With 2 sub-layers, 4 bits
    // are read above and 12 skipped here; with 0 there is no padding.
    if (maxSubLayersMinus1 > 0 && !bits.skip(2 * (kMaxSubLayerSlots - maxSubLayersMinus1)))
        return false;
    // A second loop, because the flags of all sub-layers come before the data of the first.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i] && !bits.skip(kSubLayerProfileBits))
            return false;
        if (levelPresent[i] && !bits.skip(kSubLayerLevelBits))
            return false;
    }
    return true;
}

} // namespace

std::optional<SequenceParameterSet> SequenceParameterSet::parseH264(std::span<const std::uint8_t> nal)
{
    const auto payload = rbsp(nal, kH264HeaderBytes);
    BitReader bits(payload);
    SequenceParameterSet sps;
    const auto profile = bits.read(8);
    if (!profile || !bits.skip(16) || !bits.readUE()) // constraint flags, level, seq_parameter_set_id
        return std::nullopt;
    bool separateColourPlane = false;
    if (isHighProfile(*profile) && !readH264HighFields(bits, sps, separateColourPlane))
        return std::nullopt;
    const auto log2MaxFrameNum = bits.readUE();
    if (!log2MaxFrameNum || *log2MaxFrameNum > kMaxLog2Minus4 || !skipPocFields(bits))
        return std::nullopt;
    if (!bits.readUE() || !bits.skip(1)) // max_num_ref_frames, gaps_in_frame_num_allowed
        return std::nullopt;
    const auto widthInMbsMinus1 = bits.readUE(), heightInMapUnitsMinus1 = bits.readUE();
    const auto frameMbsOnly = bits.read(1);
    if (!widthInMbsMinus1 || !heightInMapUnitsMinus1 || !frameMbsOnly)
        return std::nullopt;
    if (*frameMbsOnly == 0 && !bits.skip(1)) // mb_adaptive_frame_field_flag
        return std::nullopt;
    if (!bits.skip(1)) // direct_8x8_inference_flag
        return std::nullopt;
    const auto crop = readCrop(bits);
    if (!crop)
        return std::nullopt;

    // The height is coded in map units, which span two macroblock rows when the stream may hold
    // fields, so the height and the vertical crop unit both double.
    const std::uint64_t fieldFactor = 2 - *frameMbsOnly;
    const std::uint64_t cropUnitX = subWidth(sps.chromaFormat, separateColourPlane);
    const std::uint64_t cropUnitY = subHeight(sps.chromaFormat, separateColourPlane) * fieldFactor;
    // 1080p in 4:2:0, frames only: 119 and 67 give 120 * 16 = 1920 and 68 * 16 = 1088; a bottom
    // offset of 4 at 2 rows each takes off 8, leaving 1080.
    if (!applyCrop(sps, (std::uint64_t{*widthInMbsMinus1} + 1) * kMacroblockSize,
                   (std::uint64_t{*heightInMapUnitsMinus1} + 1) * kMacroblockSize * fieldFactor,
                   cropUnitX * (crop->left + crop->right), cropUnitY * (crop->top + crop->bottom)))
        return std::nullopt;
    return sps;
}

std::optional<SequenceParameterSet> SequenceParameterSet::parseHEVC(std::span<const std::uint8_t> nal)
{
    const auto payload = rbsp(nal, kHEVCHeaderBytes);
    BitReader bits(payload);
    SequenceParameterSet sps;
    const auto vpsId = bits.read(4), maxSubLayersMinus1 = bits.read(3), nesting = bits.read(1);
    if (!vpsId || !maxSubLayersMinus1 || !nesting || *maxSubLayersMinus1 > 6)
        return std::nullopt;
    sps.maxSubLayers = static_cast<int>(*maxSubLayersMinus1) + 1;
    sps.temporalIdNesting = *nesting == 1;
    // Kept as coded, because the hvcC record takes these 12 bytes over unchanged.
    for (auto& byte : sps.generalProfileTierLevel) {
        const auto value = bits.read(8);
        if (!value)
            return std::nullopt;
        byte = static_cast<std::uint8_t>(*value);
    }
    if (!skipHEVCSubLayers(bits, static_cast<int>(*maxSubLayersMinus1)) || !bits.readUE())
        return std::nullopt;
    const auto chroma = bits.readUE();
    if (!chroma || *chroma > kMaxChromaFormat)
        return std::nullopt;
    sps.chromaFormat = static_cast<int>(*chroma);
    bool separateColourPlane = false;
    if (*chroma == 3) {
        const auto separate = bits.read(1);
        if (!separate)
            return std::nullopt;
        separateColourPlane = *separate == 1;
    }
    // Declarators are evaluated left to right, so these three statements follow the coded order:
    // size, cropping window, bit depths. Their results are checked together afterwards.
    const auto width = bits.readUE(), height = bits.readUE();
    const auto crop = readCrop(bits);
    const auto lumaMinus8 = bits.readUE(), chromaMinus8 = bits.readUE();
    if (!width || !height || !crop || !lumaMinus8 || !chromaMinus8 || *lumaMinus8 > kMaxHEVCBitDepthMinus8
        || *chromaMinus8 > kMaxHEVCBitDepthMinus8)
        return std::nullopt;
    sps.bitDepthLuma = static_cast<int>(*lumaMinus8) + 8;
    sps.bitDepthChroma = static_cast<int>(*chromaMinus8) + 8;
    const std::uint64_t unitX = subWidth(sps.chromaFormat, separateColourPlane);
    const std::uint64_t unitY = subHeight(sps.chromaFormat, separateColourPlane);
    // H.265 codes the size in luma samples, so there is no macroblock factor: 1088 rows with a
    // bottom offset of 4 in 4:2:0 become 1080.
    if (!applyCrop(sps, *width, *height, unitX * (crop->left + crop->right), unitY * (crop->top + crop->bottom)))
        return std::nullopt;
    return sps;
}

} // namespace palomir
