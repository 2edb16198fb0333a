/*
 * Composes a frame in two stages. The calling thread first resolves the base and incoming pictures
 * to layers, finding or building the fit map each one needs, and grows the scratch buffers. Bands
 * of rows then run on the threads, which only read the layers and maps and write to their own
 * scratch and output rows. Each row is finished in one go: base, dissolve, overlays, then fade.
 * Keying a whole picture uses the same bands but needs neither maps nor scratch.
 */
#include "Render/FrameComposer.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Render/ColourCube.h"
#include "Render/PictureKernels.h"

#include <algorithm>
#include <cstring>

namespace palomir {

// Scratch is indexed by thread number, so its size comes from the count bands_ settled on, not
// from `threads`, which may be 0. This relies on bands_ being declared before scratch_.
FrameComposer::FrameComposer(unsigned threads) : bands_(threads), scratch_(bands_.threadCount())
{
}

FrameComposer::~FrameComposer() = default;

const FitMap& FrameComposer::fitMap(const PixelBuffer& picture, std::uint32_t width, std::uint32_t height,
                                    const FitMap* keep)
{
    for (const auto& map : fitMaps_)
        if (map->fits(picture.width(), picture.height(), width, height))
            return *map;
    // Maps are held by pointer, so growing the vector does not move a map that a layer already
    // refers to.
    auto made = std::make_unique<FitMap>(picture.width(), picture.height(), width, height);
    if (fitMaps_.size() < kMaxFitMaps) {
        fitMaps_.push_back(std::move(made));
        return *fitMaps_.back();
    }
    // Slots are replaced in turn, whatever their last use. If the turn falls on `keep`, the next
    // slot is taken: with nextFitMap_ at 8 and `keep` in slot 0, slot 1 is replaced. Otherwise the
    // base layer would be left with a dangling map.
    std::size_t slot = nextFitMap_++ % kMaxFitMaps;
    if (fitMaps_[slot].get() == keep)
        slot = nextFitMap_++ % kMaxFitMaps;
    fitMaps_[slot] = std::move(made);
    return *fitMaps_[slot];
}

FrameComposer::Layer FrameComposer::layer(const PixelBuffer* picture, std::uint32_t width, std::uint32_t height,
                                          const FitMap* keep)
{
    if (!picture)
        return {};
    // A null map marks a picture of the canvas size, whose rows can be read directly.
    if (picture->width() == width && picture->height() == height)
        return {picture, nullptr};
    return {picture, &fitMap(*picture, width, height, keep)};
}

// Must run after the frame's maps are chosen and before the bands start, as it sizes for the
// largest map held. Buffers only grow, so alternating between canvas sizes does not reallocate
// each time.
void FrameComposer::prepareScratch(std::uint32_t width)
{
    std::size_t fit = 0;
    for (const auto& map : fitMaps_)
        fit = std::max(fit, map->scratchSize());
    for (auto& scratch : scratch_) {
        if (scratch.incoming.size() < std::size_t{width} * 4)
            scratch.incoming.resize(std::size_t{width} * 4);
        if (scratch.fit.size() < fit)
            scratch.fit.resize(fit);
    }
}

void FrameComposer::compose(const Recipe& recipe, PixelBuffer& out)
{
    const std::uint32_t width = out.width();
    const std::uint32_t height = out.height();
    Layer base = layer(recipe.base, width, height, nullptr);
    Layer incoming = recipe.dissolving ? layer(recipe.incoming, width, height, base.map) : Layer{};
    prepareScratch(width);
    auto work = [&](unsigned thread, std::uint32_t first, std::uint32_t end) {
        composeRows(recipe, base, incoming, out, thread, first, end);
    };
    bands_.run(height, work);
}

// Callers must use the returned pointer, since `out` is left untouched when the picture's own row
// is returned.
const std::uint8_t* FrameComposer::layerRow(const Layer& layer, std::uint32_t y, std::uint32_t width,
                                            std::uint8_t* out, Scratch& scratch) const
{
    if (!layer.picture) {
        PictureKernels::fill(out, width, 0, 0, 0, 255);
        return out;
    }
    const bool uyvy = layer.picture->format() == PixelBuffer::Format::UYVY;
    if (!layer.map && !uyvy)
        return layer.picture->row(y);
    if (!layer.map)
        PictureKernels::fromUYVY(out, layer.picture->row(y), width);
    else
        layer.map->drawRow(out, y, *layer.picture, scratch.fit.data());
    return out;
}

void FrameComposer::composeRows(const Recipe& recipe, const Layer& base, const Layer& incoming, PixelBuffer& out,
                                unsigned thread, std::uint32_t first, std::uint32_t end)
{
    Scratch& scratch = scratch_[thread];
    const std::uint32_t width = out.width();
    // Two capture-card pictures of the canvas size mix as '2vuy' and are converted once: half the
    // bytes to mix and one conversion, not two (the conversion is linear, so only rounding differs).
    auto canvasUYVY = [](const Layer& layer) {
        return layer.picture && !layer.map && layer.picture->format() == PixelBuffer::Format::UYVY;
    };
    const bool mixUYVY = recipe.dissolving && canvasUYVY(base) && canvasUYVY(incoming);
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* row = out.row(y);
        if (mixUYVY) {
            // dissolve counts four-byte units, and a '2vuy' pair is four bytes: a width of 1920
            // gives 960 units, and an odd width rounds up to include its last pair.
            PictureKernels::dissolve(scratch.incoming.data(), base.picture->row(y), incoming.picture->row(y),
                                     (width + 1) / 2, recipe.position);
            PictureKernels::fromUYVY(row, scratch.incoming.data(), width);
        } else {
            const std::uint8_t* drawn = layerRow(base, y, width, row, scratch);
            if (drawn != row)
                std::memcpy(row, drawn, std::size_t{width} * 4);
            if (recipe.dissolving) {
                // The base row is already complete in `row`, so the fit scratch can be reused
                // here.
                const std::uint8_t* to = layerRow(incoming, y, width, scratch.incoming.data(), scratch);
                PictureKernels::dissolve(row, row, to, width, recipe.position);
            }
        }
        for (const Overlay& overlay : recipe.overlays) {
            if (!drawable(overlay, out))
                continue;
            if (overlay.key)
                PictureKernels::keyOver(row, overlay.keyed->row(y), overlay.picture->row(y), width, *overlay.key,
                                        overlay.opacity);
            else
                PictureKernels::sourceOver(row, overlay.picture->row(y), width, overlay.opacity);
        }
        if (recipe.fade > 0)
            PictureKernels::fade(row, width, recipe.fade);
    }
}

// `overlay.picture` must not be null, nor `overlay.keyed` when a key is set.
bool FrameComposer::drawable(const Overlay& overlay, const PixelBuffer& out)
{
    auto fits = [&](const PixelBuffer* picture) {
        return picture->width() == out.width() && picture->height() == out.height()
               && picture->format() == PixelBuffer::Format::BGRA;
    };
    return fits(overlay.picture) && (!overlay.key || fits(overlay.keyed));
}

void FrameComposer::key(const ColourCube& cube, const PixelBuffer& picture, PixelBuffer& out)
{
    auto work = [&](unsigned, std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t y = first; y < end; ++y)
            cube.apply(out.row(y), picture.row(y), picture.width());
    };
    bands_.run(picture.height(), work);
}

} // namespace palomir
