/*
 * Finds the ALSA devices that can record and opens one as an ALSACaptureStream. Listing walks
 * ALSA's PCM hints and opens each candidate in turn to learn its channel count, since the hints
 * read here give none. Opening by id hashes the hint names again until one matches, so no table of
 * ids is kept between calls. A stream shares ownership of the configuration its device was opened
 * from.
 */
#include "Engines/Program/ALSAAudioInputBackend.h"

#include "Engines/Program/ALSACaptureStream.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace palomir {

namespace {

using ALSAHint = std::unique_ptr<char, decltype(&std::free)>;

struct ALSAInputHint {
    std::string name;
    std::string description;
};

// The configuration as the files say now, the user's own included.
ALSACaptureStream::Configuration alsaFreshConfiguration()
{
    snd_config_t* configuration = nullptr;
    snd_config_update_t* update = nullptr;
    // Starting from null pointers makes ALSA build a separate tree rather than update its global
    // one. A failed load gives a null Configuration, which callers test before opening a PCM.
    if (snd_config_update_r(&configuration, &update, nullptr) < 0)
        return nullptr;
    // The update record only helps a later refresh detect changed files; this tree is never
    // refreshed, so the record can go at once.
    snd_config_update_free(update);
    return ALSACaptureStream::Configuration(configuration, snd_config_delete);
}

std::string alsaHintValue(const void* hint, const char* id)
{
    // ALSA allocates the string and leaves it to the caller to free. A missing entry comes back as
    // an empty string, which for IOID means the PCM is not tied to one direction.
    const ALSAHint value(snd_device_name_get_hint(hint, id), &std::free);
    return value ? std::string(value.get()) : std::string();
}

// The PCM hints whose direction is input or unstated.
std::vector<ALSAInputHint> alsaInputHints()
{
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return {};
    std::vector<ALSAInputHint> inputs;
    for (void** hint = hints; *hint; ++hint) {
        std::string name = alsaHintValue(*hint, "NAME");
        const std::string direction = alsaHintValue(*hint, "IOID");
        if (name.empty() || !(direction.empty() || direction == "Input"))
            continue;
        std::string description = alsaHintValue(*hint, "DESC");
        // Without a newline, find gives npos and the whole text stays; "USB Mic\nFront" becomes
        // "USB Mic".
        description = description.substr(0, description.find('\n'));
        inputs.push_back({std::move(name), std::move(description)});
    }
    snd_device_name_free_hint(hints);
    return inputs;
}

ALSACaptureStream::PCMHandle alsaOpenCapture(const std::string& name, const ALSACaptureStream::Configuration& config,
                                             int& error)
{
    snd_pcm_t* pcm = nullptr;
    error = snd_pcm_open_lconf(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK, config.get());
    // A null handle is safe to destroy, because unique_ptr skips its deleter then; the reason for
    // the failure travels in `error`.
    return ALSACaptureStream::PCMHandle(error < 0 ? nullptr : pcm, snd_pcm_close);
}

// The most channels the PCM captures, up to the bound; 0 when it does not open for capture.
int alsaInputChannels(const std::string& name, const ALSACaptureStream::Configuration& config)
{
    int error = 0;
    const ALSACaptureStream::PCMHandle pcm = alsaOpenCapture(name, config, error);
    if (!pcm)
        return 0;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned channels = 0;
    // This reads the full range the device offers without installing any parameters, so the probe
    // leaves it unconfigured.
    if (snd_pcm_hw_params_any(pcm.get(), hw) < 0 || snd_pcm_hw_params_get_channels_max(hw, &channels) < 0)
        return 0;
    // The bound is applied while the value is still unsigned, so a huge maximum cannot turn
    // negative in the cast: 10000 becomes 64, 2 stays 2.
    return static_cast<int>(std::min(channels, static_cast<unsigned>(ALSAAudioInputBackend::kMaxInputChannels)));
}

} // namespace

std::uint32_t ALSAAudioInputBackend::deviceID(const std::string& alsaName)
{
    std::uint32_t hash = 2166136261u;
    for (const unsigned char byte : alsaName) {
        // The order is XOR first, then multiply, wrapping at 32 bits: "a" gives 0xE40C292C.
        // Changing it would change the id of every device.
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

std::vector<ALSAAudioInputBackend::Input> ALSAAudioInputBackend::inputs()
{
    const auto config = alsaFreshConfiguration();
    if (!config)
        return {};
    std::vector<Input> inputs;
    for (ALSAInputHint& hint : alsaInputHints()) {
        const int channels = alsaInputChannels(hint.name, config);
        if (channels > 0)
            inputs.push_back({std::move(hint.name), std::move(hint.description), channels});
    }
    return inputs;
}

std::vector<AudioInputBackend::Device> ALSAAudioInputBackend::devices()
{
    std::vector<Device> devices;
    for (const Input& input : inputs())
        devices.push_back({deviceID(input.alsaName), input.description.empty() ? input.alsaName : input.description,
                           input.channels});
    return devices;
}

AudioInputBackend::Opened ALSAAudioInputBackend::open(std::uint32_t id)
{
    // The hints are searched without probing channels, so an id can reach openNamed() even if its
    // device would not open now; the error then comes from the open itself.
    for (const ALSAInputHint& hint : alsaInputHints())
        if (deviceID(hint.name) == id)
            return openNamed(hint.name);
    return {nullptr, -ENODEV, false};
}

AudioInputBackend::Opened ALSAAudioInputBackend::openNamed(const std::string& alsaName)
{
    const auto config = alsaFreshConfiguration();
    if (!config)
        return {nullptr, -ENOENT, false};
    int error = 0;
    ALSACaptureStream::PCMHandle pcm = alsaOpenCapture(alsaName, config, error);
    if (!pcm)
        return {nullptr, error, error == -EACCES || error == -EPERM};
    // The name is captured by value because the stream keeps this function after openNamed()
    // returns. It loads the configuration again on each attempt and drops the error number, as a
    // null handle is enough to say that the attempt failed.
    auto reopen = [alsaName] {
        int ignored = 0;
        const auto fresh = alsaFreshConfiguration();
        return fresh ? alsaOpenCapture(alsaName, fresh, ignored) : ALSACaptureStream::PCMHandle(nullptr, snd_pcm_close);
    };
    // Status 0 says only that the PCM opened. If the stream could not set it up, its format() is
    // empty and start() fails.
    return {std::make_unique<ALSACaptureStream>(std::move(pcm), config, kMaxInputChannels, std::move(reopen)), 0, false};
}

} // namespace palomir
