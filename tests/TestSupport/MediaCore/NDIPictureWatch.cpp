#include "TestSupport/MediaCore/NDIPictureWatch.h"

#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "TestSupport/MediaCore/LumaPicture.h"

namespace palomir::test {

namespace {
constexpr std::uint32_t kWaitMilliseconds = 100;
// Every other pixel: a 1080-line picture is read in a few milliseconds, its numbers still whole.
constexpr std::uint32_t kStep = 2;
} // namespace

NDIPictureWatch::NDIPictureWatch(std::string sourceName)
{
    PalomirNDIReceiver* receiver = palomirndi_receiver_create(sourceName.c_str(), nullptr);
    receiving_ = receiver != nullptr;
    if (receiving_)
        thread_ = std::thread([this, receiver] { run(receiver); });
}

NDIPictureWatch::~NDIPictureWatch()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<PictureReading> NDIPictureWatch::readings() const
{
    std::lock_guard lock(mutex_);
    return readings_;
}

void NDIPictureWatch::run(void* opaque)
{
    auto* receiver = static_cast<PalomirNDIReceiver*>(opaque);
    while (!stopping_) {
        // Behind the flat type is the media core's own buffer, handed out with a +1.
        const PixelBufferRef frame = PixelBufferRef::adopt(
            reinterpret_cast<PixelBuffer*>(palomirndi_receiver_copy_frame(receiver, kWaitMilliseconds)));
        if (!frame)
            continue;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        const auto reading = PictureReading::of(seconds, LumaPicture::of(*frame, kStep));
        std::lock_guard lock(mutex_);
        readings_.push_back(reading);
    }
    palomirndi_receiver_release(receiver);
}

} // namespace palomir::test
