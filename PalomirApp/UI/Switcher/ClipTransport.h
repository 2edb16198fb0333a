#pragma once

#include "Engines/Program/VideoClip.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QSlider;

namespace palomir {

class AppState;
class PalomirButton;
class TabularLabel;

// The controls of a video slot's loaded clip: its failure alone, or "Reading the file…", or the
// countdown (time left, coloured near the end while it plays on air, and the whole duration), the
// cue-point scrubber and the take buttons ("Take off" on air, else "Cut on" and "Fade on"). It
// keeps no state: it shows the clip at each change of the clip and at each refresh() of its tile,
// and every action goes to the state. Main thread only.
class ClipTransport : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 7;
    static constexpr int kItemSpacing = 6;
    // The scrubber counts milliseconds; a clip of unknown length still gets this range, seconds.
    static constexpr double kShortestRange = 0.1;
    static constexpr int kScrubberSteps = 1000;
    // Remaining seconds at or under which the countdown turns live, then warn.
    static constexpr double kLastSeconds = 3;
    static constexpr double kWarnSeconds = 10;

    // `state` must outlive the transport.
    ClipTransport(AppState& state, std::int64_t slot, QWidget* parent = nullptr);

    void setClip(std::shared_ptr<VideoClip> clip);
    void refresh();

    // "m:ss" of the whole seconds, minutes unwrapped; anything not finite or below 0 reads "0:00".
    static QString clock(double seconds);
    // The countdown's colour: signals the end only while the clip plays on air.
    static QColor remainingColour(double remaining, bool onAir, VideoClip::Transport transport);
    // The scrubber's top in milliseconds: the duration, never below kShortestRange.
    static int scrubberMaximum(double duration);

    QLabel& message() const { return *message_; }
    TabularLabel& remaining() const { return *remaining_; }
    QLabel& duration() const { return *duration_; }
    QSlider& scrubber() const { return *scrubber_; }
    PalomirButton& takeOff() const { return *takeOff_; }
    PalomirButton& cutOn() const { return *cutOn_; }
    PalomirButton& fadeOn() const { return *fadeOn_; }

private:
    bool onAir() const;
    void showControls(bool shown);
    void refreshCountdown(bool onAir);
    void refreshScrubber(bool onAir);
    void scrubbed(int milliseconds);

    AppState& state_;
    std::int64_t slot_;
    std::shared_ptr<VideoClip> clip_;
    QMetaObject::Connection changed_;
    QLabel* message_;
    QWidget* controls_;
    TabularLabel* remaining_;
    QLabel* duration_;
    QSlider* scrubber_;
    PalomirButton* takeOff_;
    PalomirButton* cutOn_;
    PalomirButton* fadeOn_;
};

} // namespace palomir
