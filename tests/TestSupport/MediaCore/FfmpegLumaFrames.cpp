/*
 * Pairs decoded pictures with their timestamps by position: ffprobe first lists the times of the
 * whole file, then ffmpeg streams the pixels through a pipe. Both must see the same pictures in
 * the same order for the pairing to hold, which the final count comparison checks.
 */
#include "TestSupport/MediaCore/FfmpegLumaFrames.h"

#include "TestSupport/MediaCore/LumaPicture.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace palomir::test {

namespace {

using Pipe = std::unique_ptr<FILE, int (*)(FILE*)>;

// Every picture's presentation time in seconds, in presentation order.
std::optional<std::vector<double>> pictureTimes(const std::filesystem::path& file)
{
    Pipe pipe(::popen(("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time"
                       " -of csv=p=0 '" + file.string() + "' 2>/dev/null").c_str(),
                      "r"),
              ::pclose);
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        text.append(buffer, read);
    // Closed by hand because the exit status is needed; release() keeps the deleter from closing
    // it again.
    if (::pclose(pipe.release()) != 0)
        return std::nullopt;
    std::vector<double> times;
    std::istringstream lines(text);
    // A picture without a time is left out, so the count falls short and each() reports failure.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
    return times;
}

} // namespace

std::optional<std::size_t> FfmpegLumaFrames::each(const std::filesystem::path& file, std::uint32_t width,
                                                  std::uint32_t height, const Visit& visit)
{
    const auto times = pictureTimes(file);
    if (!times)
        return std::nullopt;
    // -copyts keeps the file's own times, those ffprobe reads.
    Pipe pipe(::popen(("ffmpeg -v error -nostdin -copyts -i '" + file.string() + "' -map 0:v:0 -vf scale="
                       + std::to_string(width) + ":" + std::to_string(height)
                       + " -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null").c_str(),
                      "r"),
              ::pclose);
    if (!pipe)
        return std::nullopt;
    std::size_t handed = 0;
    // One byte a pixel: at 640x360, a picture is 230400 bytes.
    std::vector<std::uint8_t> luma(std::size_t(width) * height);
    while (std::fread(luma.data(), 1, luma.size(), pipe.get()) == luma.size()) {
        // Surplus pictures are counted but not handed over. With 100 times and 101 pictures,
        // `visit` runs 100 times and the result is none, so callers must discard what they
        // gathered when that happens.
        if (handed < times->size())
            visit((*times)[handed], LumaPicture(width, height, luma));
        ++handed;
    }
    if (::pclose(pipe.release()) != 0 || handed != times->size())
        return std::nullopt;
    return handed;
}

} // namespace palomir::test
