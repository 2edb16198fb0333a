#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace palomir::test {

// Real ALSA devices with no sound card: the PCMs of a user's ~/.asoundrc in a temporary home (HOME
// must point at it, as TempHome does). A capture device is a `file` PCM over `null` whose name hint
// is its description (ALSA lists the first line as the device's name); it reads interleaved float
// samples from a file when given one, else silence. ALSA reads the file again after every change.
class ALSAUserConfig {
public:
    explicit ALSAUserConfig(const std::filesystem::path& home);

    void addCapture(const std::string& pcm, const std::string& description, int channels,
                    const std::optional<std::filesystem::path>& samples = std::nullopt);
    // A PCM ALSA lists for playback only.
    void addOutput(const std::string& pcm, const std::string& description);
    // The default PCM, writing what it plays to `file`.
    void setDefaultOutput(const std::filesystem::path& file);

private:
    // The `null` device with `channels` channels, declared once.
    std::string nullSlave(int channels);
    void append(const std::string& text);

    std::filesystem::path file_;
    std::set<int> slaves_;
};

} // namespace palomir::test
