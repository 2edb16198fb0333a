#pragma once

#include "Models/RecordingCodec.h"
#include "UI/Design/PalomirCard.h"

#include <QString>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;
class ChannelAudioSources;
class CustomPresetRow;
class PalomirButton;
class QualityPicker;
class SavePresetDialog;
class SavedPresetList;
class SegmentedControl;

// The "Format" card: how the ISO channels are encoded. A preset (Social, Full Res, Archive or
// Custom); under Custom the codec and, for H.264 and HEVC, the quality picker, and "Save as
// preset…"; the saved presets to recall or delete; embedded audio and, while it is on, an audio
// input per channel. The whole card is disabled while anything records.
class FormatCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 16;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kCodecSpacing = 8;

    // The codec picker's entries, in its order.
    static const std::vector<std::pair<QString, RecordingCodec>>& codecEntries();

    explicit FormatCard(AppState& state, QWidget* parent = nullptr);

    void refresh();

    SegmentedControl* presetPicker() const { return presets_; }
    QLabel* description() const { return description_; }
    QWidget* savedPresets() const;
    const std::vector<CustomPresetRow*>& savedRows() const;
    PalomirButton* addCustomButton() const { return addCustom_; }
    QWidget* customControls() const { return custom_; }
    QComboBox* codecPicker() const { return codec_; }
    QualityPicker* qualityPicker() const { return quality_; }
    PalomirButton* saveButton() const { return save_; }
    SavePresetDialog* saveDialog() const { return saveDialog_; }
    QCheckBox* audioCheck() const { return audio_; }
    ChannelAudioSources* audioSources() const { return audioSources_; }

private:
    QWidget* buildCustomControls();
    void refreshPreset();
    void refreshCustom();
    void pickPreset(int index);
    void pickCodec(int index);

    AppState& state_;
    SegmentedControl* presets_;
    QLabel* description_;
    SavedPresetList* saved_;
    PalomirButton* addCustom_;
    // Made by buildCustomControls() while custom_ is initialised, so declared before it.
    QComboBox* codec_ = nullptr;
    QualityPicker* quality_ = nullptr;
    PalomirButton* save_ = nullptr;
    QWidget* custom_;
    SavePresetDialog* saveDialog_;
    QCheckBox* audio_;
    ChannelAudioSources* audioSources_;
};

} // namespace palomir
