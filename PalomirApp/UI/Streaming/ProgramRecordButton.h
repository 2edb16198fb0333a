#pragma once

#include <QWidget>

namespace palomir {

class AppState;
class ElidedLabel;
class PalomirButton;

// The programme record button of the Switcher page's header. Idle: "Record programme", disabled
// while no channel has a source. Recording: "Stop recording", which ends the take and leaves the
// frame loop running, with the file's name under it, cut at its head so its take stamp and
// extension stay in view. Follows the recorder and the capture facet. Main thread only.
class ProgramRecordButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameSpacing = 2;
    static constexpr int kFileNameWidth = 190;

    // `state` must outlive the button.
    explicit ProgramRecordButton(AppState& state, QWidget* parent = nullptr);

    ElidedLabel& fileName() const { return *file_; }
    PalomirButton& recordButton() const { return *record_; }
    PalomirButton& stopButton() const { return *stop_; }

private:
    void refresh();

    AppState& state_;
    ElidedLabel* file_;
    PalomirButton* stop_;
    PalomirButton* record_;
};

} // namespace palomir
