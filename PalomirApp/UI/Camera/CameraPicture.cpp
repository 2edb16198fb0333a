#include "UI/Camera/CameraPicture.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"

#include <QGridLayout>
#include <QLabel>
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

QLabel* CameraPicture::makeCaptionLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(Font::caption());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(kCaptionPadding);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::faint());
    // Shown while the picture is not live: it covers whatever picture was kept, so the words stand
    // on the empty picture and never over a stale one.
    palette.setColor(QPalette::Window, Palette::mediaPlaceholder());
    label->setAutoFillBackground(true);
    label->setPalette(palette);
    return label;
}

void CameraPicture::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::mediaPlaceholder());
}

} // namespace palomir
