/*
 * Classifies each decoded picture of one output by its luma levels and burnt-in number, then
 * checks the order and length of the resulting runs. The constructor gives each reading its kind
 * once, and later searches work on that parallel list of kinds, going back to the readings for
 * levels, numbers and times. expectShown walks the sequence from front to back, each stage
 * starting from the index the previous one found, so its fatal assertions also guard the index
 * arithmetic below them.
 */
#include "ProgrammeSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace palomir::test {

namespace {
// Levels on the 0 … 255 scale of decoded luma (the simulator's ramp spans most of it).
constexpr double kBlackMean = 20, kBlackSpread = 8;
constexpr double kFlatSpread = 12;
// Body spreads from 12 to 25 fall between flat and busy: a picture with mean 120, body spread 18
// and no number is `other`.
constexpr double kBusySpread = 25;
constexpr double kLeastSimMean = 40, kMostSimMean = 200, kLeastSimSpread = 30;
// The USB input's green, whatever the output's luma range.
constexpr double kLeastGreen = 100, kMostGreen = 200;
constexpr std::int64_t kCutFrames = 2;
} // namespace

ProgrammeSequence::Kind ProgrammeSequence::kind(const PictureReading& reading)
{
    // The number is tested first, so a picture that still has a readable one counts as the
    // simulator's whatever its levels, even part-way through a dissolve.
    if (reading.simNumber)
        return Kind::sim;
    if (reading.mean < kBlackMean && reading.spread < kBlackSpread)
        return Kind::black;
    if (reading.bodySpread < kFlatSpread && reading.bodyMean > kLeastGreen && reading.bodyMean < kMostGreen)
        return Kind::usb;
    if (reading.bodySpread > kBusySpread && reading.mean > kBlackMean)
        return Kind::rtsp;
    return Kind::other;
}

ProgrammeSequence::ProgrammeSequence(std::vector<PictureReading> readings) : readings_(std::move(readings))
{
    // Reads the member, because the parameter has already been moved from.
    for (const auto& reading : readings_)
        kinds_.push_back(kind(reading));
}

std::optional<std::size_t> ProgrammeSequence::first(Kind wanted, std::size_t from) const
{
    // Clamped so that a start past the last picture, such as lastSim + 1 at the end, finds nothing
    // instead of running off the list.
    const auto found = std::find(kinds_.begin() + std::ptrdiff_t(std::min(from, kinds_.size())), kinds_.end(), wanted);
    return found == kinds_.end() ? std::nullopt : std::optional(std::size_t(found - kinds_.begin()));
}

std::string ProgrammeSequence::describe(std::size_t from, std::size_t to) const
{
    // Indexed by the value of Kind, so the names must keep the enum's order.
    static constexpr const char* kNames[] = {"black", "usb", "sim", "rtsp", "other"};
    std::ostringstream text;
    for (std::size_t i = from; i < std::min(to, readings_.size()); ++i) {
        const auto& reading = readings_[i];
        text << "\n  " << i << " @" << reading.seconds << "s " << kNames[int(kinds_[i])] << " mean " << reading.mean
             << " spread " << reading.spread << " body " << reading.bodyMean << "/" << reading.bodySpread;
        if (reading.simNumber)
            text << " #" << *reading.simNumber;
    }
    return text.str();
}

void ProgrammeSequence::expectShown(const std::string& output, std::int64_t cutFrom, std::int64_t cutTo,
                                    bool timed) const
{
    SCOPED_TRACE(output);
    const auto firstSim = first(Kind::sim, 0);
    ASSERT_TRUE(firstSim.has_value()) << "the simulator's input never showed" << describe(0, readings_.size());
    // base() points one past the last match: with the last simulator picture at 99 it gives 100,
    // hence the - 1. Without the assertion above, no match would give 0 and wrap round.
    const auto lastSim = std::size_t(std::find(kinds_.rbegin(), kinds_.rend(), Kind::sim).base() - kinds_.begin()) - 1;
    // Up to three pictures either side; the test keeps the unsigned index from wrapping near the
    // start.
    const auto around = [&](std::size_t at) { return describe(at < 3 ? 0 : at - 3, at + 4); };

    // The cut came from the USB input straight to the simulator's picture, within two frames.
    ASSERT_GT(*firstSim, 0u) << "nothing before the cut" << around(*firstSim);
    EXPECT_EQ(kinds_[*firstSim - 1], Kind::usb) << around(*firstSim);
    // Kind::sim is given only to readings with a number, so it can be dereferenced here and below.
    const std::int64_t cutShows = *readings_[*firstSim].simNumber;
    EXPECT_GE(cutShows, cutFrom) << "an older picture than the one on the input at the cut" << around(*firstSim);
    EXPECT_LE(cutShows, cutTo + kCutFrames) << "the cut showed late" << around(*firstSim);
    if (timed) {
        // Two frames at 25 a second allow 0.08 s.
        EXPECT_LE(readings_[*firstSim].seconds - readings_[*firstSim - 1].seconds, kCutFrames / kFrameRate)
            << "a gap in the output at the cut" << around(*firstSim);
    }

    // On air without a break, whole, its numbers advancing with the pictures.
    ASSERT_GE(lastSim + 1 - *firstSim, kStretch) << describe(*firstSim, lastSim + 1);
    // lastSim is the last in the whole sequence, so a simulator picture returning later also fails
    // here, at the first picture of the gap.
    for (std::size_t i = *firstSim; i <= lastSim; ++i) {
        ASSERT_EQ(kinds_[i], Kind::sim) << "the simulator's input broke off" << around(i);
        if (i > *firstSim) {
            ASSERT_GE(*readings_[i].simNumber, *readings_[i - 1].simNumber) << "its numbers went back" << around(i);
        }
    }
    // Levels are checked over the first stretch only, since later numbered pictures may already be
    // mixed with the USB input.
    for (std::size_t i = *firstSim; i < *firstSim + kStretch; ++i) {
        const auto& reading = readings_[i];
        EXPECT_TRUE(reading.mean > kLeastSimMean && reading.mean < kMostSimMean && reading.spread > kLeastSimSpread)
            << "not the simulator's picture" << around(i);
    }
    const std::int64_t advanced = *readings_[lastSim].simNumber - cutShows;
    // Over 60 pictures the number must rise by at least 57: 59 steps less two.
    EXPECT_GE(advanced, std::int64_t(lastSim - *firstSim) - kCutFrames) << "frozen pictures";
    if (timed) {
        EXPECT_NEAR(double(advanced), (readings_[lastSim].seconds - readings_[*firstSim].seconds) * kFrameRate,
                    double(kCutFrames))
            << "the numbers do not keep time with the output's clock";
    }

    // The dissolve ended on the USB input, which held until the cut to the RTSP camera.
    const auto firstRTSP = first(Kind::rtsp, lastSim + 1);
    ASSERT_TRUE(firstRTSP.has_value()) << "the RTSP camera never showed" << describe(lastSim, readings_.size());
    const auto usbAgain = first(Kind::usb, lastSim + 1);
    // Also keeps the unsigned subtraction below from wrapping.
    ASSERT_TRUE(usbAgain && *usbAgain < *firstRTSP) << describe(lastSim, *firstRTSP + 1);
    for (std::size_t i = *usbAgain; i < *firstRTSP; ++i)
        ASSERT_EQ(kinds_[i], Kind::usb) << "the USB input broke off" << around(i);
    // Integer division: at least 12 pictures.
    EXPECT_GE(*firstRTSP - *usbAgain, kStretch / 2) << describe(*usbAgain, *firstRTSP + 1);
    // Mixed pictures may class as `other`; only black is refused.
    for (std::size_t i = lastSim + 1; i < *usbAgain; ++i)
        EXPECT_NE(kinds_[i], Kind::black) << "black in the dissolve" << around(i);

    // The RTSP camera's picture, whole, to the end.
    ASSERT_GE(readings_.size() - *firstRTSP, kStretch) << describe(*firstRTSP, readings_.size());
    for (std::size_t i = *firstRTSP; i < *firstRTSP + kStretch; ++i)
        EXPECT_EQ(kinds_[i], Kind::rtsp) << around(i);
}

std::optional<double> ProgrammeSequence::rtspCutSeconds() const
{
    // The cut to it is the last switch; the simulator's picture, when it showed, came before.
    const auto lastSim = std::find(kinds_.rbegin(), kinds_.rend(), Kind::sim);
    // With no simulator picture, base() is the beginning and the search covers everything.
    const auto found = first(Kind::rtsp, std::size_t(lastSim.base() - kinds_.begin()));
    return found ? std::optional(readings_[*found].seconds) : std::nullopt;
}

} // namespace palomir::test
