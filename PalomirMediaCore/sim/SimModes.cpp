/*
 * Keeps a fixed table of video modes and finds one by its 32-bit code or its four-character name.
 * The name form packs its characters into a code and hands over to the code form, so both search
 * the same table and answer with a copy or nothing.
 */
#include "sim/SimModes.h"

#include "DeckLink/DeckLinkAPI.h"

#include <array>

namespace palomir::sim {

namespace {

const std::array<SimMode, 7> kModes{{
    {kModeHD1080p25, 1920, 1080, 1000, 25000, kFieldProgressive},
    {kModeHD1080p2997, 1920, 1080, 1001, 30000, kFieldProgressive},
    {kModeHD1080i50, 1920, 1080, 1000, 25000, kFieldUpperFirst},
    {kModeHD1080i5994, 1920, 1080, 1001, 30000, kFieldUpperFirst},
    {kModeHD720p50, 1280, 720, 1000, 50000, kFieldProgressive},
    {kModeHD720p5994, 1280, 720, 1001, 60000, kFieldProgressive},
    {kModePAL, 720, 576, 1000, 25000, kFieldLowerFirst},
}};

} // namespace

std::optional<SimMode> findMode(std::uint32_t code)
{
    for (const auto& mode : kModes)
        if (mode.code == code)
            return mode;
    return std::nullopt;
}

std::optional<SimMode> findMode(const std::string& name)
{
    if (name.size() != 4)
        return std::nullopt;
    std::uint32_t code = 0;
    // The first character ends up in the highest byte: "Hp25" becomes 0x48703235. The cast keeps a
    // negative char from spreading its sign bits over the characters already packed.
    for (char c : name)
        code = (code << 8) | std::uint8_t(c);
    return findMode(code);
}

} // namespace palomir::sim
