/*
 * Formats a stream format as one line of text; %g prints a rate of 44100.0 as 44100.
 */
#include "Engines/Program/AudioInputStream.h"

#include <cstdio>

namespace palomir {

std::string AudioInputStream::Format::description() const
{
    char text[96];
    std::snprintf(text, sizeof text, "%d ch, %g Hz, Float32, deinterleaved", channels, sampleRate);
    return text;
}

} // namespace palomir
