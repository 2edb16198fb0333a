#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace palomir::test {

class LumaPicture;

// The pictures of a file's first video stream decoded by ffmpeg as luma at a chosen size, each
// with its presentation time on the file's own clock, handed over one by one: a whole take would
// not fit in memory.
class FfmpegLumaFrames {
public:
    using Visit = std::function<void(double seconds, const LumaPicture& picture)>;

    // The number of pictures handed over; none when ffprobe or ffmpeg failed or they disagree on
    // how many pictures there are.
    static std::optional<std::size_t> each(const std::filesystem::path& file, std::uint32_t width,
                                           std::uint32_t height, const Visit& visit);
};

} // namespace palomir::test
