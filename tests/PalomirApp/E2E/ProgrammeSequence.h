#pragma once

#include "TestSupport/MediaCore/PictureReading.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// What one programme output showed of the show's switching, picture by picture: the USB input (one
// flat colour), a cut to the capture-card simulator's input (its burnt-in numbers), a dissolve back
// to the USB input, then a cut to the RTSP camera (a busy test picture).
class ProgrammeSequence {
public:
    enum class Kind { black, usb, sim, rtsp, other };
    static constexpr double kFrameRate = 25;
    // A second of pictures: the least that counts as a stretch on air.
    static constexpr std::size_t kStretch = 25;

    static Kind kind(const PictureReading& reading);

    explicit ProgrammeSequence(std::vector<PictureReading> readings);

    // Expects that sequence, each input's picture whole (not black, the simulator's numbers
    // advancing: on `timed` outputs in step with the pictures' own times), and the cut to the
    // simulator shown within two frames: its first number from `cutFrom` (the newest picture of
    // the input as the cut was made) to two past `cutTo` (the newest just after).
    void expectShown(const std::string& output, std::int64_t cutFrom, std::int64_t cutTo, bool timed) const;
    // When the RTSP camera's first picture after the simulator's (if any) shows, on the output's clock.
    std::optional<double> rtspCutSeconds() const;
    std::size_t size() const { return readings_.size(); }

private:
    std::optional<std::size_t> first(Kind wanted, std::size_t from) const;
    std::string describe(std::size_t from, std::size_t to) const;

    std::vector<PictureReading> readings_;
    std::vector<Kind> kinds_;
};

} // namespace palomir::test
