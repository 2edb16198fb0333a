/*
 * Builds small in-memory JPEGs of one colour for the tests to decode, and turns byte vectors into
 * strings so that binary data can be handled as text.
 */
#include "FeedFixtures.h"

#include <turbojpeg.h>

namespace palomir::test {

std::vector<std::uint8_t> flatJpeg(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
        pixels[i + 3] = 255;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows. With a null pointer and zero size turbojpeg
    // allocates the output itself, so it is copied out before tjFree releases it.
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, 0);
    std::vector<std::uint8_t> result(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

std::string asText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace palomir::test
