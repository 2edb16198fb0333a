#pragma once

#include "UI/Design/PalomirCard.h"

#include <QPointer>
#include <QString>

#include <array>

class QBoxLayout;
class QGridLayout;
class QVBoxLayout;

namespace palomir {

class AppState;
class AxisDrive;
class AxisInversionControls;
class HoldButton;
class JoystickPad;
class ManualAxisSlider;
class ModeToggle;
class PalomirButton;
class SliderRow;
enum class PTZAxis;

// The card of on-screen drive controls under the selected camera's picture: the joystick, the
// zoom hold buttons and "Stop all movement", the shared pan/tilt speed, zoom speed and ramp, the
// focus and iris modes with their manual sliders, and the selected camera's axis inversion. It
// keeps nothing of its own: it shows the state's values on every change notice and sends every
// change through the state's operations. Each manual slider has its room kept while its lens is
// automatic, so a mode change moves nothing. On a short page the compact form leaves the picture
// more height: a smaller joystick, and each slider beside its pill. Main thread only.
class DriveBar : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 14;
    static constexpr qreal kRadius = 20;
    static constexpr int kColumnSpacing = 16;
    static constexpr int kJoystickDiameter = 132;
    static constexpr int kCompactJoystickDiameter = 100;
    static constexpr int kLensSliderWidth = 152;
    static constexpr int kLensSliderKnob = 22;
    static constexpr int kSpeedColumnMinimum = 120;
    static constexpr double kLowestSpeed = 0.05;
    static constexpr double kRampLongest = 1.5;
    static constexpr double kRampOffAtMost = 0.01;

    // Drives the selected camera through the state. `state` must outlive the bar.
    explicit DriveBar(AppState& state, QWidget* parent = nullptr);
    // Drives through `drive`, which must outlive the bar.
    DriveBar(AppState& state, AxisDrive& drive, QWidget* parent = nullptr);

    // The value texts of the speed rows.
    static QString percentText(double value);
    static QString rampText(double seconds);

    JoystickPad& joystick() const { return *joystick_; }
    HoldButton& zoomOut() const { return *zoomOut_; }
    HoldButton& zoomIn() const { return *zoomIn_; }
    PalomirButton& stopAll() const { return *stopAll_; }
    SliderRow& panTiltSpeedRow() const { return *panTiltSpeed_; }
    SliderRow& zoomSpeedRow() const { return *zoomSpeed_; }
    SliderRow& rampRow() const { return *ramp_; }
    ModeToggle& focusToggle() const { return *focusToggle_; }
    ModeToggle& irisToggle() const { return *irisToggle_; }
    // Present only while the axis is in manual mode.
    ManualAxisSlider* focusSlider() const;
    ManualAxisSlider* irisSlider() const;
    AxisInversionControls& inversion() const { return *inversion_; }
    // Whether the five columns (joystick, zoom and stop, speeds, lens, inversion) stand side by
    // side; a card too narrow for that puts the lens sections side by side under the joystick and
    // the zoom, and the inversion under the speeds.
    bool inOneRow() const;
    bool isCompact() const { return compact_; }
    // Arranges the bar for `width` in the full or the compact form.
    void fit(int width, bool compact);
    // The height of the bar as fitted last.
    int fittedHeight() const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int oneRowWidth(bool compact) const;
    void placeColumns(bool oneRow, bool compact);
    void shapeLens(bool oneRow, bool compact);
    QVBoxLayout* joystickColumn();
    QVBoxLayout* zoomAndStopColumn();
    QVBoxLayout* speedColumn();
    QBoxLayout* lensColumn();
    QBoxLayout* lensSection(ModeToggle* toggle, QWidget* sliderRoom);
    QVBoxLayout* inversionColumn();
    SliderRow* speedRow(const QString& title, double upper, QString (*format)(double));
    void refresh();
    void showManualSlider(QPointer<ManualAxisSlider>& slider, QWidget* room, bool manual, PTZAxis axis);

    AppState& state_;
    AxisDrive& drive_;
    // The zoom speed as of the last refresh: a new speed applies from the next press.
    double zoomSpeedValue_ = 0;
    JoystickPad* joystick_ = nullptr;
    HoldButton* zoomOut_ = nullptr;
    HoldButton* zoomIn_ = nullptr;
    PalomirButton* stopAll_ = nullptr;
    SliderRow* panTiltSpeed_ = nullptr;
    SliderRow* zoomSpeed_ = nullptr;
    SliderRow* ramp_ = nullptr;
    ModeToggle* focusToggle_ = nullptr;
    ModeToggle* irisToggle_ = nullptr;
    QBoxLayout* focusSection_ = nullptr;
    QBoxLayout* irisSection_ = nullptr;
    // Where each manual slider shows; kept empty while its lens is automatic.
    QWidget* focusRoom_ = nullptr;
    QWidget* irisRoom_ = nullptr;
    QPointer<ManualAxisSlider> focusSlider_;
    QPointer<ManualAxisSlider> irisSlider_;
    AxisInversionControls* inversion_ = nullptr;
    QGridLayout* grid_ = nullptr;
    // Joystick, zoom and stop, speeds, lens, inversion, in reading order.
    std::array<QBoxLayout*, 5> columns_ {};
    bool oneRow_ = true;
    bool compact_ = false;
};

} // namespace palomir
