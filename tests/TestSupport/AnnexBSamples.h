#pragma once

#include "Media/EncodedVideoSample.h"

#include <filesystem>
#include <string>
#include <vector>

namespace palomir::test {

// Compressed samples as the RTSP client hands them on, cut from a raw H.264 or H.265 stream that
// carries access unit delimiters (x264/x265 "aud=1"): parameter sets go into one format shared by
// the samples, every other NAL unit into its access unit with a 4-byte length prefix.
std::vector<EncodedVideoSample> annexBSamples(const std::filesystem::path& file, VideoFormat::Codec codec);

// Encodes `seconds` of a test pattern of that size to a raw stream with the ffmpeg CLI (no B
// frames, delimiters on); false when ffmpeg fails.
bool encodeAnnexB(const std::filesystem::path& file, VideoFormat::Codec codec, int width, int height,
                  double seconds);

} // namespace palomir::test
