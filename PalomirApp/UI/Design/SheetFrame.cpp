#include "UI/Design/SheetFrame.h"

#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/SheetShade.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace palomir {

namespace {

const char* const kPageAreaProperty = "palomirSheetArea";

// The marked page area of a window, in its coordinates; the whole window where none shows.
QRect pageArea(const QWidget& window)
{
    for (const QWidget* child : window.findChildren<QWidget*>())
        if (child->property(kPageAreaProperty).toBool() && child->isVisible())
            return QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
    return window.rect();
}

} // namespace

SheetFrame::SheetFrame(QDialog& sheet) : QObject(&sheet), sheet_(sheet)
{
    sheet.installEventFilter(this);
}

void SheetFrame::apply(QDialog& sheet)
{
    sheet.setWindowFlag(Qt::FramelessWindowHint);
    sheet.setWindowModality(Qt::WindowModal);
    // The frame paints the body inside its rounded outline; laid inside a window, the corners show
    // what lies under them.
    sheet.setAutoFillBackground(false);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, Palette::background());
    palette.setColor(QPalette::WindowText, Palette::text());
    sheet.setPalette(palette);
    new SheetFrame(sheet);
    new SheetShade(sheet);
}

void SheetFrame::markPageArea(QWidget& area)
{
    area.setProperty(kPageAreaProperty, true);
}

QRect SheetFrame::placement(const QWidget& window, const QSize& size)
{
    const QRect area = pageArea(window);
    const int x =
        std::clamp(area.left() + (area.width() - size.width()) / 2, 0, std::max(0, window.width() - size.width()));
    // Hung below the top bar; one too tall for that rises over the page area's gap, never above it.
    const int y = std::max(area.top(), std::min(area.top() + kGap, window.height() - kGap - size.height()));
    return QRect(QPoint(x, y), size);
}

bool SheetFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &sheet_) {
        switch (event->type()) {
        case QEvent::Show:
            window_ = sheet_.parentWidget() ? sheet_.parentWidget()->window() : nullptr;
            if (window_)
                window_->installEventFilter(this);
            place();
            break;
        case QEvent::Hide:
            if (window_)
                window_->removeEventFilter(this);
            window_ = nullptr;
            break;
        case QEvent::Resize:
            if (sheet_.isWindow())
                sheet_.setMask(QRegion(Shapes::roundedRect(sheet_.rect(), kRadius).toFillPolygon().toPolygon()));
            else
                sheet_.clearMask();
            place();
            break;
        case QEvent::Paint:
            paint();
            break;
        default:
            break;
        }
    } else if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

void SheetFrame::place()
{
    if (!window_)
        return;
    const QRect where = placement(*window_, sheet_.size());
    if (sheet_.isWindow())
        sheet_.move(window_->mapToGlobal(where.topLeft()));
    else if (sheet_.parentWidget())
        sheet_.move(sheet_.parentWidget()->mapFrom(window_.data(), where.topLeft()));
}

// Before the sheet's children: the body inside the outline, drawn on the sheet in its own paint.
void SheetFrame::paint()
{
    QPainter painter(&sheet_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = Shapes::strokeRect(sheet_.rect(), kOutlineWidth);
    painter.setPen(QPen(Palette::lineStrong(), kOutlineWidth));
    painter.setBrush(Palette::background());
    painter.drawPath(Shapes::roundedRect(outline, kRadius - kOutlineWidth / 2.0));
}

} // namespace palomir
