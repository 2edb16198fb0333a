#pragma once

#include "Render/FitMap.h"
#include "Render/RowBands.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace palomir {

class ColourCube;
class PixelBuffer;

// Draws one programme or preview picture into a BGRA buffer of the canvas size, row by row in bands
// on its own threads: a base picture, a dissolve to a second one, overlays source-over in order and
// black over all. Pictures of another size are fitted (FitMap) as they are drawn. The base and the
// incoming picture may be BGRA or '2vuy' (what capture cards deliver): a '2vuy' row is converted as
// it is drawn, so no converted copy of the whole picture is made. After the first frame of a canvas
// size and of each picture size nothing is allocated.
class FrameComposer {
public:
    // A premultiplied picture of the canvas size drawn at `opacity`. With a `key`, the picture is
    // keyed with it as it is drawn, row by row into `keyed` (of the same size), which then holds the
    // keyed picture for later frames: one pass over the picture, not one to key and one to draw.
    struct Overlay {
        const PixelBuffer* picture = nullptr;
        double opacity = 1;
        const ColourCube* key = nullptr;
        PixelBuffer* keyed = nullptr;
    };

    // What to draw. A null picture is opaque black.
    struct Recipe {
        const PixelBuffer* base = nullptr;
        bool dissolving = false;
        const PixelBuffer* incoming = nullptr;
        double position = 0;
        std::vector<Overlay> overlays;
        // Opacity of the black drawn over everything; 0 draws none.
        double fade = 0;
    };

    // Fit maps kept for the picture sizes seen last; programme, preview and a few more.
    static constexpr std::size_t kMaxFitMaps = 8;

    // `threads` as for RowBands (0: one per core).
    explicit FrameComposer(unsigned threads);
    ~FrameComposer();
    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    unsigned threadCount() const { return bands_.threadCount(); }

    // Draws the recipe into `out` (BGRA). Overlays (and their keyed buffers) must be BGRA of the size
    // of `out`; others are skipped.
    void compose(const Recipe& recipe, PixelBuffer& out);
    // Keys `picture` (BGRA) with the cube into `out`, a BGRA buffer of the same size.
    void key(const ColourCube& cube, const PixelBuffer& picture, PixelBuffer& out);

private:
    struct Scratch {
        std::vector<std::uint8_t> incoming;
        std::vector<std::uint16_t> fit;
    };
    struct Layer {
        const PixelBuffer* picture = nullptr;
        const FitMap* map = nullptr;
    };

    // `keep` is a map this frame already uses, never the one a new size replaces.
    Layer layer(const PixelBuffer* picture, std::uint32_t width, std::uint32_t height, const FitMap* keep);
    const FitMap& fitMap(const PixelBuffer& picture, std::uint32_t width, std::uint32_t height, const FitMap* keep);
    static bool drawable(const Overlay& overlay, const PixelBuffer& out);
    void prepareScratch(std::uint32_t width);
    void composeRows(const Recipe& recipe, const Layer& base, const Layer& incoming, PixelBuffer& out,
                     unsigned thread, std::uint32_t first, std::uint32_t end);
    // Row y of the layer into `out`, or a pointer to the picture's own row when it needs no fitting.
    const std::uint8_t* layerRow(const Layer& layer, std::uint32_t y, std::uint32_t width, std::uint8_t* out,
                                 Scratch& scratch) const;

    RowBands bands_;
    std::vector<Scratch> scratch_;
    std::vector<std::unique_ptr<FitMap>> fitMaps_;
    std::size_t nextFitMap_ = 0;
};

} // namespace palomir
