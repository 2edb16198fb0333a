// A camera's MJPEG stream: bytes in deliveries of varying size through the stream scanner, and every
// picture cut out of it through the JPEG decoder.
#include "Feed/JPEGDecoder.h"
#include "Feed/MJPEGStreamScanner.h"
#include "PixelBuffer/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the delivery size, so markers split across deliveries are explored.
    const std::size_t chunk = std::size_t(data[0] % 64) + 1;
    static palomir::JPEGDecoder decoder;
    palomir::MJPEGStreamScanner scanner;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t length = std::min(chunk, size - at);
        // A cut picture runs from a start marker to an end marker; the shortest is the two markers.
        scanner.append({data + at, length}, [&](std::span<const std::uint8_t> picture) {
            if (picture.size() < 4 || picture[0] != 0xFF || picture[1] != 0xD8 || picture.end()[-1] != 0xD9)
                std::abort();
            const auto buffer = decoder.decode(picture);
            if (buffer && (buffer->width() > palomir::JPEGDecoder::kMaxSide || buffer->height() > palomir::JPEGDecoder::kMaxSide))
                std::abort();
        });
        if (scanner.buffered() > palomir::MJPEGStreamScanner::kMaxBuffered)
            std::abort();
    }
    return 0;
}
