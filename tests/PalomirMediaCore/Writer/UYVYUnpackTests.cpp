/*
 * Checks that UYVYUnpack::toPlanar10 gives the same 10-bit 4:2:2 samples as libswscale. Each test
 * makes packed pictures, painted by the simulator or filled with noise, and sends them through
 * unpacked() and scaled(). Both write into a Planar10 of the same layout, whose equality decides
 * the test.
 */
#include "Writer/FFmpegHandles.h"
#include "Writer/UYVYUnpack.h"
#include "sim/SimPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace palomir;

namespace {

// A '2vuy' picture with padded rows, as capture buffers have them.
struct Picture {
    std::uint32_t width;
    std::uint32_t height;
    // Bytes from one row to the next, padding included, so it is more than width * 2 in the
    // pictures made here.
    std::size_t rowBytes;
    std::vector<std::uint8_t> bytes;
};

// 10-bit 4:2:2 planes with padded rows, filled with a value neither path writes into the picture.
// Equal when the pictures are: libswscale may fill the padding of narrow rows.
struct Planar10 {
    // A 10-bit sample ends at 1023, so a sample that only one path leaves unwritten shows up as a
    // difference.
    static constexpr std::uint16_t kUnwritten = 0xFFFF;
    static constexpr std::size_t kPadding = 24;

    Planar10(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), lumaStride(width + kPadding), chromaStride(width / 2 + kPadding),
          luma(lumaStride * height, kUnwritten), blue(chromaStride * height, kUnwritten),
          red(chromaStride * height, kUnwritten)
    {
    }

    // The order of these members matters: the constructor sizes the planes from the strides, so
    // the strides must be initialised first.
    std::uint32_t width, height;
    std::size_t lumaStride, chromaStride; // in samples
    std::vector<std::uint16_t> luma, blue, red;

    bool operator==(const Planar10& other) const
    {
        // Compares only the first `samples` of each row and steps by the stride, so the padding
        // never counts.
        auto same = [&](const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, std::size_t stride,
                        std::size_t samples) {
            for (std::size_t row = 0; row < height; ++row)
                if (!std::equal(a.begin() + row * stride, a.begin() + row * stride + samples, b.begin() + row * stride))
                    return false;
            return true;
        };
        // The sizes are compared first: planes of another size must not be walked with this
        // picture's strides.
        return width == other.width && height == other.height && same(luma, other.luma, lumaStride, width)
            && same(blue, other.blue, chromaStride, width / 2) && same(red, other.red, chromaStride, width / 2);
    }
};

Planar10 unpacked(const Picture& picture)
{
    Planar10 out(picture.width, picture.height);
    // Strides are doubled from 16-bit samples to bytes: a width of 1920 has a luma stride of 1944
    // samples, or 3888 bytes.
    UYVYUnpack::toPlanar10(picture.bytes.data(), picture.rowBytes, picture.width, picture.height,
                           {out.luma.data(), out.lumaStride * 2, out.blue.data(), out.chromaStride * 2, out.red.data(),
                            out.chromaStride * 2});
    return out;
}

// What the writer gave before: libswscale with the writer's scaler flags.
Planar10 scaled(const Picture& picture)
{
    Planar10 out(picture.width, picture.height);
    const int width = int(picture.width), height = int(picture.height);
    // Input and output have the same size, so the scaler changes only the pixel format.
    auto scaler = makeScaler(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_YUV422P10, SWS_BILINEAR);
    EXPECT_NE(scaler, nullptr);
    // UYVY is packed into one plane, so the other source entries stay empty.
    const std::uint8_t* source[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {int(picture.rowBytes), 0, 0, 0};
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.luma.data()),
                               reinterpret_cast<std::uint8_t*>(out.blue.data()),
                               reinterpret_cast<std::uint8_t*>(out.red.data()), nullptr};
    const int strides[4] = {int(out.lumaStride * 2), int(out.chromaStride * 2), int(out.chromaStride * 2), 0};
    sws_scale(scaler.get(), source, sourceStride, 0, height, planes, strides);
    return out;
}

Picture simulatorPicture(std::uint32_t width, std::uint32_t height, std::int64_t number)
{
    // The bytes start empty because paint() sizes the vector itself.
    Picture picture {width, height, std::size_t(width) * 2 + 64, {}};
    sim::SimPicture::paint(picture.bytes, width, height, std::int64_t(picture.rowBytes), number);
    return picture;
}

Picture noisePicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    // The noise fills the padding too, so a path that read past the width into its samples would
    // take in stray values.
    Picture picture {width, height, std::size_t(width) * 2 + 32, {}};
    picture.bytes.resize(picture.rowBytes * height);
    std::mt19937 random(seed);
    // The standard doesn't allow 8-bit types for this distribution, so it draws ints from 0 to 255
    // and narrows them.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& value : picture.bytes)
        value = std::uint8_t(byte(random));
    return picture;
}

} // namespace

TEST(UYVYUnpack, GivesExactlyWhatLibswscaleGivesForTheSimulatorsPictures)
{
    for (std::int64_t number : {0, 1, 7, 1234})
        EXPECT_TRUE(unpacked(simulatorPicture(1920, 1080, number)) == scaled(simulatorPicture(1920, 1080, number)))
            << "frame " << number;
    EXPECT_TRUE(unpacked(simulatorPicture(720, 486, 3)) == scaled(simulatorPicture(720, 486, 3)));
}

TEST(UYVYUnpack, GivesExactlyWhatLibswscaleGivesForNoiseOfEveryWidthStep)
{
    // Widths around the vector step, so the pixel pairs after the last whole step are covered.
    for (std::uint32_t width : {2u, 14u, 16u, 18u, 30u, 34u, 1920u}) {
        // The width doubles as the seed, so a failing width can be run again with the same noise.
        const auto picture = noisePicture(width, 9, width);
        EXPECT_TRUE(unpacked(picture) == scaled(picture)) << "width " << width;
    }
}
