/*
 * Edits the compositor's chroma key and shows its effect, keeping no copy of the settings. Each
 * control goes through write, which changes the key in place, gives the switcher's change notice
 * and calls refresh; refresh reads the key back into the controls and asks for a new keyed
 * picture. That picture arrives later through a callback, matched to its request by
 * previewsAsked_. Changes made elsewhere come in by the same refresh, connected to the switcher's
 * changed signal.
 */
#include "UI/Switcher/ChromaKeyCard.h"

#include "Core/AppState.h"
#include "Core/SwitcherFacet.h"
#include "Core/SwitcherOperations.h"
#include "UI/Design/ColourChooser.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Switch.h"
#include "UI/Switcher/Checkerboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace palomir {

ChromaKeyCard::ChromaKeyCard(AppState& state, QWidget* parent) : PalomirCard(18, 14, std::nullopt, parent), state_(state)
{
    contentLayout()->setSpacing(0);
    contentLayout()->addWidget(makeHeader());
    contentLayout()->addWidget(makeBody());
    connect(&state.switcher(), &StateFacet::changed, this, &ChromaKeyCard::refresh);
    // Comes last: refresh uses the switch, body, sliders and swatch, whose pointers are set only
    // by makeHeader and makeBody.
    refresh();
}

QWidget* ChromaKeyCard::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(PlainLabel::make(QStringLiteral("Chroma key"), Font::cardTitle(), Palette::text(), false, header),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    enable_ = new Switch(header);
    enable_->setAccessibleName(QStringLiteral("Enable chroma key"));
    // Only the flag is written, so the colour and both slider settings survive switching off and
    // on.
    connect(enable_, &Switch::toggled, this, [this](bool on) { write([on](ChromaKey& key) { key.isEnabled = on; }); });
    row->addWidget(enable_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ChromaKeyCard::makeBody()
{
    body_ = new QWidget(this);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, kBodyTop, 0, 0);
    row->setSpacing(kBodySpacing);
    row->addWidget(makePreview(body_), 0, Qt::AlignTop);
    row->addWidget(makeControls(body_), 1, Qt::AlignTop);
    return body_;
}

// The three layers share one grid cell and stack in the order they are made: board, keyed picture,
// message. The board therefore shows through wherever the keyed picture is transparent, and adding
// a layer earlier or later changes what covers what.
QWidget* ChromaKeyCard::makePreview(QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kPreviewSpacing);
    stack->addWidget(PlainLabel::make(QStringLiteral("KEYED"), Font::sectionTitle(), Palette::muted(), false, column));
    picture_ = new QWidget(column);
    // A fixed size keeps the card's layout still when a picture replaces the message or the
    // reverse.
    picture_->setFixedSize(kPreviewSize);
    auto* layers = new QGridLayout(picture_);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(new Checkerboard(picture_), 0, 0);
    keyed_ = new QLabel(picture_);
    keyed_->setAlignment(Qt::AlignCenter);
    layers->addWidget(keyed_, 0, 0);
    message_ = PlainLabel::make(QString(), Font::caption(), Palette::faint(), true, picture_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(kMessageInset, kMessageInset, kMessageInset, kMessageInset);
    layers->addWidget(message_, 0, 0);
    (new FrameOutline(picture_, kPreviewRadius))->setStroke(Palette::line(), 1);
    stack->addWidget(picture_);
    return column;
}

QWidget* ChromaKeyCard::makeControls(QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kControlSpacing);
    auto* colour = new QHBoxLayout;
    colour->setSpacing(kColourRowSpacing);
    colour->addWidget(PlainLabel::make(QStringLiteral("Key colour"), Font::label(), Palette::text(), false, column));
    swatch_ = new QToolButton(column);
    swatch_->setAccessibleName(QStringLiteral("Key colour"));
    swatch_->setToolTip(QStringLiteral("Key colour"));
    swatch_->setAutoRaise(true);
    swatch_->setIconSize(kSwatchSize);
    connect(swatch_, &QToolButton::clicked, this, &ChromaKeyCard::chooseColour);
    colour->addWidget(swatch_);
    green_ = makePreset(QStringLiteral("Green"), &ChromaKey::greenScreen, column);
    blue_ = makePreset(QStringLiteral("Blue"), &ChromaKey::blueScreen, column);
    black_ = makePreset(QStringLiteral("Black"), &ChromaKey::blackBackground, column);
    black_->setToolTip(QStringLiteral("For a graphic exported on black with no transparency"));
    for (PalomirButton* preset : {green_, blue_, black_})
        colour->addWidget(preset);
    colour->addStretch(1);
    stack->addLayout(colour);
    // The range must be set before the first refresh, which places the handle by it; the struct's
    // default of 0 to 1 would put it in the wrong place.
    threshold_.lowest = kThresholdLowest;
    threshold_.highest = kThresholdHighest;
    stack->addWidget(makeSlider(
        threshold_, QStringLiteral("Threshold"),
        QStringLiteral("How close to the key colour still counts as background. Raise it until the background is gone."),
        &ChromaKey::threshold, column));
    softness_.lowest = kSoftnessLowest;
    softness_.highest = kSoftnessHighest;
    stack->addWidget(makeSlider(softness_, QStringLiteral("Edge softness"),
                                QStringLiteral("Too little leaves a jagged edge, too much eats into the subject."),
                                &ChromaKey::smoothing, column));
    // Both sliders start at one x, after the wider title.
    const int titles = std::max(threshold_.title->sizeHint().width(), softness_.title->sizeHint().width());
    threshold_.title->setFixedWidth(titles);
    softness_.title->setFixedWidth(titles);
    return column;
}

// Fills `slider` with its three widgets and ties its moves to one member of the key, named by
// `field`, so threshold and softness share this code. The connection keeps a reference to
// `slider`, which must therefore be a member of the card and not a local.
QWidget* ChromaKeyCard::makeSlider(KeySlider& slider, const QString& title, const QString& note,
                                   double ChromaKey::*field, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSliderRowSpacing);
    auto* row = new QHBoxLayout;
    slider.title = PlainLabel::make(title, Font::label(), Palette::text(), false, block);
    row->addWidget(slider.title);
    slider.slider = new QSlider(Qt::Horizontal, block);
    slider.slider->setAccessibleName(title);
    // The slider counts whole steps, not key units: one step is 0.00085 of threshold or 0.0004 of
    // softness.
    slider.slider->setRange(0, kSliderSteps);
    QPalette tint = slider.slider->palette();
    tint.setColor(QPalette::Highlight, Palette::accent());
    slider.slider->setPalette(tint);
    row->addWidget(slider.slider, 1);
    slider.value = PlainLabel::make(QString(), Font::numeric(), Palette::muted(), false, block);
    slider.value->setFixedWidth(kValueWidth);
    slider.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider.value);
    stack->addLayout(row);
    stack->addWidget(PlainLabel::make(note, Font::caption(), Palette::faint(), true, block));
    // Every move while dragging writes the key; there is no separate end-of-drag commit.
    connect(slider.slider, &QSlider::valueChanged, this, [this, &slider, field] {
        const double value = sliderValue(*slider.slider, slider.lowest, slider.highest);
        write([field, value](ChromaKey& key) { key.*field = value; });
    });
    return block;
}

// A preset replaces the whole key, so the threshold, smoothing and enabled flag take the preset's
// values along with the colour.
PalomirButton* ChromaKeyCard::makePreset(const QString& title, ChromaKey (*preset)(), QWidget* parent)
{
    auto* button = new PalomirButton(title, PalomirGhostButtonStyle {true, Palette::text()}, parent);
    connect(button, &QAbstractButton::clicked, this, [this, preset] { write([preset](ChromaKey& key) { key = preset(); }); });
    return button;
}

// Returns a copy, so the caller's slot stays valid if the list changes. Overlay slots without a
// file are passed over, and nullopt means that none qualifies.
std::optional<MediaSlot> ChromaKeyCard::overlaySlot(AppState& state)
{
    for (const MediaSlot& slot : state.switcher().mediaSlots.get())
        if (slot.role == MediaSlot::Role::overlay && slot.fileName)
            return slot;
    return std::nullopt;
}

// Two decimals at any value, so 0.4 reads "0.40".
QString ChromaKeyCard::valueText(double value)
{
    return QString::asprintf("%.2f", value);
}

// The inverse of the placing in showSlider. The range is a double, so nothing is lost to integer
// division: with threshold's 0.05 to 0.9, step 500 gives 0.05 + 0.85 * 500 / 1000 = 0.475.
double ChromaKeyCard::sliderValue(const QSlider& slider, double lowest, double highest)
{
    return lowest + (highest - lowest) * slider.value() / kSliderSteps;
}

// The compositor is not observed: the page hears of a write only through the change notice.
void ChromaKeyCard::write(const std::function<void(ChromaKey&)>& change)
{
    change(state_.compositor().chromaKey);
    state_.switcher().noteChange();
    // Refreshing here as well brings the card up to date before write returns, whatever the timing
    // of the notice.
    refresh();
}

// The answer comes through a callback that may outlive the card, hence the guarded pointer. No
// colour leaves the key alone; a chosen one changes only its three channels, unlike a preset.
void ChromaKeyCard::chooseColour()
{
    const ChromaKey& key = state_.compositor().chromaKey;
    ColourChooser::current().choose(
        this, QColor::fromRgbF(float(key.red), float(key.green), float(key.blue)), QStringLiteral("Key colour"),
        [card = QPointer<ChromaKeyCard>(this)](std::optional<QColor> colour) {
            if (!card || !colour)
                return;
            // A colour with no RGB form keys black.
            const QColor rgb = colour->isValid() ? colour->toRgb() : QColor(Qt::black);
            card->write([rgb](ChromaKey& key) {
                key.red = rgb.redF();
                key.green = rgb.greenF();
                key.blue = rgb.blueF();
            });
        });
}

void ChromaKeyCard::refresh()
{
    // A copy, so one refresh shows the same settings in every control.
    const ChromaKey key = state_.compositor().chromaKey;
    enable_->setOn(key.isEnabled);
    body_->setVisible(key.isEnabled);
    // While the key is off the body is hidden, so its controls are left stale and no keyed picture
    // is asked for. Switching on runs the whole refresh and catches them up.
    if (!key.isEnabled)
        return;
    refreshSwatch(key);
    showSlider(threshold_, key.threshold);
    showSlider(softness_, key.smoothing);
    refreshPreview();
}

// Places the handle at the nearest step: a threshold of 0.475 gives 0.425 / 0.85 * 1000 = 500. A
// value outside the range pins the handle at that end, while the label still shows the key's own
// value.
void ChromaKeyCard::showSlider(KeySlider& slider, double value)
{
    // Without this, placing the handle would count as a move: it would write the rounded value
    // back to the key and start another refresh from inside this one.
    const QSignalBlocker blocker(slider.slider);
    slider.slider->setValue(int(std::lround((value - slider.lowest) / (slider.highest - slider.lowest) * kSliderSteps)));
    slider.value->setText(valueText(value));
}

// Redraws the button's icon from the key, since a tool button shows a picture and not a plain
// colour.
void ChromaKeyCard::refreshSwatch(const ChromaKey& key)
{
    QPixmap swatch(kSwatchSize);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = Shapes::strokeRect(QRectF(QPointF(0, 0), QSizeF(kSwatchSize)), 1);
    painter.setPen(QPen(Palette::lineStrong(), 1));
    painter.setBrush(QColor::fromRgbF(float(key.red), float(key.green), float(key.blue)));
    painter.drawPath(Shapes::roundedRect(bounds, kPreviewRadius));
    // Painting has to finish before the pixmap is copied into the icon.
    painter.end();
    swatch_->setIcon(QIcon(swatch));
}

// Asked again at every refresh: the compositor keeps its keying table while the key is unchanged.
// The keyed picture comes back from the render thread; the last one asked for is shown.
void ChromaKeyCard::refreshPreview()
{
    const std::optional<MediaSlot> slot = overlaySlot(state_);
    // Counted before the slot is checked, so that losing the slot also cancels a picture still on
    // its way. If request 7 is out when the last lower third goes, the count becomes 8, and
    // picture 7 is dropped when it arrives instead of covering the message.
    const std::uint64_t asked = ++previewsAsked_;
    if (!slot) {
        showPreview(nullptr, false);
        return;
    }
    // Until the answer comes the previous picture or message stays up, so dragging a slider does
    // not blank the preview between frames.
    state_.compositor().keyedPreview(slot->index, state_.switcher().mediaSlots.get(), state_.slideStore(),
                                     [card = QPointer(this), asked](PixelBufferRef image) {
                                         if (card && asked == card->previewsAsked_)
                                             card->showPreview(image, true);
                                     });
}

// A null image means no picture, and `slot` then picks the words: an ellipsis when a lower third
// exists but gave no picture, otherwise the notice that none is set.
void ChromaKeyCard::showPreview(const PixelBufferRef& image, bool slot)
{
    if (!image) {
        message_->setText(slot ? QStringLiteral("…") : QStringLiteral("No slot is set as a lower third"));
        message_->show();
        // The old pixmap is dropped too, so a hidden label holds no outdated picture.
        keyed_->clear();
        keyed_->hide();
        return;
    }
    message_->hide();
    // The whole picture is fitted without stretching: a square one becomes 146 by 146, centred,
    // with bare board at both sides.
    const QImage fitted = PreviewView::wrap(image).scaled(kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    keyed_->setPixmap(QPixmap::fromImage(fitted));
    keyed_->show();
}

} // namespace palomir
