#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace palomir {

// What the decoder configuration records and the picture size need from an H.264 or H.265
// sequence parameter set. Parsing takes the whole NAL unit (header included, no start code).
struct SequenceParameterSet {
    static constexpr int kMaxDimension = 16384;

    int width = 0;  // after the cropping / conformance window
    int height = 0;
    int chromaFormat = 1;
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    // H.265 only: the general profile_tier_level fields as coded (space, tier and profile;
    // compatibility flags; constraint flags; level), and the sub-layer information.
    std::array<std::uint8_t, 12> generalProfileTierLevel{};
    int maxSubLayers = 1;
    bool temporalIdNesting = false;

    static std::optional<SequenceParameterSet> parseH264(std::span<const std::uint8_t> nal);
    static std::optional<SequenceParameterSet> parseHEVC(std::span<const std::uint8_t> nal);
};

} // namespace palomir
