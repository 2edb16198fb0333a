/*
 * Builds the drive card from five column layouts and rearranges them in a grid as the width or the
 * compact form changes. Input goes out through callbacks: joystick, zoom and manual sliders to the
 * axis drive, speeds and ramp to the controller actions, lens modes and the stop button to the
 * state's camera driving. Values come back through refresh, which runs on each change notice from
 * the surfaces and cameras facets. The columns must be built before placeColumns or refresh runs,
 * because both use the widgets the column builders create.
 */
#include "UI/Control/DriveBar.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ControllerActions.h"
#include "UI/Control/AxisInversionControls.h"
#include "UI/Control/HoldButton.h"
#include "UI/Control/JoystickPad.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/ModePill.h"
#include "UI/Control/ModeToggle.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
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
// Between the focus and iris sections side by side: their sliders' end texts stay apart.
constexpr int kLensSideBySideSpacing = 28;

// The layout is created without a parent; the layout it is added to takes ownership of it.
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
    // The initialiser list runs left to right, and the order matters beyond construction: other
    // methods pick columns by index, with 1 for zoom, 2 for speeds, 3 for lens and 4 for
    // inversion.
    columns_ = {joystickColumn(), zoomAndStopColumn(), speedColumn(), lensColumn(), inversionColumn()};
    placeColumns(true, false);
    contentLayout()->addLayout(grid_);
    connect(&state_.surfaces(), &StateFacet::changed, this, &DriveBar::refresh);
    connect(&state_.cameras(), &StateFacet::changed, this, &DriveBar::refresh);
    refresh();
}

// The fraction is cut off rather than rounded, so 0.456 reads 45%.
QString DriveBar::percentText(double value) { return QString("%1%").arg(static_cast<long long>(std::trunc(value * 100))); }

QString DriveBar::rampText(double seconds)
{
    return seconds <= kRampOffAtMost ? QString("Off") : QString::asprintf("%.2f s", seconds);
}

bool DriveBar::inOneRow() const { return oneRow_; }

void DriveBar::fit(int width, bool compact)
{
    // The threshold depends on the requested form, so going compact can bring the columns back
    // into one row at an unchanged width.
    const bool oneRow = width >= oneRowWidth(compact);
    if (oneRow == oneRow_ && compact == compact_)
        return;
    // placeColumns records oneRow_ itself but not the form, so compact_ has to be set here.
    compact_ = compact;
    placeColumns(oneRow, compact);
    // The column holding the bar lays it out again for its new height.
    updateGeometry();
}

int DriveBar::fittedHeight() const
{
    // Pending layout changes are applied first, so a height asked for straight after fit() belongs
    // to the new arrangement.
    layout()->activate();
    return layout()->totalMinimumSize().height();
}

QSize DriveBar::minimumSizeHint() const
{
    // At its narrowest the card is compact in two rows, so its width follows what the page's column
    // gives it rather than forcing the page wider.
    const int joystickAndZoom = kCompactJoystickDiameter + 2 * JoystickPad::kGlowRoom + kColumnSpacing
        + columns_[1]->minimumSize().width();
    // In two rows the lens sections lie under the joystick and zoom columns, so the wider of the
    // two rows counts. With toggles no wider than the 152 slider, the lens row needs 2 * 152 + 28
    // = 332.
    const int lensSideBySide = 2 * std::max(focusToggle_->sizeHint().width(), kLensSliderWidth) + kLensSideBySideSpacing;
    // Speeds and inversion share a grid column in two rows, so the wider one sets its width.
    const int right = std::max(columns_[2]->minimumSize().width(), columns_[4]->minimumSize().width());
    return {std::max(joystickAndZoom, lensSideBySide) + kColumnSpacing + right + 2 * int(kPadding),
        PalomirCard::minimumSizeHint().height()};
}

void DriveBar::resizeEvent(QResizeEvent* event)
{
    PalomirCard::resizeEvent(event);
    // A resize decides only between one row and two; the compact form stays as the last fit() call
    // set it.
    fit(event->size().width(), compact_);
}

// The width the five columns need side by side. Under it, the lens sections go side by side under
// the joystick and the zoom rather than being cut off at the card's edge.
int DriveBar::oneRowWidth(bool compact) const
{
    const int joystick = (compact ? kCompactJoystickDiameter : kJoystickDiameter) + 2 * JoystickPad::kGlowRoom;
    const int toggle = focusToggle_->sizeHint().width();
    // The lens width is computed for the form asked about, because the lens column's own minimum
    // describes its present arrangement. Compact puts toggle and slider side by side with a gap of
    // 8; the full form stacks them, so the wider one counts.
    const int lens = compact ? toggle + kLensSectionSpacing + kLensSliderWidth : std::max(toggle, kLensSliderWidth);
    // Five columns have four gaps, so the fixed part is 4 * 16 = 64 for spacing and 28 for
    // padding.
    int width = joystick + lens + kColumnSpacing * int(columns_.size() - 1) + 2 * int(kPadding);
    for (const int column : {1, 2, 4})
        width += columns_[std::size_t(column)]->minimumSize().width();
    return width;
}

void DriveBar::placeColumns(bool oneRow, bool compact)
{
    joystick_->setDiameter(compact ? kCompactJoystickDiameter : kJoystickDiameter);
    shapeLens(oneRow, compact);
    oneRow_ = oneRow;
    // Each column leaves the grid before it is added again, since a layout that still has a parent
    // cannot be added to another place. removeItem deletes nothing, and on the first call, when
    // the grid is empty, it does nothing.
    for (QBoxLayout* column : columns_)
        grid_->removeItem(column);
    const auto [joystick, zoom, speeds, lens, inversion] = columns_;
    grid_->addLayout(joystick, 0, 0, Qt::AlignTop);
    grid_->addLayout(zoom, 0, 1, Qt::AlignTop);
    grid_->addLayout(speeds, 0, 2, Qt::AlignTop);
    if (oneRow) {
        grid_->addLayout(lens, 0, 3, Qt::AlignTop);
        grid_->addLayout(inversion, 0, 4, Qt::AlignTop);
    } else {
        // The lens spans the first two grid columns, under the joystick and the zoom, and the
        // inversion takes the third, under the speeds.
        grid_->addLayout(lens, 1, 0, 1, 2, Qt::AlignTop | Qt::AlignLeft);
        grid_->addLayout(inversion, 1, 2, Qt::AlignTop);
    }
    // The speeds column takes the spare width in both arrangements, so the sliders grow while the
    // other columns keep their size.
    grid_->setColumnStretch(2, 1);
}

// Compact in one row, each slider's room stands beside its pill, its track level with the pill;
// otherwise under it. In two rows the focus and iris sections stand side by side.
void DriveBar::shapeLens(bool oneRow, bool compact)
{
    const bool sliderBeside = oneRow && compact;
    // What the toggle's height has beyond its pill is taken as the space above the pill: a toggle
    // of 44 with a pill of 28 pushes the slider down by 16.
    const int pillTop = focusToggle_->sizeHint().height() - focusToggle_->pill().sizeHint().height();
    for (auto [section, room] : {std::pair {focusSection_, focusRoom_}, std::pair {irisSection_, irisRoom_}}) {
        section->setDirection(sliderBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        const int top = sliderBeside ? pillTop : 0;
        room->layout()->setContentsMargins(0, top, 0, 0);
        // The fixed size holds whether or not a slider is present, which keeps the room's place.
        // The top margin is added to the height so that it does not eat into the slider.
        room->setFixedSize(ManualAxisSlider::sizeFor(kLensSliderWidth, kLensSliderKnob) + QSize(0, top));
    }
    columns_[3]->setDirection(oneRow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    columns_[3]->setSpacing(oneRow ? kLensColumnSpacing : kLensSideBySideSpacing);
}

ManualAxisSlider* DriveBar::focusSlider() const { return focusSlider_.data(); }

ManualAxisSlider* DriveBar::irisSlider() const { return irisSlider_.data(); }

QVBoxLayout* DriveBar::joystickColumn()
{
    auto* layout = barColumn(kJoystickColumnSpacing);
    // The speed passed here is only the starting value; refresh keeps it current.
    joystick_ = new JoystickPad(drive_, state_.panelActivity(), state_.surfaces().keyboardPanTiltSpeed.get(),
        kJoystickDiameter, this);
    layout->addWidget(joystick_, 0, Qt::AlignHCenter);
    layout->addWidget(PlainLabel::make("Pan and tilt", Font::caption(), Palette::faint()), 0, Qt::AlignHCenter);
    return layout;
}

QVBoxLayout* DriveBar::zoomAndStopColumn()
{
    auto* layout = barColumn(kZoomColumnSpacing);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(kZoomRowSpacing);
    auto* title = PlainLabel::make("Zoom", Font::caption(), Palette::muted());
    title->setFixedWidth(kZoomTitleWidth);
    zoomRow->addWidget(title, 0, Qt::AlignVCenter);
    auto& scheduler = state_.scheduler();
    zoomOut_ = new HoldButton(Symbol::MinusMagnifyingglass, "Zoom out", scheduler, this);
    zoomIn_ = new HoldButton(Symbol::PlusMagnifyingglass, "Zoom in", scheduler, this);
    // The callbacks read zoomSpeedValue_ when pressed, not when built. Zooming out is the same
    // speed with a negative sign, and release sends 0 to end the movement.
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
    // Stopping goes through the state's camera driving even when the bar was built with another
    // AxisDrive.
    connect(stopAll_, &PalomirButton::clicked, this, [this] { state_.cameraDriving().stopAllMovement(); });
    layout->addWidget(stopAll_, 0, Qt::AlignLeft);
    return layout;
}

QVBoxLayout* DriveBar::speedColumn()
{
    auto* layout = barColumn(kSpeedColumnSpacing);
    auto& actions = state_.controllerActions();
    panTiltSpeed_ = speedRow("Pan/tilt speed", 1.0, &DriveBar::percentText);
    // The row only reports the new speed; the joystick and the zoom buttons pick it up when the
    // state's change notice runs refresh.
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

// Speeds start at 0.05 rather than 0, so the lowest setting still moves the camera; the ramp has
// its own row because its range starts at 0.
SliderRow* DriveBar::speedRow(const QString& title, double upper, QString (*format)(double))
{
    return new SliderRow(title, {kLowestSpeed, upper}, format, std::nullopt, true, this);
}

QBoxLayout* DriveBar::lensColumn()
{
    auto* layout = barColumn(kLensColumnSpacing);
    auto& driving = state_.cameraDriving();
    focusToggle_ = new ModeToggle("Focus", this);
    focusToggle_->onToggle = [&driving](bool automatic) { driving.setAutoFocus(automatic); };
    irisToggle_ = new ModeToggle("Iris", this);
    irisToggle_->onToggle = [&driving](bool automatic) { driving.setAutoIris(automatic); };
    focusRoom_ = new QWidget(this);
    irisRoom_ = new QWidget(this);
    // lensSection needs both the toggle and the room, so they are created first. The sections are
    // kept as members because shapeLens turns their direction later.
    focusSection_ = lensSection(focusToggle_, focusRoom_);
    irisSection_ = lensSection(irisToggle_, irisRoom_);
    layout->addLayout(focusSection_);
    layout->addLayout(irisSection_);
    return layout;
}

QBoxLayout* DriveBar::lensSection(ModeToggle* toggle, QWidget* sliderRoom)
{
    auto* section = barColumn(kLensSectionSpacing);
    section->addWidget(toggle, 0, Qt::AlignLeft | Qt::AlignTop);
    // This inner layout must exist before shapeLens sets its margins and showManualSlider adds a
    // slider to it.
    auto* room = new QVBoxLayout(sliderRoom);
    room->setContentsMargins(0, 0, 0, 0);
    section->addWidget(sliderRoom, 0, Qt::AlignLeft | Qt::AlignTop);
    return section;
}

QVBoxLayout* DriveBar::inversionColumn()
{
    auto* layout = barColumn(0);
    inversion_ = new AxisInversionControls(state_, this);
    layout->addWidget(inversion_, 0, Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

void DriveBar::refresh()
{
    const auto& surfaces = state_.surfaces();
    panTiltSpeed_->setValue(surfaces.keyboardPanTiltSpeed.get());
    zoomSpeed_->setValue(surfaces.keyboardZoomSpeed.get());
    ramp_->setValue(surfaces.keyboardRamp.get());
    joystick_->setSpeed(surfaces.keyboardPanTiltSpeed.get());
    // A zoom button already held keeps the speed it sent when pressed.
    zoomSpeedValue_ = surfaces.keyboardZoomSpeed.get();

    const bool autoFocus = state_.cameras().autoFocus.get();
    const bool autoIris = state_.cameras().autoIris.get();
    focusToggle_->setAutomatic(autoFocus);
    irisToggle_->setAutomatic(autoIris);
    // Manual is the opposite of automatic, so turning auto focus off is what brings the focus
    // slider up.
    showManualSlider(focusSlider_, focusRoom_, !autoFocus, PTZAxis::focus);
    showManualSlider(irisSlider_, irisRoom_, !autoIris, PTZAxis::iris);
}

void DriveBar::showManualSlider(QPointer<ManualAxisSlider>& slider, QWidget* room, bool manual, PTZAxis axis)
{
    // Nothing happens when the slider's presence already matches the mode, so repeated notices
    // neither rebuild it nor interrupt a drag in progress.
    if (manual == !slider.isNull())
        return;
    if (!manual) {
        // Hidden first, so it stops its axis as it leaves the screen.
        slider->hide();
        // The QPointer clears itself on deletion, so focusSlider() and irisSlider() return null
        // from here on.
        delete slider.data();
        return;
    }
    // The axis picks the end texts and the behaviour: focus springs back, while iris stays where
    // it is put.
    const bool focus = axis == PTZAxis::focus;
    slider = new ManualAxisSlider({.axis = axis,
                                      .near = focus ? "NEAR" : "CLOSE",
                                      .far = focus ? "FAR" : "OPEN",
                                      .springsBack = focus,
                                      .width = kLensSliderWidth,
                                      .knob = kLensSliderKnob},
        drive_, state_.scheduler(), room);
    room->layout()->addWidget(slider);
    // A child added to a parent already on screen stays hidden until it is shown.
    slider->show();
    // Tab keeps reading order: the slider comes straight after its pill.
    QWidget::setTabOrder(&(focus ? focusToggle_ : irisToggle_)->pill(), slider);
}

} // namespace palomir
