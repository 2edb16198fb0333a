// Source audio submitted with every field hostile: rate, channel count, sample format, layout,
// capacity and length come from capture engines fed by network cameras and NDI senders. The lanes
// then drain it at the programme's rate and at a device's.
// Input: [rate pick][channels][format, layout, key, crossfade][capacity: 2][length: 2]
//        [raw rate: 8 bytes, used when the pick says so] then sample bytes, repeated to fill.
#include "Engines/Program/ProgramSourceAudio.h"
#include "FuzzRepeat.h"

#include <cstdlib>
#include <cstring>
#include <limits>

using palomir::PCMBuffer;
using palomir::PCMFormat;
using palomir::ProgramSourceAudio;
using Key = ProgramSourceAudio::SourceKey;

namespace {

constexpr std::size_t kHeader = 15;

double pickRate(const std::uint8_t* data)
{
    const double rates[] = {
        0,     1,     7999,  8000,   11025,  22050,  32000,  44100,
        48000, 88200, 96000, 192000, 384000, 384001, -48000, std::numeric_limits<double>::quiet_NaN()};
    if ((data[0] & 0x10) == 0)
        return rates[data[0] & 0x0F];
    double raw = 0;
    std::memcpy(&raw, data + 7, sizeof raw);
    return raw;
}

void fill(PCMBuffer& buffer, const std::uint8_t* bytes, std::size_t size)
{
    const std::size_t length = buffer.bytesPerFrame() * buffer.frameCapacity();
    for (int p = 0; p < buffer.planeCount(); ++p)
        palomir::fuzz::repeatInto({buffer.plane(p), length}, {bytes, size}, static_cast<std::size_t>(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    const PCMFormat formats[] = {PCMFormat::float32, PCMFormat::int16, PCMFormat::int32, PCMFormat::float64};
    const Key keys[] = {Key::channel(0), Key::channel(1), Key::incomingDevice(), Key::channel(2)};
    // Up to 16,384 frames: enough to pass one second at the lowest rate, small enough to run fast.
    const std::uint32_t capacity = ((data[3] << 8 | data[4]) & 0x3FFF) + 1u;
    auto buffer = PCMBuffer::make(pickRate(data), data[1] % 72, formats[data[2] & 3], (data[2] & 4) != 0, capacity);
    if (!buffer)
        return 0;
    buffer->setFrameLength(static_cast<std::uint32_t>(data[5] << 8 | data[6]));
    fill(*buffer, data + kHeader, size - kHeader);

    ProgramSourceAudio lanes;
    const Key key = keys[(data[2] >> 3) & 3];
    lanes.setSource(Key::channel(0));
    if (data[2] & 0x20) {
        lanes.beginCrossfade(key);
        lanes.setCrossfadeProgress((data[2] >> 6) / 3.0);
    }
    for (int i = 0; i < 2; ++i)
        lanes.submit(*buffer, key);
    const auto [current, incoming] = lanes.queuedBuffers();
    if (current > ProgramSourceAudio::kLaneCapacity || incoming > ProgramSourceAudio::kLaneCapacity)
        std::abort();

    auto programme = PCMBuffer::makeFloat(48000, 2, 1024);
    programme->setFrameLength(1024);
    lanes.mix(*programme);
    auto device = PCMBuffer::makeFloat(44100, 2, 1024);
    device->setFrameLength(1024);
    lanes.mixIncoming(*device);
    return 0;
}
