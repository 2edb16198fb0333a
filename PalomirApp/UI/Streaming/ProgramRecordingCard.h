#pragma once

#include "Models/RecordingCodec.h"
#include "UI/Design/PalomirCard.h"

#include <QString>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace palomir {

class AppState;
class ElidedLabel;
class PalomirButton;
class QualityPicker;
class SavePresetDialog;
class SavedPresetList;
class StatusPill;

// "Programme recording": while recording, a pill counting the frames written; the codec, the
// quality picker for H.264 and HEVC, the saved programme presets (recalled at once, deleted
// without asking), "Save as preset…", whether the programme sound is recorded (its silence
// note is the programme sound card's, beside it), the folder the files go to, and the recorder's error. Every setting is disabled while the
// programme records: a running recording is never changed. Follows the streaming, capture and
// switcher facets, the recorder and the programme audio engine. Main thread only.
class ProgramRecordingCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 10;
    static constexpr int kFolderSpacing = 8;
    static constexpr int kFormatSpacing = 8;
    static constexpr const char* kSentence =
        "The switched output. The Recording page captures the unswitched sources.";
    static constexpr const char* kLockedTip = "Stop the programme recording to change this.";
    static constexpr const char* kNoSoundTip = "The programme has no sound that could be recorded.";

    // The "Format" picker's entries, in its order.
    static const std::vector<std::pair<QString, RecordingCodec>>& codecEntries();

    // `state` must outlive the card.
    explicit ProgramRecordingCard(AppState& state, QWidget* parent = nullptr);

    // The folder chooser: directories only, confirmed with "Choose"; a folder chosen becomes the
    // programme destination, a cancel changes nothing.
    void chooseFolder();

    StatusPill& framesPill() const { return *frames_; }
    QComboBox& formatPicker() const { return *format_; }
    QualityPicker& qualityPicker() const { return *quality_; }
    SavedPresetList& savedPresets() const { return *saved_; }
    PalomirButton& saveButton() const { return *save_; }
    SavePresetDialog& saveDialog() const { return *saveDialog_; }
    QCheckBox& audioCheck() const { return *audio_; }
    ElidedLabel& folderName() const { return *folder_; }
    PalomirButton& chooseButton() const { return *choose_; }
    PalomirButton& takesFolderButton() const { return *takesFolder_; }
    QLabel& errorText() const { return *error_; }

private:
    void refresh();
    void refreshFormat(bool recording);
    void refreshAudio(bool recording);
    void refreshFolder(bool recording);
    void orderFocus();
    void pickCodec(int index);
    // Disabled while recording, saying why in its tooltip.
    void lock(QWidget& control, bool recording);
    static void disable(QWidget& control, bool disabled, const QString& why);

    AppState& state_;
    StatusPill* frames_;
    QComboBox* format_;
    QualityPicker* quality_;
    SavedPresetList* saved_;
    PalomirButton* save_;
    SavePresetDialog* saveDialog_;
    QCheckBox* audio_;
    ElidedLabel* folder_;
    PalomirButton* choose_;
    PalomirButton* takesFolder_;
    QLabel* error_;
};

} // namespace palomir
