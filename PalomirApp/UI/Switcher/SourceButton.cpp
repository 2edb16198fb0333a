#include "UI/Switcher/SourceButton.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PictureBadge.h"
#include "UI/Design/PlaceholderLook.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"
#include "UI/Shared/SymbolButton.h"
#include "UI/Switcher/SwitcherSourceSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

namespace palomir {

namespace {
constexpr qreal kProgramFill = 0.16;
constexpr qreal kPreviewFill = 0.14;
constexpr qreal kBusBorder = 2;
constexpr qreal kIdleBorder = 1;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

SourceButton::Look SourceButton::look(bool isProgram, bool isPreview)
{
    if (isProgram)
        return {withAlpha(Palette::live(), kProgramFill), Palette::live(), kBusBorder, Palette::live()};
    if (isPreview)
        return {withAlpha(Palette::ok(), kPreviewFill), Palette::ok(), kBusBorder, Palette::ok()};
    return {Palette::panelRaised(), Palette::line(), kIdleBorder, Palette::text()};
}

SourceButton::SourceButton(AppState& state, Source source, QWidget* parent)
    : QAbstractButton(parent)
    , source_(source)
    , removeControl_(new SymbolButton(Symbol::XmarkCircleFill, kRemoveSymbolSize, Palette::faint(), this))
    , outline_(new FrameOutline(this, kRadius))
{
    if (source.kind == Source::Kind::channel) {
        surface_ = new SwitcherSourceSurface(state, int(source.index), this);
        // It lies on the thumbnail's fill, so its pictures repaint nothing of the button.
        surface_->setBackdrop(Palette::mediaPlaceholder());
        outline_->drawOver(*surface_, [this](QPainter& painter, const QRegion& region) {
            // The frozen picture is still pulled, and repaints under the mark: copied, not drawn anew.
            if (!mark_.isEmpty())
                markPaint_.paint(painter, *surface_, region & markRect(),
                                 [this](QPainter& drawn) { PictureBadge::warning(mark_).paint(drawn, markRect()); });
        });
    }
    removeControl_->hide();
    connect(removeControl_, &QAbstractButton::clicked, this, [this] {
        if (remove_)
            remove_();
    });
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const Look idle = look(false, false);
    outline_->setStroke(idle.border, idle.borderWidth);
    outline_->raise();
}

void SourceButton::setLabel(const QString& label)
{
    if (label == text())
        return;
    setText(label);
    const QString help = QStringLiteral("Remove ") + label + QStringLiteral(" from the switcher");
    AccessibleText::setHelp(*removeControl_, help);
    removeControl_->setAccessibleName(help);
    tellWords();
    update();
}

void SourceButton::setBuses(bool isProgram, bool isPreview)
{
    if (isProgram == isProgram_ && isPreview == isPreview_)
        return;
    isProgram_ = isProgram;
    isPreview_ = isPreview;
    const Look shown = look(isProgram, isPreview);
    outline_->setStroke(shown.border, shown.borderWidth);
    tellWords();
    update();
}

// The colours say where the source stands; a screen reader hears it after the label.
void SourceButton::tellWords()
{
    AccessibleText::setName(*this, TallyWords::spoken(text(), TallyWords::of(isProgram_, isPreview_)));
}

void SourceButton::setRemove(Remove remove)
{
    remove_ = std::move(remove);
    showRemoveControl();
}

void SourceButton::setMark(const QString& words)
{
    if (words == mark_ || !surface_)
        return;
    const QRect before = markRect();
    mark_ = words;
    markPaint_.forget();
    // A screen reader tells the mark as the picture shows it.
    AccessibleText::setDescription(*this, mark_);
    surface_->updateOverlay(before | markRect());
}

bool SourceButton::isNoSignal() const
{
    return mark_ == PictureBadge::noSignalText();
}

// In the thumbnail's coordinates, which are the button's: the thumbnail sits at its origin.
QRect SourceButton::markRect() const
{
    return !mark_.isEmpty() && surface_ ? PictureBadge::warning(mark_).centredOn(surface_->rect()) : QRect();
}

QRect SourceButton::thumbnailRect() const
{
    return QRect(0, 0, width(), int(std::round(width() * 9.0 / 16.0)));
}

int SourceButton::labelRowHeight() const
{
    return QFontMetrics(Font::label()).height() + 2 * kLabelInsetY;
}

int SourceButton::heightForWidth(int width) const
{
    return int(std::round(width * 9.0 / 16.0)) + labelRowHeight();
}

QSize SourceButton::sizeHint() const
{
    const int width = std::max(this->width(), 152);
    return {width, heightForWidth(width)};
}

void SourceButton::resizeEvent(QResizeEvent*)
{
    place();
}

void SourceButton::place()
{
    const QRect thumbnail = thumbnailRect();
    if (surface_)
        surface_->setGeometry(thumbnail);
    const QSize control = removeControl_->sizeHint();
    const int rowTop = thumbnail.bottom() + 1;
    removeControl_->setGeometry(width() - kLabelInsetX - control.width(),
                                rowTop + (labelRowHeight() - control.height()) / 2, control.width(), control.height());
    outline_->raise();
}

void SourceButton::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look shown = look(isProgram_, isPreview_);
    const QRect thumbnail = thumbnailRect();
    // Under the thumbnail's opaque fill the rounded background never shows: a repaint of the
    // thumbnail's corners alone, as each of its pictures asks, leaves the shape undrawn.
    if (!thumbnail.contains(event->region().boundingRect()))
        painter.fillPath(Shapes::roundedRect(rect(), kRadius), shown.background);
    painter.fillRect(thumbnail, Palette::mediaPlaceholder());
    if (!surface_) {
        constexpr qreal side = PlaceholderLook::kPaneSymbolSize;
        const QRectF symbol(thumbnail.center().x() - side / 2, thumbnail.center().y() - side / 2, side, side);
        Symbols::paint(painter, Symbol::TvSlash, symbol, PlaceholderLook::symbolColour());
    }
    // The thumbnail's pictures repaint its corners many times a second; the label lies below them.
    const QRect labelRow(0, thumbnail.bottom() + 1, width(), height() - thumbnail.bottom() - 1);
    if (!event->region().intersects(labelRow))
        return;
    painter.setFont(Font::label());
    painter.setPen(shown.label);
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}

QRect SourceButton::labelRect() const
{
    const QRect thumbnail = thumbnailRect();
    int right = width() - kLabelInsetX;
    if (removeControl_->isVisible())
        right = removeControl_->geometry().left() - kRowSpacing;
    return {kLabelInsetX, thumbnail.bottom() + 1 + kLabelInsetY, right - kLabelInsetX,
            labelRowHeight() - 2 * kLabelInsetY};
}

QString SourceButton::shownLabel() const
{
    // Sources of one kind share the start of their names ("… Card 2 Input 1", "Camera 3 · …"):
    // the end tells them apart.
    return QFontMetrics(Font::label()).elidedText(text(), Qt::ElideLeft, labelRect().width());
}

void SourceButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    showRemoveControl();
}

void SourceButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    showRemoveControl();
}

bool SourceButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void SourceButton::showRemoveControl()
{
    const bool shown = hovering_ && remove_;
    if (removeControl_->isVisible() == shown && removeControl_->isVisibleTo(this) == shown)
        return;
    removeControl_->setVisible(shown);
    update();
}

} // namespace palomir
