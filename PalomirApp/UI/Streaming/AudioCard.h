#pragma once

#include "UI/Design/PalomirCard.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace palomir {

class AppState;
class AudioMeter;
class PalomirButton;
class Switch;

// "Programme sound": follow mode, the input device the programme's sound comes from (or metering
// only), a rescan of the devices, listening through this computer's output while a device is
// named (no device: the on-air source's own sound when it has one, else metering only), the pair of
// a device of three or more channels that makes the stereo mix (with a meter of
// every input channel), then the listen warning, the follow sentence or the silence note, and the
// engine's error. Every choice is the state's; a named device no longer listed shows no selection
// and is never written back. Follows the streaming facet and the programme audio engine. Main
// thread only.
class AudioCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 10;
    static constexpr int kPairSpacing = 6;
    static constexpr int kPickerSpacing = 12;
    static constexpr int kLabelSpacing = 8;
    // The input meter stands beside nothing that would give it a height of its own.
    static constexpr int kRawMeterHeight = 56;
    // The entry of no device: what it does with the programme now on air.
    static constexpr const char* kMeteringOnly = "Metering only \u2014 nothing encoded";
    static constexpr const char* kOnAirSound = "The on-air source's own sound";
    static constexpr const char* kListenWarning =
        "Playing through this computer's output. Mute before opening a microphone in the same room.";
    static constexpr const char* kFollowSentence = "Sound follows whatever is on air, switching with it.";

    // `state` must outlive the card.
    explicit AudioCard(AppState& state, QWidget* parent = nullptr);

    // "Desk · 8 ch".
    static QString deviceText(const std::string& name, int inputChannels);
    // "16 channels on this device — pick the pair that becomes the stereo mix."
    static QString pairSentence(int channels);

    QCheckBox& followCheck() const { return *follow_; }
    QComboBox& sourcePicker() const { return *source_; }
    PalomirButton& rescanButton() const { return *rescan_; }
    // The "Listen" switch with its label.
    QWidget& listenRow() const { return *listenRow_; }
    Switch& listenSwitch() const { return *listen_; }
    QWidget& pairSection() const { return *pair_; }
    QLabel& pairText() const { return *pairText_; }
    AudioMeter& rawMeter() const { return *rawMeter_; }
    QComboBox& leftPicker() const { return *left_; }
    QComboBox& rightPicker() const { return *right_; }
    QLabel& listenWarning() const { return *listenWarning_; }
    QLabel& followText() const { return *followText_; }
    QLabel& noteText() const { return *note_; }
    QLabel& errorText() const { return *error_; }

private:
    QWidget* makePairSection();
    void refresh();
    void refreshSources();
    // The input channel count of the named device when it is listed with three or more, else 0.
    int pairChannels() const;
    void refreshPair(int channels);
    void pickSource(int index);

    AppState& state_;
    QCheckBox* follow_;
    QComboBox* source_;
    PalomirButton* rescan_;
    QWidget* listenRow_;
    Switch* listen_;
    // Made by makePairSection() while pair_ is initialised, so declared before it.
    QLabel* pairText_ = nullptr;
    AudioMeter* rawMeter_ = nullptr;
    QComboBox* left_ = nullptr;
    QComboBox* right_ = nullptr;
    QWidget* pair_;
    QLabel* listenWarning_;
    QLabel* followText_;
    QLabel* note_;
    QLabel* error_;
};

} // namespace palomir
