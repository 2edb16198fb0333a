/*
 * Fills its own background with the line colour through the palette, so it needs no paint code.
 */
#include "UI/Design/Divider.h"

#include "UI/Design/Palette.h"

namespace palomir {

Divider::Divider(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::line());
    setPalette(palette);
}

} // namespace palomir
