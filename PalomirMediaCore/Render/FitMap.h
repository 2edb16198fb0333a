#pragma once

#include <cstdint>
#include <vector>

namespace palomir {

class PixelBuffer;

// Where a picture of one size lands on a canvas: scaled uniformly by the smaller of the two ratios
// and centred, never cropped or stretched; the bars beside or above it stay transparent black. The
// scale is bilinear; a picture of the canvas size is copied as it is. Built once per pair of sizes.
// A '2vuy' picture (what capture cards deliver) is scaled as it is stored, luma and chroma apart,
// and converted to BGRA at the canvas size only, with the colours of its scaled BGRA conversion
// (each pair's chroma given to both its pixels) within a few steps: no picture row is converted.
class FitMap {
public:
    FitMap(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
           std::uint32_t canvasHeight);

    bool fits(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
              std::uint32_t canvasHeight) const;

    // The canvas pixels the picture covers: columns left..right, rows top..bottom (ends excluded).
    std::uint32_t left() const { return left_; }
    std::uint32_t right() const { return right_; }
    std::uint32_t top() const { return top_; }
    std::uint32_t bottom() const { return bottom_; }

    // The 16-bit values drawRow needs as scratch space, for a BGRA or a '2vuy' picture.
    std::size_t scratchSize() const;

    // Canvas row y of the fitted picture (BGRA or '2vuy') into `out` (canvas width pixels of BGRA).
    void drawRow(std::uint8_t* out, std::uint32_t y, const PixelBuffer& picture, std::uint16_t* scratch) const;
    // The whole fitted picture (BGRA or '2vuy') into `out`, a BGRA buffer of the canvas size.
    void draw(const PixelBuffer& picture, PixelBuffer& out) const;

private:
    // Canvas row y of a picture that needs scaling, from the two BGRA picture rows it mixes, upper
    // first.
    void drawRow(std::uint8_t* out, std::uint32_t y, const std::uint8_t* upper, const std::uint8_t* lower,
                 std::uint16_t* scratch) const;
    // Canvas row y of a '2vuy' picture that needs scaling, from the two rows it mixes.
    void drawUYVYRow(std::uint8_t* out, std::uint32_t y, const std::uint8_t* upper, const std::uint8_t* lower,
                     std::uint16_t* scratch) const;
    // A canvas row of a bar: transparent black.
    void clearRow(std::uint8_t* out) const;
    // The bytes of the picture's planes of a '2vuy' row in the scratch.
    std::size_t uyvyPlaneBytes() const;

    std::uint32_t pictureWidth_;
    std::uint32_t pictureHeight_;
    std::uint32_t canvasWidth_;
    std::uint32_t canvasHeight_;
    std::uint32_t left_ = 0;
    std::uint32_t right_ = 0;
    std::uint32_t top_ = 0;
    std::uint32_t bottom_ = 0;
    // Per covered canvas column and row: the first of the two picture pixels and the weight (of 256)
    // of the second; for a column, the weights of both, each four times (a channel each), as the
    // horizontal pass multiplies them.
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint16_t> pairWeights_;
    // For a '2vuy' picture, per plane (luma; Cb and Cr alike) and covered canvas column: the first of
    // its two samples and their weights in 128ths (first in the low byte); a column whose first pixel
    // opens a '2vuy' pair takes that pair's chroma whole. Per eight columns, when their samples lie
    // within sixteen (a scale down to a half, or up): the first's index and, per column, where its
    // two samples lie among those sixteen; shared when every sixteen columns' lie within sixteen.
    // Per thirty-two columns, for AVX-512 when both planes' samples lie within 64 bytes: the first's
    // index and its table: where each column's two samples lie among those 64 and the columns'
    // weights, one table for the steps that share them.
    // The windows and lane weights take each sixteen columns in the lanes' order: their own, or the
    // order the conversion stores whole when both planes' windows are shared.
    struct alignas(64) WideTable {
        std::uint8_t permute[64];
        std::uint16_t weights[32];
        bool operator==(const WideTable&) const = default;
    };
    struct SampleColumns {
        std::vector<std::uint32_t> indexes;
        std::vector<std::uint16_t> weights;
        std::vector<std::uint32_t> windows;
        bool sharedWindows = false;
        std::vector<std::uint16_t> laneWeights;
        // Per step its first index and the byte offset of its table in wideTables.
        std::vector<std::uint32_t> wideSteps;
        std::vector<WideTable> wideTables;

        // The wide steps and their tables from the indexes and weights; none where a step's samples
        // do not lie within 64 bytes.
        void makeWideSteps();
    };
    SampleColumns luma_;
    SampleColumns chroma_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint16_t> rowWeights_;
};

} // namespace palomir
