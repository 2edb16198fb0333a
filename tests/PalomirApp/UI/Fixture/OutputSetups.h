#pragma once

#include "Fixture/UIFixture.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct PalomirNDIReceiver;

namespace palomir {
class AudioCard;
class NDIOutputCard;
class ProgramRecordButton;
class ProgramRecordingCard;
class StreamingView;
} // namespace palomir

namespace palomir::test {

// Named setups of the Switcher page's programme output cards over the UI fixture, for their suite
// and scenes: real ALSA capture devices of the fixture home's ~/.asoundrc as the programme's sound
// inputs, the capture-card simulator's inputs on the channels with the first on programme, and
// NDI receivers of the stand-in runtime.
class OutputSetups {
public:
    static constexpr std::chrono::seconds kSettleLimit {30};

    struct SoundDevice {
        std::string pcm;
        std::string name;
        int channels = 2;
        // Samples the device reads: every channel at its own steady level.
        bool sounding = false;
    };
    // Two channels and sixteen channels.
    static const SoundDevice kStereo;
    static const SoundDevice kStageBox;
    // Named like the first simulated input's card, so follow mode takes it for that input.
    static const SoundDevice kCardSound;

    // Before the state is built: the application's own ALSA sound input over `devices`.
    static void useSoundDevices(UIFixture& fixture, const std::vector<SoundDevice>& devices);
    // ~/.asoundrc written again with only `devices`; ALSA reads it at the next listing.
    static void writeSoundDevices(UIFixture& fixture, const std::vector<SoundDevice>& devices);

    // Before the state is built: the capture-card simulator's two cards.
    static void useCaptureCards(UIFixture& fixture);
    // The simulator's inputs on channels 1 to 4, the first on programme, and the page shown with
    // its card column; false when the inputs or the column did not come.
    static bool showOnCaptureCards(UIFixture& fixture, QSize size = UIFixture::kMainWindowSize);

    static StreamingView& page(UIFixture& fixture);
    static AudioCard& audioCard(UIFixture& fixture);
    static ProgramRecordingCard& recordingCard(UIFixture& fixture);
    static ProgramRecordButton& recordButton(UIFixture& fixture);
    static NDIOutputCard& ndiCard(UIFixture& fixture);
    // Scrolls the page so the card column's top is in view.
    static void scrollToCards(UIFixture& fixture);

    struct ReceiverRelease {
        void operator()(PalomirNDIReceiver* receiver) const;
    };
    using Receiver = std::unique_ptr<PalomirNDIReceiver, ReceiverRelease>;
    // A receiver of the stand-in runtime on the programme's NDI source.
    static Receiver receiver(UIFixture& fixture);
};

} // namespace palomir::test
