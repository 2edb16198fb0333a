/*
 * Builds an ALSA user configuration by appending one definition after another to .asoundrc. A
 * capture first makes sure that the null device it reads through is declared, then names it as its
 * slave; the set of channel counts already declared is what keeps that device from being defined
 * twice.
 */
#include "TestSupport/ALSAUserConfig.h"

#include <fstream>

namespace palomir::test {

ALSAUserConfig::ALSAUserConfig(const std::filesystem::path& home) : file_(home / ".asoundrc") {}

std::string ALSAUserConfig::nullSlave(int channels)
{
    const std::string name = "palomir_null_" + std::to_string(channels);
    // The insert succeeds only for a channel count not seen before, so two stereo captures share
    // one palomir_null_2.
    if (slaves_.insert(channels).second) {
        std::string bindings;
        // For 2 channels this gives "0 { slave a channel 0 } 1 { slave a channel 1 } ", one
        // binding for each channel of the slave.
        for (int channel = 0; channel < channels; ++channel)
            bindings += std::to_string(channel) + " { slave a channel " + std::to_string(channel) + " } ";
        append("pcm." + name + " { type multi slaves.a { pcm \"null\" channels " + std::to_string(channels)
               + " } bindings { " + bindings + "} hint.show off }\n");
    }
    return name;
}

void ALSAUserConfig::addCapture(const std::string& pcm, const std::string& description, int channels,
                                const std::optional<std::filesystem::path>& samples)
{
    const std::string slave = nullSlave(channels);
    // Without samples the infile clause is left out, and reads fall through to the null slave.
    const std::string infile = samples ? " infile \"" + samples->string() + "\"" : "";
    append("pcm." + pcm + " { type file slave.pcm \"" + slave + "\" file \"/dev/null\"" + infile
           + " hint.description \"" + description + "\" }\n");
}

void ALSAUserConfig::addOutput(const std::string& pcm, const std::string& description)
{
    append("pcm." + pcm + " { type null hint.description \"" + description + "|IOIDOutput\" }\n");
}

void ALSAUserConfig::setDefaultOutput(const std::filesystem::path& file)
{
    // The exclamation mark makes ALSA replace an existing default definition instead of merging
    // into it.
    append("pcm.!default { type file slave.pcm \"null\" file \"" + file.string() + "\" format \"raw\" hint.show off }\n");
}

void ALSAUserConfig::append(const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // ALSA is next asked.
    std::ofstream(file_, std::ios::app) << text;
}

} // namespace palomir::test
