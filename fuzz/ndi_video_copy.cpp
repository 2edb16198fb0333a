// An NDI sender chooses a picture's size, row stride and pixel format. Whatever they are, the copy
// reads only the rows the frame holds (the buffer here is exactly that long), and a picture it
// gives back is BGRA or BGRX with whole rows, copied exactly.
//
// Input: [format] [width: 2] [height: 2] [stride: 4, big-endian, signed] then the pixel bytes,
// repeated to fill the frame.
#include "NDI/NDIVideoCopy.h"
#include "PixelBuffer/PixelBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace palomir;

namespace {

constexpr std::int32_t kMaxSide = 256;
constexpr std::size_t kMaxFrameBytes = 1u << 20;
constexpr std::uint32_t kFourCCUYVY = 'U' | ('Y' << 8) | ('V' << 16) | (std::uint32_t('Y') << 24);

std::uint32_t bigEndian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 9;
    if (size < kHeader)
        return 0;
    static NDIVideoCopy copy(kMaxSide);
    const std::uint32_t formats[] = {ndi::kFourCCBGRA, ndi::kFourCCBGRX, kFourCCUYVY, bigEndian(data + 5, 4)};
    ndi::VideoFrame frame {};
    frame.fourCC = formats[data[0] % 4];
    // Just past the limit on either side is reachable, and negative values too.
    frame.width = std::int32_t(std::int16_t(bigEndian(data + 1, 2))) % (kMaxSide + 2);
    frame.height = std::int32_t(std::int16_t(bigEndian(data + 3, 2))) % (kMaxSide + 2);
    frame.lineStride = std::int32_t(bigEndian(data + 5, 4));
    const std::size_t rows = std::size_t(std::max(frame.height, 0));
    const std::size_t stride = std::size_t(std::max(frame.lineStride, 0));
    if (rows != 0 && stride > kMaxFrameBytes / rows)
        return 0;
    std::vector<std::uint8_t> pixels(rows * stride);
    const std::size_t given = size - kHeader;
    for (std::size_t at = 0; at < pixels.size() && given > 0; at += given)
        std::memcpy(pixels.data() + at, data + kHeader, std::min(given, pixels.size() - at));
    frame.data = pixels.empty() ? nullptr : pixels.data();

    const auto buffer = copy.copy(frame);
    if (!buffer)
        return 0;
    const std::size_t rowBytes = std::size_t(frame.width) * 4;
    if ((frame.fourCC != ndi::kFourCCBGRA && frame.fourCC != ndi::kFourCCBGRX) || stride < rowBytes
        || buffer->width() != std::uint32_t(frame.width) || buffer->height() != std::uint32_t(frame.height))
        std::abort();
    for (std::size_t y = 0; y < rows; ++y)
        if (std::memcmp(buffer->row(std::uint32_t(y)), pixels.data() + y * stride, rowBytes) != 0)
            std::abort();
    return 0;
}
