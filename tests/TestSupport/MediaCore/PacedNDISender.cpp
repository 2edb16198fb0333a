/*
 * A worker thread sends a picture and a block of tone per round while the atomic sending_ holds.
 * quiet() clears that flag and joins the thread, and the destructor calls it before releasing the
 * sender, which the thread uses up to its last round.
 */
#include "TestSupport/MediaCore/PacedNDISender.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace palomir::test {

PacedNDISender::PacedNDISender(const std::string& name, std::uint32_t width, std::uint32_t height, Paint paint)
    : sender_(palomirndi_sender_create(name.c_str()))
{
    thread_ = std::thread([this, width, height, paint = std::move(paint)] {
        PalomirPixelBuffer* picture = palomirpb_create(width, height, PALOMIR_PIXEL_FORMAT_BGRA);
        std::vector<float> tone(2 * 1920);
        // The two channels lie one after the other, 1920 samples each; at 48 kHz that is exactly
        // one 40 ms round.
        for (std::size_t i = 0; i < 1920; ++i)
            tone[i] = tone[1920 + i] = 0.5f * float(std::sin(double(i) * 0.06));
        auto next = std::chrono::steady_clock::now();
        for (std::uint64_t number = 0; sending_; ++number) {
            if (paint)
                paint(picture, number);
            palomirndi_sender_send_video(sender_, picture);
            palomirndi_sender_send_audio(sender_, tone.data(), 48'000, 2, 1920);
            // Steps from the last deadline, not from now, so time spent painting and sending does
            // not add up to drift.
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
        palomirpb_release(picture);
    });
}

PacedNDISender::~PacedNDISender()
{
    quiet();
    palomirndi_sender_release(sender_);
}

void PacedNDISender::quiet()
{
    sending_ = false;
    if (thread_.joinable())
        thread_.join();
}

} // namespace palomir::test
