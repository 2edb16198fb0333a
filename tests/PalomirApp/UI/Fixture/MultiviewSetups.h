#pragma once

#include "Fixture/UIFixture.h"

#include <QSize>

#include <chrono>

namespace palomir {
class MultiviewTile;
class MultiviewWindowView;
} // namespace palomir

namespace palomir::test {

// Named setups of the Multiview window over the UI fixture, for its suite and its scenes. The
// capture-card setups need the simulator beside the executable (../lib) and empty it first.
class MultiviewSetups {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};
    // The window's default size.
    static constexpr QSize kWindowSize {1280, 760};

    // "Sim In 1" … on one card, on channels 0 … count − 1 (the rest without a source): waits until
    // the recorder group is prepared, every input has shown a picture and its sound is metered.
    static bool feedCardInputs(UIFixture& fixture, int count);

    // The shell's Multiview window, opened (or brought forward) at `size` and exposed.
    static MultiviewWindowView& open(UIFixture& fixture, QSize size = kWindowSize);
    // The open window's tile for the channel.
    static MultiviewTile& tile(UIFixture& fixture, int channel);
};

} // namespace palomir::test
