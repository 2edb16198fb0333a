/*
 * Each query builds a shell command for ffprobe or ffmpeg, collects its output through run() and
 * turns that into JSON, a verdict or samples. Queries for data discard the tool's error output,
 * while the decode checks capture it, since there a single line of it means failure. stream() runs
 * nothing itself: it searches a report that read() gave.
 */
#include "Ffprobe.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace palomir::test {

// Test paths are our own temporary folders: no quote can appear in them.
bool Ffprobe::run(const std::string& command, std::string& output)
{
    // The deleter closes the pipe if appending to the output throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return false;
    std::array<char, 4096> chunk;
    // A count of 0 ends the loop, at the end of the output or on a read error. Output is appended,
    // so callers pass an empty string.
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
        output.append(chunk.data(), n);
    // release() gives up ownership first, so the pipe is closed once and its exit status can be
    // read; only a command that exits with 0 counts as success.
    return ::pclose(pipe.release()) == 0;
}

nlohmann::json Ffprobe::read(const std::filesystem::path& file)
{
    std::string output;
    if (!run("ffprobe -v error -count_packets -show_streams -show_format -of json '" + file.string()
                 + "' 2>/dev/null",
             output))
        return nullptr;
    // With exceptions off, unreadable text gives a discarded value; it is not an object, so
    // stream() answers null for it.
    return nlohmann::json::parse(output, nullptr, false);
}

nlohmann::json Ffprobe::stream(const nlohmann::json& report, const std::string& kind)
{
    if (!report.is_object() || !report.contains("streams"))
        return nullptr;
    for (const auto& stream : report["streams"]) {
        if (stream.value("codec_type", "") == kind)
            return stream;
    }
    return nullptr;
}

nlohmann::json Ffprobe::packets(const std::filesystem::path& file, const std::string& kind)
{
    return listed(file, kind, "packets");
}

nlohmann::json Ffprobe::frames(const std::filesystem::path& file, const std::string& kind)
{
    return listed(file, kind, "frames");
}

nlohmann::json Ffprobe::listed(const std::filesystem::path& file, const std::string& kind, const std::string& entries)
{
    std::string output;
    // A kind other than "video" selects the first audio stream.
    std::string selector = kind == "video" ? "v:0" : "a:0";
    if (!run("ffprobe -v error -select_streams " + selector + " -show_" + entries + " -of json '" + file.string()
                 + "' 2>/dev/null",
             output))
        return nlohmann::json::array();
    nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
    // The same word serves as ffprobe's option and as the key of its result: "packets" asks with
    // -show_packets and is read from "packets".
    return report.is_object() && report.contains(entries) ? report[entries] : nlohmann::json::array();
}

bool Ffprobe::decodes(const std::filesystem::path& file)
{
    std::string errors;
    // The null output writes no data to the pipe, so text found there is a message from ffmpeg,
    // which fails the check even when the exit status is 0.
    return run("ffmpeg -v error -xerror -i '" + file.string() + "' -f null - 2>&1", errors) && errors.empty();
}

bool Ffprobe::decodesAtItsOwnTimes(const std::filesystem::path& file)
{
    std::string errors;
    return run("ffmpeg -v error -xerror -i '" + file.string() + "' -fps_mode passthrough -enc_time_base -1 -f null - 2>&1", errors)
           && errors.empty();
}

std::vector<float> Ffprobe::sound(const std::filesystem::path& file)
{
    std::string output;
    if (!run("ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f f32le - 2>/dev/null", output))
        return {};
    // The division drops an incomplete last sample: 10 bytes give 2 floats, and 8 bytes are
    // copied. The copy takes the bytes as they are, which suits a little-endian machine, as f32le
    // is.
    std::vector<float> samples(output.size() / sizeof(float));
    std::memcpy(samples.data(), output.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace palomir::test
