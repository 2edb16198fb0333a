#include "UI/Camera/CameraPicture.h"

#include "UI/Design/Palette.h"

#include <QGridLayout>
#include <QPainter>

namespace palomir {

CameraPicture::CameraPicture(QWidget* parent) : QWidget(parent)
{
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
}

void CameraPicture::rebind(const Camera&) {}

void CameraPicture::addLayer(QWidget* layer)
{
    static_cast<QGridLayout*>(layout())->addWidget(layer, 0, 0);
    layer->raise();
}

void CameraPicture::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::mediaPlaceholder());
}

} // namespace palomir
