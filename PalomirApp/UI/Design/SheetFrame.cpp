#include "UI/Design/SheetFrame.h"

#include "UI/Design/Palette.h"
#include "UI/Design/SheetShade.h"

#include <QDialog>

namespace palomir {

void SheetFrame::apply(QDialog& sheet, const QColor& background)
{
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Palette::text());
    sheet.setPalette(palette);
    new SheetShade(sheet);
}

} // namespace palomir
