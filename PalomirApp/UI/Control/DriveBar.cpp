#include "UI/Control/DriveBar.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ControllerActions.h"
#include "UI/About/AboutText.h"
#include "UI/Control/AxisInversionControls.h"
#include "UI/Control/HoldButton.h"
#include "UI/Control/JoystickPad.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/ModePill.h"
#include "UI/Control/ModeToggle.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SliderRow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

constexpr int kJoystickColumnSpacing = 6;
constexpr int kZoomColumnSpacing = 12;
constexpr int kZoomRowSpacing = 6;
constexpr int kZoomTitleWidth = 42;
constexpr int kSpeedColumnSpacing = 6;
constexpr int kLensColumnSpacing = 12;
constexpr int kLensSectionSpacing = 8;

QVBoxLayout* barColumn(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

DriveBar::DriveBar(AppState& state, QWidget* parent) : DriveBar(state, state.cameraDriving(), parent) {}

DriveBar::DriveBar(AppState& state, AxisDrive& drive, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , drive_(drive)
{
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(kColumnSpacing);
    columns_ = {joystickColumn(), zoomAndStopColumn(), speedColumn(), lensColumn()};
    placeColumns(true);
    contentLayout()->addLayout(grid_);
    connect(&state_.surfaces(), &StateFacet::changed, this, &DriveBar::refresh);
    connect(&state_.cameras(), &StateFacet::changed, this, &DriveBar::refresh);
    refresh();
}

QString DriveBar::percentText(double value) { return QString("%1%").arg(static_cast<long long>(std::trunc(value * 100))); }

QString DriveBar::rampText(double seconds)
{
    return seconds <= kRampOffAtMost ? QString("Off") : QString::asprintf("%.2f s", seconds);
}

bool DriveBar::inOneRow() const { return oneRow_; }

QSize DriveBar::minimumSizeHint() const
{
    // At its narrowest the card holds the speeds under the joystick and the zoom, so its width
    // follows what the page's column gives it rather than forcing the page wider.
    const auto width = [this](int column) { return columns_[column]->minimumSize().width(); };
    const int left = std::max(width(0) + kColumnSpacing + width(1), width(2));
    return {left + kColumnSpacing + width(3) + 2 * int(kPadding), PalomirCard::minimumSizeHint().height()};
}

void DriveBar::resizeEvent(QResizeEvent* event)
{
    PalomirCard::resizeEvent(event);
    placeColumns(event->size().width() >= oneRowWidth());
}

// The width the four columns need side by side. Under it, the speeds go under the joystick and
// the zoom rather than being cut off at the card's edge; the lens column, the tallest, keeps its
// place at the right, so the card grows no taller.
int DriveBar::oneRowWidth() const
{
    int width = kColumnSpacing * int(columns_.size() - 1) + 2 * int(kPadding);
    for (QVBoxLayout* column : columns_)
        width += column->minimumSize().width();
    return width;
}

void DriveBar::placeColumns(bool oneRow)
{
    if (oneRow == oneRow_ && grid_->count() > 0)
        return;
    oneRow_ = oneRow;
    for (QVBoxLayout* column : columns_)
        grid_->removeItem(column);
    for (int place = 0; place < int(columns_.size()); ++place)
        grid_->setColumnStretch(place, 0);
    const auto [joystick, zoom, speeds, lens] = columns_;
    grid_->addLayout(joystick, 0, 0, Qt::AlignTop);
    grid_->addLayout(zoom, 0, 1, Qt::AlignTop);
    if (oneRow) {
        grid_->addLayout(speeds, 0, 2, Qt::AlignTop);
        grid_->addLayout(lens, 0, 3, Qt::AlignTop);
        grid_->setColumnStretch(2, 1);
    } else {
        grid_->addLayout(speeds, 1, 0, 1, 2, Qt::AlignTop);
        grid_->addLayout(lens, 0, 2, 2, 1, Qt::AlignTop);
        grid_->setColumnStretch(1, 1);
    }
}

ManualAxisSlider* DriveBar::focusSlider() const { return focusSlider_.data(); }

ManualAxisSlider* DriveBar::irisSlider() const { return irisSlider_.data(); }

QVBoxLayout* DriveBar::joystickColumn()
{
    auto* layout = barColumn(kJoystickColumnSpacing);
    joystick_ = new JoystickPad(drive_, state_.panelActivity(), state_.surfaces().keyboardPanTiltSpeed.get(),
        kJoystickDiameter, this);
    layout->addWidget(joystick_, 0, Qt::AlignHCenter);
    layout->addWidget(AboutText::label("Pan and tilt", Font::caption(), Palette::faint()), 0, Qt::AlignHCenter);
    return layout;
}

QVBoxLayout* DriveBar::zoomAndStopColumn()
{
    auto* layout = barColumn(kZoomColumnSpacing);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(kZoomRowSpacing);
    auto* title = AboutText::label("Zoom", Font::caption(), Palette::muted());
    title->setFixedWidth(kZoomTitleWidth);
    zoomRow->addWidget(title, 0, Qt::AlignVCenter);
    auto& scheduler = state_.scheduler();
    zoomOut_ = new HoldButton(Symbol::MinusMagnifyingglass, "Zoom out", scheduler, this);
    zoomIn_ = new HoldButton(Symbol::PlusMagnifyingglass, "Zoom in", scheduler, this);
    zoomOut_->onPress = [this] { drive_.drive(PTZAxis::zoom, -zoomSpeedValue_); };
    zoomIn_->onPress = [this] { drive_.drive(PTZAxis::zoom, zoomSpeedValue_); };
    for (auto* button : {zoomOut_, zoomIn_}) {
        button->onRelease = [this] { drive_.drive(PTZAxis::zoom, 0); };
        zoomRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    zoomRow->addStretch(1);
    layout->addLayout(zoomRow);

    // Ctrl+. is the shell's application-wide "Stop All Movement" action; a second shortcut on the
    // same key would make both ambiguous, so the button only names it.
    stopAll_ = new PalomirButton("Stop all movement", PalomirGhostButtonStyle {.compact = true, .tint = Palette::live()}, this);
    stopAll_->setToolTip("Stop all movement (Ctrl+.)");
    connect(stopAll_, &PalomirButton::clicked, this, [this] { state_.cameraDriving().stopAllMovement(); });
    layout->addWidget(stopAll_, 0, Qt::AlignLeft);
    return layout;
}

QVBoxLayout* DriveBar::speedColumn()
{
    auto* layout = barColumn(kSpeedColumnSpacing);
    auto& actions = state_.controllerActions();
    panTiltSpeed_ = speedRow("Pan/tilt speed", 1.0, &DriveBar::percentText);
    panTiltSpeed_->onChange = [&actions](double value) { actions.setKeyboardPanTiltSpeed(value); };
    zoomSpeed_ = speedRow("Zoom speed", 1.0, &DriveBar::percentText);
    zoomSpeed_->onChange = [&actions](double value) { actions.setKeyboardZoomSpeed(value); };
    ramp_ = new SliderRow("Ramp", {0, kRampLongest}, &DriveBar::rampText, std::nullopt, true, this);
    ramp_->onChange = [&actions](double value) { actions.setKeyboardRamp(value); };
    for (auto* row : {panTiltSpeed_, zoomSpeed_, ramp_}) {
        row->setMinimumWidth(kSpeedColumnMinimum);
        layout->addWidget(row);
    }
    return layout;
}

SliderRow* DriveBar::speedRow(const QString& title, double upper, QString (*format)(double))
{
    return new SliderRow(title, {kLowestSpeed, upper}, format, std::nullopt, true, this);
}

QVBoxLayout* DriveBar::lensColumn()
{
    auto* layout = barColumn(kLensColumnSpacing);
    auto& driving = state_.cameraDriving();
    focusToggle_ = new ModeToggle("Focus", this);
    focusToggle_->onToggle = [&driving](bool automatic) { driving.setAutoFocus(automatic); };
    irisToggle_ = new ModeToggle("Iris", this);
    irisToggle_->onToggle = [&driving](bool automatic) { driving.setAutoIris(automatic); };
    focusSection_ = lensSection(focusToggle_);
    irisSection_ = lensSection(irisToggle_);
    layout->addLayout(focusSection_);
    layout->addLayout(irisSection_);
    inversion_ = new AxisInversionControls(state_, this);
    layout->addWidget(inversion_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return layout;
}

QVBoxLayout* DriveBar::lensSection(ModeToggle* toggle)
{
    auto* section = barColumn(kLensSectionSpacing);
    section->addWidget(toggle, 0, Qt::AlignLeft);
    return section;
}

void DriveBar::refresh()
{
    const auto& surfaces = state_.surfaces();
    panTiltSpeed_->setValue(surfaces.keyboardPanTiltSpeed.get());
    zoomSpeed_->setValue(surfaces.keyboardZoomSpeed.get());
    ramp_->setValue(surfaces.keyboardRamp.get());
    joystick_->setSpeed(surfaces.keyboardPanTiltSpeed.get());
    zoomSpeedValue_ = surfaces.keyboardZoomSpeed.get();

    const bool autoFocus = state_.cameras().autoFocus.get();
    const bool autoIris = state_.cameras().autoIris.get();
    focusToggle_->setAutomatic(autoFocus);
    irisToggle_->setAutomatic(autoIris);
    showManualSlider(focusSlider_, focusSection_, !autoFocus, PTZAxis::focus);
    showManualSlider(irisSlider_, irisSection_, !autoIris, PTZAxis::iris);
}

void DriveBar::showManualSlider(QPointer<ManualAxisSlider>& slider, QVBoxLayout* section, bool manual, PTZAxis axis)
{
    if (manual == !slider.isNull())
        return;
    if (!manual) {
        // Hidden first, so it stops its axis as it leaves the screen.
        slider->hide();
        delete slider.data();
        return;
    }
    const bool focus = axis == PTZAxis::focus;
    slider = new ManualAxisSlider({.axis = axis,
                                      .near = focus ? "NEAR" : "CLOSE",
                                      .far = focus ? "FAR" : "OPEN",
                                      .springsBack = focus,
                                      .width = kLensSliderWidth,
                                      .knob = kLensSliderKnob},
        drive_, state_.scheduler(), this);
    section->addWidget(slider, 0, Qt::AlignLeft);
    // Tab keeps reading order: the slider comes straight after its pill.
    QWidget::setTabOrder(&(focus ? focusToggle_ : irisToggle_)->pill(), slider);
}

} // namespace palomir
