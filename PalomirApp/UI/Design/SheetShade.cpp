/*
 * Covers the sheet's window with a translucent black child widget between the sheet's Show and
 * Hide events. The event filter sits on the sheet for good and on the window just while the shade
 * exists, to follow its resizing.
 */
#include "UI/Design/SheetShade.h"

#include <QEvent>
#include <QWidget>

namespace palomir {

SheetShade::SheetShade(QWidget& sheet) : QObject(&sheet), sheet_(sheet)
{
    sheet.installEventFilter(this);
}

SheetShade::~SheetShade()
{
    // The shade is a child of the window, not of the sheet, so it would stay behind if the sheet
    // were destroyed while showing.
    uncover();
}

bool SheetShade::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &sheet_ && event->type() == QEvent::Show)
        cover();
    else if (watched == &sheet_ && event->type() == QEvent::Hide)
        uncover();
    else if (shade_ && watched == shade_->parentWidget() && event->type() == QEvent::Resize)
        shade_->setGeometry(shade_->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}

void SheetShade::cover()
{
    QWidget* owner = sheet_.parentWidget();
    if (!owner || shade_)
        return;
    QWidget* window = owner->window();
    shade_ = new QWidget(window);
    shade_->setAutoFillBackground(true);
    QPalette palette = shade_->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, kAlpha));
    shade_->setPalette(palette);
    shade_->setGeometry(window->rect());
    window->installEventFilter(this);
    shade_->show();
    shade_->raise();
    // A sheet laid inside the window itself (not a window of its own) stays above its shade.
    if (!sheet_.isWindow())
        sheet_.raise();
}

void SheetShade::uncover()
{
    if (!shade_)
        return;
    // The window is reached through the shade, so this must come before the delete. The QPointer
    // then clears itself, which lets cover() run again.
    shade_->parentWidget()->removeEventFilter(this);
    delete shade_;
}

} // namespace palomir
