#include "UI/Switcher/MonitorPane.h"

#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorScrim.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kPreviewCaptionSize = 12;
constexpr int kProgrammeCaptionSize = 13;
constexpr int kPreviewInset = 10;
constexpr int kProgrammeInset = 11;
} // namespace

MonitorPane::Look MonitorPane::preview()
{
    return {QStringLiteral("Preview"), Palette::ok(), kPreviewCaptionSize, kPreviewInset};
}

MonitorPane::Look MonitorPane::programme()
{
    return {QStringLiteral("Program"), Palette::live(), kProgrammeCaptionSize, kProgrammeInset};
}

MonitorPane::MonitorPane(CanvasSink& sink, Look look, QWidget* parent)
    : QWidget(parent)
    , look_(std::move(look))
    , surface_(new CanvasSurface(sink, this))
    , scrim_(new MonitorScrim(this))
    , tag_(new PalomirTag(look_.tag, look_.colour, Qt::white, this))
    , captionLabel_(PlainLabel::make(QString(), Font::inter(look_.captionSize, Font::semibold), Palette::text(), false, this))
    , outline_(new FrameOutline(this, kRadius))
{
    // The picture lies on the pane's black, so its pictures repaint nothing of the pane.
    surface_->setBackdrop(Qt::black);
    outline_->setStroke(look_.colour, kBorderWidth);
    outline_->raise();
}

void MonitorPane::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    place();
}

QString MonitorPane::shownCaption() const
{
    return captionLabel_->text();
}

void MonitorPane::setMeter(QWidget* meter)
{
    meter_ = meter;
    meter_->setParent(this);
    meter_->show();
    place();
}

bool MonitorPane::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void MonitorPane::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void MonitorPane::resizeEvent(QResizeEvent*)
{
    place();
}

void MonitorPane::place()
{
    surface_->setGeometry(rect());
    scrim_->setGeometry(rect());
    const int inset = look_.inset;
    const QSize tag = tag_->sizeHint();
    tag_->setGeometry(inset, inset, tag.width(), tag.height());
    const int captionHeight = QFontMetrics(captionLabel_->font()).height();
    const int captionWidth = std::max(0, width() - 2 * inset);
    captionLabel_->setText(QFontMetrics(captionLabel_->font()).elidedText(caption_, Qt::ElideRight, captionWidth));
    captionLabel_->setGeometry(inset, height() - inset - captionHeight, captionWidth, captionHeight);
    if (meter_) {
        const int meterWidth = meter_->sizeHint().width();
        meter_->setGeometry(kMeterInset, kMeterMargin, meterWidth, std::max(0, height() - 2 * kMeterMargin));
    }
    outline_->raise();
}

} // namespace palomir
