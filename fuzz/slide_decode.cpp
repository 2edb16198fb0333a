// A slot's picture file: decoded with FFmpeg's image readers, held to the size limit, premultiplied
// and fitted to a canvas, as the programme compositor reads slides.
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Render/FitMap.h"
#include "Render/SlideDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>

namespace {

// Small, so a header claiming the largest picture is refused or decoded quickly.
constexpr int kSlideDecodeMaxSide = 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    palomir::PixelBufferRef picture = palomir::SlideDecoder::decode({data, size}, kSlideDecodeMaxSide);
    if (!picture)
        return 0;
    if (picture->width() > kSlideDecodeMaxSide || picture->height() > kSlideDecodeMaxSide)
        std::abort();
    // A wide and a tall canvas, so both bar layouts are drawn.
    for (auto [width, height] : {std::pair{64u, 36u}, std::pair{17u, 96u}}) {
        palomir::PixelBufferRef canvas = palomir::PixelBuffer::make(width, height, palomir::PixelBuffer::Format::BGRA);
        palomir::FitMap(picture->width(), picture->height(), width, height).draw(*picture, *canvas);
        // Premultiplied: no colour above its alpha.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (canvas->row(y)[4 * x + c] > canvas->row(y)[4 * x + 3])
                        std::abort();
    }
    return 0;
}
