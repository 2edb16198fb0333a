#pragma once

#include "UI/Shared/Page.h"

namespace palomir {

class AppState;
class CameraRail;
class CameraStage;
class ControlRailWidths;
class DriveBar;
class KeyboardHintStrip;
class PalomirCard;
class PresetRail;
class ResizeHandle;

// The camera control page, in the main window and alone in the Control window: the camera rail,
// a resize handle, the stage column, a second handle and the preset rail; with no camera
// selected, only a card saying so. The rails show the shared stored widths clamped to the row's
// measured width (900 until measured); a row too narrow for both rails and the stage runs past
// the page's edge rather than squeezing them. The stage's picture takes the column's height that
// the hint strip and the drive bar leave, the bar compact when the column is short. Main thread
// only.
class CameraControlView : public Page {
    Q_OBJECT
public:
    static constexpr int kStageSpacing = 10;

    // `state` and `widths` must outlive the page.
    CameraControlView(AppState& state, ControlRailWidths& widths, QWidget* parent = nullptr);
    ~CameraControlView() override;

    void appear() override;
    void leave() override;

    // The measured row width, or 900 before the first measurement.
    double availableWidth() const { return availableWidth_; }

    // Null while no camera is selected.
    CameraRail* cameraRail() const { return rail_; }
    CameraStage* stage() const { return stage_; }
    KeyboardHintStrip* hintStrip() const { return hintStrip_; }
    DriveBar* driveBar() const { return driveBar_; }
    PresetRail* presetRail() const { return presetRail_; }
    ResizeHandle* railHandle() const { return railHandle_; }
    ResizeHandle* presetHandle() const { return presetHandle_; }
    // Null while a camera is selected.
    PalomirCard* emptyCard() const { return emptyCard_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showEmpty();
    void buildRow();
    void dropRow();
    void applyWidths();
    void placeContent();
    void fitDriveBar();

    AppState& state_;
    ControlRailWidths& widths_;
    double availableWidth_;
    bool appeared_ = false;
    PalomirCard* emptyCard_ = nullptr;
    QWidget* row_ = nullptr;
    CameraRail* rail_ = nullptr;
    ResizeHandle* railHandle_ = nullptr;
    // The stage, then the keyboard hint strip and the drive bar under it.
    QWidget* stageColumn_ = nullptr;
    CameraStage* stage_ = nullptr;
    KeyboardHintStrip* hintStrip_ = nullptr;
    DriveBar* driveBar_ = nullptr;
    ResizeHandle* presetHandle_ = nullptr;
    PresetRail* presetRail_ = nullptr;
};

} // namespace palomir
