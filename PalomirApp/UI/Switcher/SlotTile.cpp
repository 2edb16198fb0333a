/*
 * Shows one media slot as a picture above its controls and turns clicks and choices into calls on
 * the switcher operations or the panel glue. The constructor builds the widgets once; from then on
 * setSlot stores the slot with its bus flags and refreshes outline, picture and controls from them
 * and from the shared state. A clip is shown by a child poster, whereas a still or a placeholder
 * is painted by the tile itself. Whether the slot is loading is asked of the state at each use, so
 * a change in it shows at the next setSlot or repaint.
 */
#include "UI/Switcher/SlotTile.h"

#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/SurfacesFacet.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/DestructiveConfirmation.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/FileChooser.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlaceholderLook.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/SegmentedControl.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Switcher/ClipPoster.h"
#include "UI/Switcher/ClipTransport.h"
#include "UI/Switcher/WholeSecondSlider.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace palomir {

namespace {
constexpr qreal kTileBusBorder = 2;
constexpr qreal kTileIdleBorder = 1;
// The segments of the overlay transition, in order.
constexpr int kOverlayCutSegment = 0;
constexpr int kOverlayFadeSegment = 1;

// The limit itself counts as a fade; only a shorter time is a cut.
bool overlayFades(double overlaySeconds)
{
    return overlaySeconds >= SwitcherOperations::kOverlayCutBelow;
}
} // namespace

// Live and programme outrank preview: a slot on both preview and programme gets the live colour, 2
// wide. Only a slot on neither bus and not live gets the thin line.
SlotTile::Border SlotTile::border(bool isLive, bool isPreview, bool isProgram)
{
    if (isLive || isProgram)
        return {Palette::live(), kTileBusBorder};
    if (isPreview)
        return {Palette::ok(), kTileBusBorder};
    return {Palette::line(), kTileIdleBorder};
}

SlotTile::SlotTile(AppState& state, const MediaSlot& slot, QWidget* parent)
    : QWidget(parent), state_(state), slot_(slot)
{
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    picture_ = new QWidget(this);
    picture_->setFixedHeight(kPictureHeight);
    auto* pictureLayout = new QVBoxLayout(picture_);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    poster_ = new ClipPoster(picture_);
    // The poster lets the pointer through, so presses over a clip still reach the tile's own mouse
    // handlers.
    poster_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pictureLayout->addWidget(poster_);
    column->addWidget(picture_);

    controls_ = new QWidget(this);
    auto* rows = new QVBoxLayout(controls_);
    rows->setContentsMargins(kInset, kInset, kInset, kInset);
    rows->setSpacing(kRowSpacing);
    rows->addWidget(makeNameRow());
    role_ = new QComboBox(controls_);
    // The label is passed with its length, so it needs no closing zero. Each item carries its
    // role's number as data, and reading and selecting both go by that number, never by the item's
    // position.
    for (const MediaSlot::Role role : MediaSlot::kAllRoles)
        role_->addItem(QString::fromUtf8(MediaSlot::roleLabel(role).data(), qsizetype(MediaSlot::roleLabel(role).size())),
                       int(role));
    // QComboBox emits activated only for a user's choice. The setCurrentIndex in refreshControls
    // therefore does not write the role back to the state.
    connect(role_, &QComboBox::activated, this, [this](int index) {
        state_.switcherOperations().setSlideRole(MediaSlot::Role(role_->itemData(index).toInt()), slot_.index);
    });
    rows->addWidget(role_);
    rows->addWidget(makePanelKeyRow());
    rows->addWidget(makeOverlayControls());
    column->addWidget(controls_);
    column->addStretch(1);
    outline_ = new FrameOutline(this, kRadius);
    // Must come last: setSlot reaches into the outline, the poster and the controls built above.
    setSlot(slot, false, false, false);
}

// The name takes the stretch and is cut when it runs out of room; the two buttons have a fixed
// size and stay hidden until the pointer is over the tile.
QWidget* SlotTile::makeNameRow()
{
    auto* row = new QWidget(controls_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kNameSpacing);
    name_ = new ElidedLabel(Font::label(), Palette::text(), row);
    layout->addWidget(name_, 1, Qt::AlignVCenter);
    replace_ = new SymbolButton(Symbol::Pencil, kControlSymbol, Palette::faint(), row);
    remove_ = new SymbolButton(Symbol::Trash, kControlSymbol, Palette::faint(), row);
    for (SymbolButton* control : {replace_, remove_}) {
        control->setFixedSize(kControlSide, kControlSide);
        // Keeps the row's height while the controls are hidden.
        QSizePolicy policy = control->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        control->setSizePolicy(policy);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    connect(replace_, &QAbstractButton::clicked, this, &SlotTile::chooseFile);
    connect(remove_, &QAbstractButton::clicked, this, &SlotTile::confirmRemoval);
    return row;
}

QWidget* SlotTile::makePanelKeyRow()
{
    panelKeyRow_ = new QWidget(controls_);
    auto* layout = new QHBoxLayout(panelKeyRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPanelKeySpacing);
    layout->addWidget(PlainLabel::make(QStringLiteral("Panel key"), Font::caption(), Palette::faint(), false, panelKeyRow_),
                      0, Qt::AlignVCenter);
    panelKey_ = new QComboBox(panelKeyRow_);
    // Zero stands for no key, and the real keys count from 1. The handler below turns 0 into
    // nullopt, and refreshControls turns an absent key back into 0, so the two must agree on that
    // number.
    panelKey_->addItem(QStringLiteral("—"), 0);
    for (int key = 1; key <= kPanelKeys; ++key)
        panelKey_->addItem(QStringLiteral("Key %1").arg(key), key);
    connect(panelKey_, &QComboBox::activated, this, [this](int index) {
        const int key = panelKey_->itemData(index).toInt();
        state_.atemPanelGlue().keyers().setSlotPanelKey(key ? std::optional<std::int64_t>(key) : std::nullopt,
                                                        slot_.index);
    });
    layout->addWidget(panelKey_, 1, Qt::AlignVCenter);
    return panelKeyRow_;
}

// Built for each tile whatever its role, and hidden as one block by refreshOverlay. The transition
// and the fade length are set without a slot index, so a choice made in one tile is not tied to
// its slot; the on-air button is.
QWidget* SlotTile::makeOverlayControls()
{
    overlay_ = new QWidget(controls_);
    auto* stack = new QVBoxLayout(overlay_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);
    onAir_ = new PalomirButton(QStringLiteral("Put on air"), PalomirGhostButtonStyle {true, Palette::text()}, overlay_);
    onAir_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(onAir_, &QAbstractButton::clicked, this, [this] { state_.switcherOperations().toggleOverlay(slot_.index); });
    stack->addWidget(onAir_);
    transition_ = new SegmentedControl({{QStringLiteral("Cut"), QString()}, {QStringLiteral("Fade"), QString()}}, overlay_);
    transition_->setAccessibleName(QStringLiteral("Overlay transition"));
    connect(transition_, &SegmentedControl::activated, this,
            [this](int index) { state_.switcherOperations().setOverlayIsCut(index == kOverlayCutSegment); });
    stack->addWidget(transition_, 0, Qt::AlignLeft);
    fade_ = new WholeSecondSlider(kShortestFade, kLongestFade, overlay_);
    connect(fade_, &WholeSecondSlider::chosen, this,
            [this](double seconds) { state_.switcherOperations().setOverlaySeconds(seconds); });
    stack->addWidget(fade_);
    return overlay_;
}

// The fields are stored before the refreshes, which read slot_ and isLive_ rather than take
// arguments. The closing update repaints the still or placeholder that the tile draws itself.
void SlotTile::setSlot(const MediaSlot& slot, bool isLive, bool isPreview, bool isProgram)
{
    slot_ = slot;
    isLive_ = isLive;
    isPreview_ = isPreview;
    isProgram_ = isProgram;
    const Border shown = border(isLive, isPreview, isProgram);
    outline_->setStroke(shown.colour, shown.width);
    refreshPicture();
    refreshControls();
    update();
}

QString SlotTile::nameFilter(MediaSlot::Role role)
{
    // What the clip engine and the slide decoder read.
    if (role == MediaSlot::Role::video)
        return QStringLiteral("Movies (*.mov *.mp4 *.m4v *.mkv)");
    return QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.webp)");
}

QString SlotTile::chooserMessage(MediaSlot::Role role, const QString& name)
{
    if (role == MediaSlot::Role::video)
        return QStringLiteral("Choose a clip for ") + name + QStringLiteral(". MOV, MP4, M4V and most other movie files.");
    return QStringLiteral("Choose an image for ") + name
        + QStringLiteral(". PNG with transparency works best for a lower third.");
}

// Asks for a file that suits the slot's present role. A cancelled choice arrives as nullopt and
// leaves the slot as it was.
void SlotTile::chooseFile()
{
    FileChooser::Request request;
    request.mode = FileChooser::Mode::file;
    request.message = chooserMessage(slot_.role, QString::fromStdString(slot_.name));
    request.nameFilters = {nameFilter(slot_.role)};
    // The state outlives any tile; the slot is named by its index, which survives a rebuilt tile.
    FileChooser::current().choose(this, request, [&state = state_, index = slot_.index](std::optional<QString> path) {
        if (path)
            state.switcherOperations().setSlide(std::filesystem::path(path->toStdString()), index);
    });
}

// The picture is a direct child, so its geometry is already in the tile's coordinates, which
// painting and hit testing use.
QRect SlotTile::pictureRect() const
{
    return picture_->geometry();
}

// The lowest take control is the on-air button for an overlay slot and the role box otherwise.
// Visibility is asked relative to the tile, so the answer holds even while the tile or its window
// is not shown yet. The result is the y just under that control, in the tile's coordinates.
int SlotTile::takeControlsBottom() const
{
    const QWidget* foot = overlay_->isVisibleTo(this) ? static_cast<const QWidget*>(onAir_) : role_;
    return foot->mapTo(this, QPoint(0, foot->height())).y();
}

// Follows the same order as paintEvent: a shown poster wins, then a still unless the slot is
// loading, then the placeholder. The poster is tested by its own hidden flag, so a hidden parent
// does not change the answer.
SlotTile::Content SlotTile::content() const
{
    if (!poster_->isHidden())
        return Content::poster;
    return still_ && !isLoading() ? Content::still : Content::placeholder;
}

// Chooses between the clip's poster and the slot's still. A poster needs the video role, a clip
// under this index and no load in progress; showing it drops the still, so an old image cannot
// come back with a later change of role.
void SlotTile::refreshPicture()
{
    const auto& clips = state_.switcher().clips.get();
    const auto clip = clips.find(int(slot_.index));
    const bool hasPoster = slot_.role == MediaSlot::Role::video && clip != clips.end() && !isLoading();
    poster_->setVisible(hasPoster);
    if (hasPoster) {
        poster_->setClip(clip->second);
        still_ = {};
        stillImage_ = {};
        return;
    }
    poster_->setClip(nullptr);
    PixelBufferRef still = state_.switcherOperations().slideImage(slot_.index);
    // Compares the buffers by identity: the same buffer keeps its wrapped image, and a new one
    // replaces both together. A null buffer gives a null image, which paintEvent takes as the sign
    // for a placeholder.
    if (still.get() != still_.get()) {
        still_ = std::move(still);
        stillImage_ = still_ ? PreviewView::wrap(still_) : QImage();
    }
}

void SlotTile::refreshControls()
{
    const QString name = QString::fromStdString(slot_.name);
    name_->setFullText(name);
    const QString replaceHelp = QStringLiteral("Replace ") + name + QStringLiteral("'s file");
    AccessibleText::setHelp(*replace_, replaceHelp);
    replace_->setAccessibleName(replaceHelp);
    const QString removeHelp = QStringLiteral("Remove the ") + name + QStringLiteral(" slot");
    AccessibleText::setHelp(*remove_, removeHelp);
    remove_->setAccessibleName(removeHelp);
    showHoverControls();
    role_->setAccessibleName(name + QStringLiteral(" role"));
    role_->setCurrentIndex(role_->findData(int(slot_.role)));
    role_->setEnabled(!isLoading());
    // The row needs at least one connected panel. Its choice is still kept up to date below while
    // hidden, so it is right when a panel connects.
    panelKeyRow_->setVisible(state_.surfaces().atemPanelStatus.get().connectedPanels >= 1);
    panelKey_->setAccessibleName(name + QStringLiteral(" panel keyer button"));
    panelKey_->setCurrentIndex(panelKey_->findData(int(slot_.panelKey.value_or(0))));
    refreshOverlay();
    refreshTransport();
}

// Leaves early for other roles, since the hidden block needs no values; they are filled in when
// the role becomes overlay.
void SlotTile::refreshOverlay()
{
    overlay_->setVisible(slot_.role == MediaSlot::Role::overlay);
    if (slot_.role != MediaSlot::Role::overlay)
        return;
    onAir_->setText(isLive_ ? QStringLiteral("Take off air") : QStringLiteral("Put on air"));
    if (isLive_)
        onAir_->setVariant(PalomirPrimaryButtonStyle {true, std::nullopt});
    else
        onAir_->setVariant(PalomirGhostButtonStyle {true, Palette::text()});
    // A slot without a file has nothing to put on air, so its button stays disabled.
    onAir_->setEnabled(slot_.fileName.has_value());
    const auto& switcher = state_.switcherOperations();
    transition_->setCurrentIndex(switcher.overlayIsCut() ? kOverlayCutSegment : kOverlayFadeSegment);
    fade_->setVisible(overlayFades(state_.compositor().overlaySeconds));
    fade_->setValue(switcher.overlaySeconds());
}

// The transport is made when the slot first has a clip to play, then kept and hidden rather than
// deleted. While hidden it is given a null clip, so it does not stay on one the slot no longer
// shows.
void SlotTile::refreshTransport()
{
    const auto& clips = state_.switcher().clips.get();
    const auto clip = clips.find(int(slot_.index));
    const bool shown = slot_.role == MediaSlot::Role::video && clip != clips.end();
    if (shown && !transport_) {
        transport_ = new ClipTransport(state_, slot_.index, controls_);
        controls_->layout()->addWidget(transport_);
    }
    if (!transport_)
        return;
    transport_->setVisible(shown);
    transport_->setClip(shown ? clip->second : nullptr);
}

// Replacing needs a file to replace and no load under way; an empty slot gets its file by a click
// on the picture instead. Removal asks only for the pointer. Called on refresh as well as on enter
// and leave, so a file that arrives under a resting pointer brings up its button.
void SlotTile::showHoverControls()
{
    replace_->setVisible(hovering_ && slot_.fileName.has_value() && !isLoading());
    remove_->setVisible(hovering_);
}

void SlotTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Shapes::roundedRect(rect(), kRadius), Palette::panel());
    const QRect area = pictureRect();
    painter.fillRect(area, Palette::backgroundRaised());
    if (!poster_->isHidden())
        return;
    if (stillImage_.isNull() || isLoading()) {
        drawPlaceholder(painter, area);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the whole image without cropping and centres it: 1920 by 1080 in an area 192 by 96
    // becomes about 170.7 by 96, with some 10.7 of the raised background left on either side.
    QSizeF fitted = QSizeF(stillImage_.size()).scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(QRectF(area).center());
    painter.drawImage(target, stillImage_);
}

void SlotTile::drawPlaceholder(QPainter& painter, const QRect& area) const
{
    const bool clip = slot_.role == MediaSlot::Role::video;
    const QString text = isLoading() ? QStringLiteral("Loading\u2026")
                         : clip      ? QStringLiteral("Choose a clip")
                                     : QStringLiteral("Choose an image");
    const QFontMetrics metrics(PlaceholderLook::textFont());
    const int symbolSide = PlaceholderLook::kPaneSymbolSize;
    // Symbol, gap and one line of text are centred as a single block: a block 60 high in an area
    // of 100 starts 20 below the area's top.
    const int height = symbolSide + kPlaceholderSpacing + metrics.height();
    const int top = area.top() + (area.height() - height) / 2;
    Symbols::paint(painter, clip ? Symbol::FilmStack : Symbol::PhotoBadgePlus,
                   QRectF(area.center().x() - symbolSide / 2.0, top, symbolSide, symbolSide),
                   PlaceholderLook::symbolColour());
    painter.setFont(PlaceholderLook::textFont());
    painter.setPen(PlaceholderLook::textColour());
    painter.drawText(QRect(area.left(), top + symbolSide + kPlaceholderSpacing, area.width(), metrics.height()),
                     Qt::AlignCenter, text);
}

// Arms a click only for the left button inside the picture. Other presses are left unaccepted, so
// Qt offers them to the parent widget.
void SlotTile::mousePressEvent(QMouseEvent* event)
{
    pressedInPicture_ = event->button() == Qt::LeftButton && pictureRect().contains(event->position().toPoint());
    event->setAccepted(pressedInPicture_);
}

// A click needs both press and release in the picture; dragging out before letting go cancels it.
// The flag is cleared before clickPicture, which may open a file chooser.
void SlotTile::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressedInPicture_ && pictureRect().contains(event->position().toPoint());
    pressedInPicture_ = false;
    if (click)
        clickPicture();
}

// Only to preview: nothing reaches the programme, and no clip starts, before a take.
void SlotTile::clickPicture()
{
    if (isLoading())
        return;
    if (!slot_.fileName) {
        chooseFile();
        return;
    }
    // The preview is set before the panel state is published, so the publish follows the change.
    state_.switcherOperations().setPreview(ProgramCompositor::Source::slot(slot_.index));
    state_.atemPanelGlue().publishAtemState(false);
}

bool SlotTile::isLoading() const
{
    return state_.switcher().loadingSlots.get().contains(slot_.index);
}

// The callback holds the state and the index instead of the tile, so it does not depend on the
// tile still existing when the answer comes.
void SlotTile::confirmRemoval()
{
    const QString name = QString::fromStdString(slot_.name);
    DestructiveConfirmation::ask(
        this, QStringLiteral("Remove the ") + name + QStringLiteral(" slot?"), QString(), QStringLiteral("Remove Slot"),
        [&state = state_, index = slot_.index] { state.switcherOperations().removeMediaSlot(index); });
}

// The flag outlasts the event, because refreshControls also reads it: a state change while the
// pointer rests here must not hide the buttons.
void SlotTile::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovering_ = true;
    showHoverControls();
}

void SlotTile::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovering_ = false;
    showHoverControls();
}

} // namespace palomir
