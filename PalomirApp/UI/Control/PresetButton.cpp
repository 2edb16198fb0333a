/*
 * Builds a preset tile whose look follows two flags, storing and hovering. refresh() takes the
 * storing flag from its caller and re-reads the name and thumbnail, while the enter and leave
 * events set the hover flag. Both paths end in restyle(), which recolours the name and outline and
 * schedules the paint that picks the fill. A click on the picture is passed on as the tile's own
 * signal, so the receiver decides what it does.
 */
#include "UI/Control/PresetButton.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "UI/Control/PresetNameField.h"
#include "UI/Control/PresetPicture.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace palomir {

namespace {
constexpr int kPresetTileNameInset = 7;
constexpr qreal kPresetTileStoringHoverOpacity = 0.12;
const char* const kPresetTileStoringHint = "Store is on. Activating overwrites this preset with the camera's current position.";
const char* const kPresetTileRecallHint = "Recalls this shot.";
} // namespace

// Members are initialised in declaration order, so `camera_` is filled before the name field takes
// its copy. The parameter has been moved from by then and must not be used for it.
PresetButton::PresetButton(AppState& state, std::optional<UUID> camera, int number, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , camera_(std::move(camera))
    , number_(number)
    , picture_(new PresetPicture(this))
    , nameField_(new PresetNameField(state, camera_, number, this))
    , outline_(new FrameOutline(this, kCornerRadius))
{
    setFixedHeight(kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(picture_);
    auto* name = new QVBoxLayout;
    name->setContentsMargins(0, kPresetTileNameInset, 0, kPresetTileNameInset);
    name->addWidget(nameField_);
    layout->addLayout(name);
    nameField_->setAutoFillBackground(false);
    connect(picture_, &PresetPicture::clicked, this, &PresetButton::clicked);
    refresh(false);
}

void PresetButton::setTileHeight(int height)
{
    setFixedHeight(height);
    // The picture loses as many pixels as the tile: at 70 the tile is 42 short of 112, so the
    // picture is 74 - 42 = 32 tall and the name keeps its 38.
    picture_->setFixedHeight(PresetPicture::kHeight - (kHeight - height));
}

QString PresetButton::accessibilityName(const QString& name, int number)
{
    const QString trimmed = name.trimmed();
    // A name of spaces alone counts as blank: "  " for number 3 gives "Preset 3".
    if (trimmed.isEmpty())
        return "Preset " + QString::number(number);
    return trimmed + QString::fromUtf8(" \u2014 preset ") + QString::number(number);
}

void PresetButton::refresh(bool storing)
{
    storing_ = storing;
    // setText() would move the cursor to the end and clear the undo history, so a field with focus
    // is left alone; it reads back by itself when it loses focus.
    if (!nameField_->hasFocus())
        nameField_->readBack();
    const QString stored = QString::fromStdString(state_.cameraDriving().presetName(camera_, number_));
    // The thumbnail key needs a camera id, so a tile without a camera gets no picture.
    picture_->setThumbnail(camera_ ? PresetThumbnails::image(PresetThumbnails::presetKey(*camera_, number_)) : nullptr);
    picture_->setAccessibleName(accessibilityName(stored, number_));
    picture_->setAccessibleDescription(picture_->hasThumbnail() ? "Stored" : "Empty");
    picture_->setWhatsThis(storing ? kPresetTileStoringHint : kPresetTileRecallHint);
    restyle();
}

void PresetButton::restyle()
{
    // Storing outranks hovering for the name and outline colours, whereas the fill in paintEvent()
    // takes the warning tint only when both hold.
    QColor text = storing_ ? Palette::warn() : hovering_ ? QColor(Qt::white) : Palette::muted();
    QPalette palette = nameField_->palette();
    palette.setColor(QPalette::Text, text);
    // A transparent base lets the fill painted by the tile show behind the name.
    palette.setColor(QPalette::Base, Qt::transparent);
    nameField_->setPalette(palette);
    outline_->setStroke(storing_ ? Palette::warn() : hovering_ ? Palette::accent() : Palette::lineStrong(), 1);
    update();
}

void PresetButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = Palette::panelRaised();
    if (hovering_ && storing_) {
        fill = Palette::warn();
        fill.setAlphaF(kPresetTileStoringHoverOpacity);
    } else if (hovering_) {
        fill = Palette::accentDim();
    }
    painter.fillRect(rect(), fill);
}

void PresetButton::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    restyle();
}

void PresetButton::leaveEvent(QEvent*)
{
    hovering_ = false;
    restyle();
}

} // namespace palomir
