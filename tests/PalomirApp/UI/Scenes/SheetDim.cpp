/*
 * Makes a child widget that fills itself with translucent black over the whole window it is given.
 */
#include "Scenes/SheetDim.h"

namespace palomir::screens {

SheetDim::SheetDim(QWidget* window) : QWidget(window)
{
    setGeometry(window->rect());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, kAlpha));
    setPalette(palette);
}

} // namespace palomir::screens
