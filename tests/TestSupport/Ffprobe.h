#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace palomir::test {

// What ffprobe and ffmpeg read from a written file: its streams (with packets counted), its format,
// its packets and frames, and its decoded sound.
class Ffprobe {
public:
    // The parsed report, or null when ffprobe cannot read the file.
    static nlohmann::json read(const std::filesystem::path& file);
    // The first stream of the kind ("video" or "audio"), or null.
    static nlohmann::json stream(const nlohmann::json& report, const std::string& kind);
    // Every packet of the first stream of the kind, in file order (an empty array when none).
    static nlohmann::json packets(const std::filesystem::path& file, const std::string& kind);
    // Every decoded frame of the first stream of the kind, in presentation order (its times and
    // sizes; an empty array when none).
    static nlohmann::json frames(const std::filesystem::path& file, const std::string& kind);
    // True when ffmpeg decodes every frame of every stream without an error.
    static bool decodes(const std::filesystem::path& file);
    // The same for a file stamped at arrival times (a network camera's jitter): frames keep their
    // own times and the file's time base rather than being put on the stream's nominal rate, where
    // two close frames would share one slot.
    static bool decodesAtItsOwnTimes(const std::filesystem::path& file);
    // The first audio stream decoded to interleaved floats; empty when it cannot be decoded.
    static std::vector<float> sound(const std::filesystem::path& file);

private:
    // The packets or frames of the first stream of the kind.
    static nlohmann::json listed(const std::filesystem::path& file, const std::string& kind, const std::string& entries);
    static bool run(const std::string& command, std::string& output);
};

} // namespace palomir::test
