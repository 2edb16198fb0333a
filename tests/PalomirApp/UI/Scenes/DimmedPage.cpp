/*
 * Lays a half-transparent black child widget over the window's current area; the window owns it,
 * and later siblings or raised ones are drawn above it.
 */
#include "Scenes/DimmedPage.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace palomir::screens {

namespace {
constexpr int kDimmedPageAlpha = 140;
} // namespace

QWidget* DimmedPage::cover(QWidget& window)
{
    auto* dim = new QWidget(&window);
    dim->setGeometry(window.rect());
    // A plain QWidget child paints no background by itself, so without this the palette colour set
    // below would not show.
    dim->setAutoFillBackground(true);
    QPalette palette = dim->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, kDimmedPageAlpha));
    dim->setPalette(palette);
    dim->show();
    return dim;
}

} // namespace palomir::screens
