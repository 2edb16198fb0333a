#pragma once

#include "Fixture/UIFixture.h"

#include <QColor>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace palomir {
class StreamingView;
class SwitcherView;
} // namespace palomir

namespace palomir::test {

// Named setups of the Switcher page over the UI fixture, for its suite, its scenes and its
// benchmark: synthetic USB inputs that each paint one flat colour (and sound a tone when asked),
// beside a capture-card input when asked, and the page shown in the real main window.
class SwitcherSetups {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};
    using Colour = std::array<std::uint8_t, 3>;
    static constexpr Colour kRed {230, 20, 20};
    static constexpr Colour kGreen {20, 200, 40};
    static constexpr Colour kBlue {30, 60, 230};

    // "Colour n" on usb-n, on channels 0 … count − 1, each sounding `channels` of tone when given;
    // waits until every channel has a picture.
    static bool colouredChannels(UIFixture& fixture, const std::vector<Colour>& colours,
                                 std::optional<std::uint32_t> soundChannels = std::nullopt);
    // "Sim In 1" of the capture-card simulator on channel 0 (its UYVY pictures and sound, as a
    // show's camera), then "Colour n" on usb-n on channels 1 … count, silent; waits until every
    // channel has a picture. Call useCaptureCards before the state is built.
    static bool cardAndColouredChannels(UIFixture& fixture, const std::vector<Colour>& colours);
    // The network camera at `address` on channel 0, then "Colour n" on usb-n on channels 1 … count,
    // silent; waits until every channel has a picture.
    static bool cameraAndColouredChannels(UIFixture& fixture, const std::string& address,
                                          const std::vector<Colour>& colours);
    // The main window on the Switcher tab, exposed; its page.
    static StreamingView& show(UIFixture& fixture, QSize size = UIFixture::kMainWindowSize);
    // The page shown now.
    static StreamingView& page(UIFixture& fixture);
    static QColor colour(const Colour& colour) { return QColor(colour[0], colour[1], colour[2]); }
};

} // namespace palomir::test
