// A preset thumbnail from arbitrary bytes, as from a file or a camera: the header check, the decode,
// the fit to 320×180 and the encode.
#include "Engines/Capture/ThumbnailImage.h"
#include "PixelBuffer/PixelBuffer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static palomir::ThumbnailImage image;
    const auto picture = image.decode({data, size});
    if (!picture)
        return 0;
    if (picture->width() > palomir::JPEGDecoder::kMaxSide || picture->height() > palomir::JPEGDecoder::kMaxSide)
        std::abort();
    const auto jpeg = image.thumbnail(*picture);
    if (!jpeg)
        return 0;
    const auto thumbnail = image.decode(*jpeg);
    if (!thumbnail || thumbnail->width() > palomir::ThumbnailImage::kWidth
        || thumbnail->height() > palomir::ThumbnailImage::kHeight)
        std::abort();
    return 0;
}
