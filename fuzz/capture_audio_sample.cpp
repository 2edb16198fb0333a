// A capture device's sound with every format field hostile: the float flag, bits per channel,
// channel counts of the description and of each buffer, the frame count, the layout and each
// buffer's byte size come from a device driver (or a backend reading one) and need not agree.
// The frame sink meters it and copies it for the programme, whose lane takes it.
// Input: [flags: float, interleaved, programme][bits][channels][frames: 2][buffers]
//        then per buffer [channels][size: 2, up to 8 KiB], then sample bytes, repeated to fill every buffer.
#include "Engines/Capture/CaptureAudioSample.h"
#include "Engines/Capture/FrameSink.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "FuzzRepeat.h"

#include <algorithm>
#include <cstdlib>

using palomir::CaptureAudioSample;
using palomir::FrameSink;
using palomir::PCMBuffer;
using palomir::ProgramSourceAudio;

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kPerBuffer = 3;
// More buffers than a planar sample of the lanes' largest source ever has, each of at most 8 KiB,
// so a run stays short.
constexpr std::size_t kMaxBuffers = 80;
constexpr unsigned kBufferSizeMask = 0x1FFF;

std::uint32_t pickBits(std::uint8_t raw)
{
    const std::uint32_t bits[] = {16, 24, 32, 64, 8, 0, 12, 48};
    return (raw & 0x80) ? raw : bits[raw & 7];
}

std::size_t expectedPeaks(const CaptureAudioSample& sample)
{
    if (!sample.format->isFloat && sample.format->bitsPerChannel != 16)
        return 0;
    std::size_t count = 0;
    for (const auto& buffer : sample.buffers)
        if (!buffer.bytes.empty())
            count += std::max<std::uint32_t>(buffer.channels, 1);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FrameSink sink;
    if (size < kHeader)
        return 0;
    const std::size_t bufferCount = std::min<std::size_t>(data[5], kMaxBuffers);
    if (size < kHeader + kPerBuffer * bufferCount)
        return 0;
    CaptureAudioSample sample;
    sample.format = CaptureAudioSample::Format {(data[0] & 8) ? 44100.0 : 48000.0, (data[0] & 1) != 0,
                                                pickBits(data[1]), data[2], (data[0] & 2) != 0};
    sample.frameCount = static_cast<std::uint32_t>(data[3] << 8 | data[4]);
    const std::uint8_t* samples = data + kHeader + kPerBuffer * bufferCount;
    const std::size_t sampleBytes = size - kHeader - kPerBuffer * bufferCount;
    for (std::size_t b = 0; b < bufferCount; ++b) {
        const std::uint8_t* field = data + kHeader + kPerBuffer * b;
        CaptureAudioSample::Buffer buffer {field[0],
                                           std::vector<std::uint8_t>((field[1] << 8 | field[2]) & kBufferSizeMask)};
        palomir::fuzz::repeatInto(buffer.bytes, {samples, sampleBytes}, b);
        sample.buffers.push_back(std::move(buffer));
    }

    if (sample.peaks().size() != expectedPeaks(sample))
        std::abort();
    if (const auto pcm = sample.pcmBuffer(); pcm && pcm->frameLength() != sample.frameCount)
        std::abort();

    // The whole sound path: programme hand-off, then the meter.
    ProgramSourceAudio& programme = ProgramSourceAudio::shared();
    programme.setSource(ProgramSourceAudio::SourceKey::channel(0));
    sink.setProgrammeChannel((data[0] & 4) ? 0 : -1);
    sink.captureAudio(sample);
    sink.takeAudioLevels();
    auto out = PCMBuffer::makeFloat(48000, 2, 1024);
    out->setFrameLength(1024);
    programme.mix(*out);
    programme.setSource(std::nullopt); // empties the lane, so no run fills it for the next
    return 0;
}
