/*
 * Draws and sizes a checkable button row whose checked state means open. Toggling swaps the
 * caption, while the enter and leave events keep the hover flag and ask for a repaint; painting
 * reads both states through `contentColor`.
 */
#include "UI/Settings/EditorDisclosureHeader.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace palomir {

namespace {
const char* const kClosedText = "Edit name, address, protocol…";
const char* const kOpenText = "Hide details";
} // namespace

EditorDisclosureHeader::EditorDisclosureHeader(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFont(Font::caption());
    setText(QString::fromUtf8(kClosedText));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Hung on `toggled`, not `clicked`, so the caption also follows a `setChecked` made from code.
    connect(this, &QAbstractButton::toggled, this,
            [this](bool open) { setText(QString::fromUtf8(open ? kOpenText : kClosedText)); });
}

QColor EditorDisclosureHeader::contentColor() const
{
    return hovered_ || isOpen() ? Palette::accent() : Palette::muted();
}

QSize EditorDisclosureHeader::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Measured with the closed caption whichever one is showing, so opening the row does not
    // change its preferred width.
    const int width = kPencilSize + kSpacing + metrics.horizontalAdvance(QString::fromUtf8(kClosedText)) + kSpacing
                      + kChevronSize + 2 * kHorizontalPadding;
    return {width, std::max(kPencilSize, metrics.height()) + 2 * kVerticalPadding};
}

QSize EditorDisclosureHeader::minimumSizeHint() const
{
    // Leaves no width for the caption, which is elided to fit, so a narrow column can squeeze the
    // row down to its two symbols.
    return {kPencilSize + kChevronSize + 2 * (kSpacing + kHorizontalPadding), sizeHint().height()};
}

void EditorDisclosureHeader::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EditorDisclosureHeader::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void EditorDisclosureHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(background, Palette::highlightSurface());
    }
    const QColor color = contentColor();
    const QRect content = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    // The 1 makes up for QRect's integer centre: a content area 14 high from y 7 reports 13, its
    // middle is 14, and the pencil spans 8 to 20.
    Symbols::paint(painter, Symbol::PencilCircleFill,
                   QRectF(content.left(), content.center().y() + 1 - kPencilSize / 2.0, kPencilSize, kPencilSize),
                   color);
    const QRectF chevron(content.right() + 1 - kChevronSize, content.center().y() + 1 - kChevronSize / 2.0,
                         kChevronSize, kChevronSize);
    // The half turn is made about the chevron's own centre, and the restore keeps it from turning
    // the caption drawn afterwards.
    painter.save();
    if (isOpen()) {
        painter.translate(chevron.center());
        painter.rotate(180);
        painter.translate(-chevron.center());
    }
    Symbols::paint(painter, Symbol::ChevronDown, chevron, color);
    painter.restore();
    painter.setPen(color);
    painter.setFont(font());
    const int textLeft = content.left() + kPencilSize + kSpacing;
    // At the minimum width this comes out exactly 0 wide.
    const QRect textRect(textLeft, content.top(), int(chevron.left()) - kSpacing - textLeft, content.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace palomir
