/*
 * Holds all planes of a buffer in one zeroed allocation, placed one after another. make() checks
 * the shape before it allocates, and since the constructor is private, the accessors can rely on a
 * channel count and capacity within bounds. The plane accessors do the address arithmetic, and the
 * float accessors build on them after checking the format.
 */
#include "Audio/PCMBuffer.h"

#include <algorithm>
#include <new>

namespace palomir {

namespace {

std::size_t sampleBytes(PCMFormat format)
{
    switch (format) {
    case PCMFormat::int16:
        return 2;
    case PCMFormat::float32:
    case PCMFormat::int32:
        return 4;
    case PCMFormat::float64:
        return 8;
    }
    return 4;
}

} // namespace

std::shared_ptr<PCMBuffer> PCMBuffer::make(double sampleRate, int channels, PCMFormat format, bool interleaved,
                                           std::uint32_t frameCapacity)
{
    if (channels < 1 || channels > kMaxChannels || frameCapacity == 0 || frameCapacity > kMaxFrameCapacity)
        return nullptr;
    // The earlier bounds keep this product at 8 * 256 * 2^21 = 2^32 bytes at most, so it cannot
    // wrap in a 64-bit size_t before the size check.
    const std::size_t bytes = sampleBytes(format) * static_cast<std::size_t>(channels) * frameCapacity;
    if (bytes > kMaxBytes)
        return nullptr;
    // The trailing parentheses zero the bytes, which is silence in each of the four formats.
    std::unique_ptr<std::uint8_t[]> samples(new (std::nothrow) std::uint8_t[bytes]());
    if (!samples)
        return nullptr;
    return std::shared_ptr<PCMBuffer>(
        new (std::nothrow) PCMBuffer(sampleRate, channels, format, interleaved, frameCapacity, std::move(samples)));
}

PCMBuffer::PCMBuffer(double sampleRate, int channels, PCMFormat format, bool interleaved, std::uint32_t capacity,
                     std::unique_ptr<std::uint8_t[]> samples)
    : sampleRate_(sampleRate)
    , channels_(channels)
    , format_(format)
    , interleaved_(interleaved)
    , capacity_(capacity)
    , samples_(std::move(samples))
{
}

void PCMBuffer::setFrameLength(std::uint32_t frames)
{
    length_ = std::min(frames, capacity_);
}

std::size_t PCMBuffer::bytesPerSample() const
{
    return sampleBytes(format_);
}

std::uint8_t* PCMBuffer::plane(int index)
{
    if (index < 0 || index >= planeCount())
        return nullptr;
    // Planes are spaced by capacity, not by frame length, so setFrameLength() never moves them. In
    // a planar float buffer of 1024 frames, plane 1 starts at byte 4096.
    return samples_.get() + static_cast<std::size_t>(index) * bytesPerFrame() * capacity_;
}

const std::uint8_t* PCMBuffer::plane(int index) const
{
    return const_cast<PCMBuffer*>(this)->plane(index);
}

float* PCMBuffer::floatChannel(int channel)
{
    return hasFloatChannels() ? reinterpret_cast<float*>(plane(channel)) : nullptr;
}

const float* PCMBuffer::floatChannel(int channel) const
{
    return hasFloatChannels() ? reinterpret_cast<const float*>(plane(channel)) : nullptr;
}

} // namespace palomir
