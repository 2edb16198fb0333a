/*
 * Goes over a movie twice: Ffprobe lists the frames with their times and size, then ffmpeg decodes
 * the same track to raw grey pictures, and the nth picture is given the nth time.
 */
#include "TestSupport/MediaCore/ShownPicture.h"

#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"

#include <cstdio>
#include <memory>
#include <string>

namespace palomir::test {

ShownPicture ShownPicture::of(const LumaPicture& picture, double time)
{
    return {time, SimFrameNumber::read(picture), picture.spread()};
}

std::vector<ShownPicture> ShownPicture::inMovie(const std::filesystem::path& movie)
{
    std::vector<double> at;
    std::uint32_t width = 0, height = 0;
    for (const auto& frame : Ffprobe::frames(movie, "video")) {
        at.push_back(std::stod(frame.value("pts_time", "0")));
        width = frame.value("width", 0u);
        height = frame.value("height", 0u);
    }
    if (at.empty() || width == 0 || height == 0)
        return {};
    std::vector<ShownPicture> shown;
    // Test paths hold no quote.
    const std::string command = "ffmpeg -nostdin -v error -i '" + movie.string()
                                + "' -map 0:v:0 -fps_mode passthrough -pix_fmt gray -f rawvideo - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    // Raw output has no headers, so the size alone tells where a picture ends: 1920 × 1080 is
    // 2,073,600 bytes, one per pixel.
    std::vector<std::uint8_t> luma(std::size_t(width) * height);
    // The count so far is also the index of the next time; checking it first keeps that index in
    // range.
    while (pipe && shown.size() < at.size() && std::fread(luma.data(), 1, luma.size(), pipe.get()) == luma.size())
        shown.push_back(of(LumaPicture(width, height, luma), at[shown.size()]));
    return shown;
}

} // namespace palomir::test
