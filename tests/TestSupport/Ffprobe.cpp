#include "Ffprobe.h"

#include <array>
#include <cstdio>
#include <memory>

namespace palomir::test {

nlohmann::json Ffprobe::read(const std::filesystem::path& file)
{
    // Test paths are our own temporary folders: no quote can appear in them.
    std::string command = "ffprobe -v error -count_packets -show_streams -show_format -of json '"
                          + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return nullptr;
    std::string output;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
        output.append(chunk.data(), n);
    int status = ::pclose(pipe.release());
    if (status != 0)
        return nullptr;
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

} // namespace palomir::test
